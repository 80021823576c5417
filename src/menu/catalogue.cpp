// The beatmap list: every "*.json" file of the maps folder with its title,
// artist, difficulty name and stored results.
#include "menu/catalogue.h"


#include "menu/beatmap_metadata.h"
#include "platform/file_text.h"
#include "platform/platform.h"

namespace {
std::vector<CatalogueEntry> catalogue;

const char* const MapsFolder = "PulsewickAssets\\maps\\";

// The search and the entries use backslashes; natively the file is opened
// with the platform's separator.
std::string OpenablePath(std::string path) {
#ifndef _WIN32
    for (char& c : path)
        if (c == '\\') c = '/';
#endif
    return path;
}
}  // namespace

std::string ChartStem(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..") return name;
    const size_t dot = name.rfind('.');
    // A leading dot belongs to the name, as with a filesystem path's stem.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool ScanCatalogue() {
    catalogue.clear();
    std::vector<std::string> names;
    if (!Platform::FindFiles("PulsewickAssets\\maps\\*.json", names)) return false;
    std::string text;  // one buffer for every file of the scan
    for (const std::string& name : names) {
        CatalogueEntry entry;
        entry.path = MapsFolder + name;
        try {
            // A file that cannot be opened, is not JSON, or has a key of the wrong type is left out.
            BeatmapMetadata m;
            if (!FileText::Read(OpenablePath(entry.path), text) || !ReadBeatmapMetadata(text, m)) continue;
            entry.title = m.hasTitle ? m.title : name;
            entry.artist = m.hasArtist ? m.artist : "Unknown";
            entry.difficultyName = m.hasDifficultyName ? m.difficultyName : "Normal";
            entry.scores = ReadScore(ChartStem(name));
        } catch (const std::exception&) {
            continue;  // a file that cannot be read is left out; the scan goes on
        }
        catalogue.push_back(std::move(entry));
    }
    return true;
}

const std::vector<CatalogueEntry>& GetCatalogue() { return catalogue; }
