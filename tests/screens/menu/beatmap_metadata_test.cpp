// The catalogue's metadata reader must accept and refuse exactly what the JSON
// library's parser does (one value from the start, what follows not examined),
// and yield the same three strings. Checked on hand-picked cases and on many
// seeded mutations of a real beatmap.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "platform/file_text.h"
#include "screens/menu/beatmap_metadata.h"

namespace {
// The reference: the library's tree, then the catalogue's rules on it.
bool Reference(const std::string& text, BeatmapMetadata& out) {
    out = BeatmapMetadata{};
    nlohmann::json root;
    // Bytes after the first complete value do not make this fail, so an object followed by junk
    // goes on to the checks below.
    if (!FileText::ParseLeadingJson(text, root)) return false;
    if (!root.is_object()) return false;
    struct Field { const char* key; std::string* value; bool* present; };
    // Ties each key to the string it fills and the flag that tells an absent key from an empty
    // string.
    const Field fields[] = {{"title", &out.title, &out.hasTitle},
                            {"artist", &out.artist, &out.hasArtist},
                            {"difficultyName", &out.difficultyName, &out.hasDifficultyName}};
    for (const Field& f : fields) {
        auto it = root.find(f.key);
        if (it == root.end()) continue;
        // A missing key is fine and leaves its flag false, but a key with a value of another type
        // refuses the whole text. Only the root's own keys are looked up, so a nested "title" may
        // hold anything.
        if (!it->is_string()) return false;
        *f.value = it->get<std::string>();
        *f.present = true;
    }
    return true;
}

void ExpectSame(const std::string& text) {
    BeatmapMetadata ours, theirs;
    const bool a = ReadBeatmapMetadata(text, ours);
    const bool b = Reference(text, theirs);
    ASSERT_EQ(a, b) << "text: " << text;
    // After a refusal the outputs are not compared, since each reader may have stopped with
    // different fields already filled.
    if (!a) return;
    EXPECT_EQ(ours.hasTitle, theirs.hasTitle) << text;
    EXPECT_EQ(ours.hasArtist, theirs.hasArtist) << text;
    EXPECT_EQ(ours.hasDifficultyName, theirs.hasDifficultyName) << text;
    EXPECT_EQ(ours.title, theirs.title) << text;
    EXPECT_EQ(ours.artist, theirs.artist) << text;
    EXPECT_EQ(ours.difficultyName, theirs.difficultyName) << text;
}

// The raw string keeps each backslash for the reader to decode, including a surrogate pair and an
// escaped NUL. The number under "title" inside "difficulty" must not disturb the real title, and
// the empty containers in "notes" give the mutations more syntax to break.
const char* const Beatmap = R"({
    "title": "Caf\u00e9 \ud83c\udfb5 \"Live\"",
    "artist": "Band\\Name / \t",
    "difficultyName": "Hard",
    "audio": "songs/x.mp3",
    "bpm": 128.0, "offset": -0.05, "flag": true, "none": null, "off": false,
    "difficulty": {"perfect": 3e-2, "good": 0.06, "bad": 9E-2, "title": 7},
    "bpmChanges": [{"time": 0, "bpm": 128}, {"time": 10.5, "bpm": 140}],
    "notes": [{"time": 1.0, "lane": 2}, {"time": 1.25, "lanes": [1, 3]}, [], {}],
    "text": "\u0000 ascii é ü 中"
})";

