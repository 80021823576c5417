// The catalogue's metadata reader against random text. Where the whole input is
// one JSON value, the JSON library is the reference: both must accept the same
// files and give the same three strings.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "screens/menu/beatmap_metadata.h"

namespace {
struct Expected {
    bool ok = true;
    std::string value;
    bool present = false;
};

Expected Take(const nlohmann::json& root, const char* key) {
    Expected e;
    auto it = root.find(key);
    if (it == root.end()) return e;
    if (!it->is_string()) {
        e.ok = false;
        return e;
    }
    e.present = true;
    e.value = it->get<std::string>();
    return e;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    BeatmapMetadata meta;
    const bool ours = ReadBeatmapMetadata(text, meta);

    const auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return 0;
    bool expected = doc.is_object();
    Expected title, artist, difficulty;
    if (expected) {
        title = Take(doc, "title");
        artist = Take(doc, "artist");
        difficulty = Take(doc, "difficultyName");
        expected = title.ok && artist.ok && difficulty.ok;
    }
    if (ours != expected) std::abort();
    if (ours && (meta.hasTitle != title.present || meta.title != title.value ||
                 meta.hasArtist != artist.present || meta.artist != artist.value ||
                 meta.hasDifficultyName != difficulty.present ||
                 meta.difficultyName != difficulty.value))
        std::abort();
    return 0;
}