TEST(BeatmapMetadataTest, AgreesWithTheLibraryOnChosenCases) {
    // Some verdicts are easy to get wrong. The last of several equal keys counts, so a title of 1
    // followed by "a" is accepted and the reverse is refused. A number too large for a double,
    // such as 1e400, is an error, while 1e-400 merely becomes zero.
    const char* const cases[] = {
        Beatmap,
        "{}", " \r\n\t{}", "\xEF\xBB\xBF{\"title\":\"bom\"}", "\xEF\xBB{}", "{} trailing garbage ]]]",
        "{\"title\":\"a\"}{", "[]", "\"s\"", "12", "true", "", "   ", "{", "{\"title\"", "{\"title\":",
        "{\"title\":\"x\",}", "{,}", "{\"a\":1,,\"b\":2}", "{\"a\" 1}", "{\"a\":[1,]}", "{\"a\":[1 2]}",
        "{\"title\":5}", "{\"artist\":null}", "{\"difficultyName\":[\"x\"]}", "{\"title\":{}}",
        "{\"title\":\"a\",\"title\":\"b\"}", "{\"title\":\"a\",\"title\":1}", "{\"title\":1,\"title\":\"a\"}",
        "{\"artist\":[1,{\"artist\":2}],\"artist\":\"x\",\"title\":null,\"title\":\"t\"}",
        "{\"a\":01}", "{\"a\":-}", "{\"a\":1.}", "{\"a\":.5}", "{\"a\":1e}", "{\"a\":1e+}", "{\"a\":-0.0e-0}",
        "{\"a\":+1}", "{\"a\":1e400}", "{\"a\":-1e309}", "{\"a\":1e-400}", "{\"a\":123456789012345678901234567890}",
        "{\"a\":tru}", "{\"a\":truex}", "{\"a\":nul}", "{\"a\":NaN}", "{\"a\":Infinity}",
        "{\"a\":\"\\x\"}", "{\"a\":\"\\u12\"}", "{\"a\":\"\\u12G4\"}", "{\"a\":\"\\ud800\"}", "{\"a\":\"\\udc00\"}",
        "{\"a\":\"\\ud800\\u0041\"}", "{\"a\":\"\\ud83c\\udfb5\"}", "{\"t\\u0069tle\":\"escaped key\"}",
        "{\"a\":\"tab\there\"}", "{\"a\":\"\x7f\"}", "{\"a\":\"\xC3\"}", "{\"a\":\"\xC0\x80\"}",
        "{\"a\":\"\xED\xA0\x80\"}", "{\"a\":\"\xF4\x90\x80\x80\"}", "{\"a\":\"\xF0\x9F\x8E\xB5\"}",
        "{\"a\":\"\xE0\x9F\xBF\"}", "{\"a\":\"\xFF\"}", "{\"title\":\"\xE9t\xE9\"}", "{\"a\":[[[[[]]]]]}",
        "{\"a\":{\"b\":{\"c\":[{\"d\":\"e\"}]}}}", "{\"a\":1}/*c*/", "{/*c*/}", "{\"a\":\"unterminated}",
    };
    for (const char* text : cases) ExpectSame(text);
}

TEST(BeatmapMetadataTest, DeepNestingIsReadWithoutRecursion) {
    // At one stack frame per bracket, 200,000 levels could exhaust the stack. The second text
    // below never closes its brackets, so the reader must also notice the missing ends at that
    // depth.
    const std::string deep = "{\"a\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
    BeatmapMetadata m;
    EXPECT_TRUE(ReadBeatmapMetadata(deep, m));
    EXPECT_FALSE(ReadBeatmapMetadata("{\"a\":" + std::string(200000, '['), m));
}

TEST(BeatmapMetadataTest, AgreesWithTheLibraryOnSeededMutations) {
    const std::string base = Beatmap;
    // Mixes JSON punctuation, characters of numbers and literals, a control byte and pieces of
    // UTF-8 sequences, so an edit often lands on a rule of the grammar or the encoding.
    const std::string alphabet = "{}[]\":,\\ -+.eE0123456789tfnlu\x01\x80\xC3\xA9\xED\xF0";
    // The standard fixes this generator's sequence for a given seed, so a failing text comes up
    // again on the next run.
    std::mt19937 random(20261215);
    for (int round = 0; round < 20000; ++round) {
        std::string text = base;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // The position may equal the length, which insertion and truncation allow but
            // replacing and erasing do not, hence their guards. The added one also keeps the
            // divisor above zero when an earlier edit has emptied the text.
            const size_t at = random() % (text.size() + 1);
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 4) {
            case 0: if (at < text.size()) text[at] = c; break;
            case 1: text.insert(text.begin() + static_cast<ptrdiff_t>(at), c); break;
            case 2: if (at < text.size()) text.erase(at, 1 + random() % 3); break;
            default: text.resize(at); break;
            }
        }
        ExpectSame(text);
        // A fatal assertion inside ExpectSame only leaves that function, so the loop has to stop
        // itself after the first disagreement.
        if (HasFatalFailure()) return;
    }
}
}  // namespace
