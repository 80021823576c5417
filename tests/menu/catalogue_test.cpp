// The catalogue scan against real files in a temporary maps folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "menu/catalogue.h"
#include "render/temp_folder.h"

namespace {
// The pointer leads into the catalogue's own list, so take it after the scan under test. Paths
// must match exactly, separators included; null means no such entry, which callers assert before
// reading fields.
const CatalogueEntry* Find(const std::string& path) {
    for (const auto& e : GetCatalogue())
        if (e.path == path) return &e;
    return nullptr;
}

TEST(CatalogueTest, NoMapsFolderGivesAnEmptyListAndFalse) {
    TempFolder folder("catalogue-none");
    // remove_all accepts a path that does not exist, so the folder is absent here whether or not
    // TempFolder made one.
    std::filesystem::remove_all("PulsewickAssets/maps");
    EXPECT_FALSE(ScanCatalogue());
    EXPECT_TRUE(GetCatalogue().empty());
}

TEST(CatalogueTest, EmptyMapsFolderGivesFalse) {
    TempFolder folder("catalogue-empty");
    // The text is a valid JSON object, and "{}" in a .json file is enough to be listed, so only
    // the extension can keep this one out.
    TempFolder::Write("PulsewickAssets/maps/readme.txt", "{}");
    EXPECT_FALSE(ScanCatalogue());
    EXPECT_TRUE(GetCatalogue().empty());
}

TEST(CatalogueTest, EntriesCarryMetadataDefaultsAndScoresByFileStem) {
    TempFolder folder("catalogue-entries");
    TempFolder::Write("PulsewickAssets/maps/full.json",
                      R"({"title": "Song", "artist": "Band", "difficultyName": "Hard", "notes": [{"time": 1.0, "lane": 2}]})");
    TempFolder::Write("PulsewickAssets/maps/bare.json", R"({"bpm": 120})");
    // Two dots test the stem: a.b.json must find scores/a.b.json, so only the last extension comes
    // off.
    TempFolder::Write("PulsewickAssets/maps/a.b.json", R"({"title": "Dotted"} trailing text is not examined)");
    TempFolder::Write("PulsewickAssets/scores/full.json", R"({"bestScore": 900, "bestAccuracy": 9.5, "plays": 3})");
    TempFolder::Write("PulsewickAssets/scores/a.b.json", R"({"bestScore": 77})");
    TempFolder::Write("PulsewickAssets/scores/Song.json", R"({"bestScore": 1})");  // the title is no key

    ASSERT_TRUE(ScanCatalogue());
    ASSERT_EQ(GetCatalogue().size(), 3u);

    // The files were written with forward slashes, but entries carry backslashes, and Find
    // compares the text as it stands.
    const CatalogueEntry* full = Find("PulsewickAssets\\maps\\full.json");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->title, "Song");
    EXPECT_EQ(full->artist, "Band");
    EXPECT_EQ(full->difficultyName, "Hard");
    EXPECT_EQ(full->scores.bestScore, 900);
    EXPECT_DOUBLE_EQ(full->scores.bestAccuracy, 9.5);
    EXPECT_EQ(full->scores.plays, 3);

    const CatalogueEntry* bare = Find("PulsewickAssets\\maps\\bare.json");
    ASSERT_NE(bare, nullptr);
    // The fallback title is the file name with its extension, unlike the stem that finds the
    // scores.
    EXPECT_EQ(bare->title, "bare.json");
    EXPECT_EQ(bare->artist, "Unknown");
    EXPECT_EQ(bare->difficultyName, "Normal");
    EXPECT_EQ(bare->scores.plays, 0);

    const CatalogueEntry* dotted = Find("PulsewickAssets\\maps\\a.b.json");
    ASSERT_NE(dotted, nullptr);
    EXPECT_EQ(dotted->title, "Dotted");
    EXPECT_EQ(dotted->scores.bestScore, 77);
}

TEST(CatalogueTest, BrokenFilesAreLeftOutAndTheScanGoesOn) {
    TempFolder folder("catalogue-broken");
    // The last four are valid JSON with a known key of the wrong type. That drops the file, while
    // a missing key only takes its default: a null artist is left out, no artist gives "Unknown".
    const char* broken[] = {
        "",                                      // empty
        "{\"title\": \"cut off",                 // not valid JSON
        "[1, 2, 3]",                             // not an object
        "\"just a string\"",                     // not an object
        R"({"title": 5})",                       // wrong types
        R"({"artist": null})",
        R"({"difficultyName": ["Hard"]})",
        R"({"title": {"x": 1}})",
    };
    int i = 0;
    for (const char* text : broken) TempFolder::Write("PulsewickAssets/maps/bad" + std::to_string(i++) + ".json", text);
    // The nested title is a number, which would drop the file if it were a top-level key; only the
    // outer one may count.
    TempFolder::Write("PulsewickAssets/maps/good.json", R"({"title": "Good", "extra": {"title": 5}})");
    TempFolder::Write("PulsewickAssets/maps/twin.json", R"({"title": "Good"})");

    ASSERT_TRUE(ScanCatalogue());
    ASSERT_EQ(GetCatalogue().size(), 2u);  // equal titles are both listed
    for (const auto& e : GetCatalogue()) EXPECT_EQ(e.title, "Good");
}

TEST(CatalogueTest, EachScanStartsAfresh) {
    TempFolder folder("catalogue-rescan");
    TempFolder::Write("PulsewickAssets/maps/one.json", "{}");
    ASSERT_TRUE(ScanCatalogue());
    EXPECT_EQ(GetCatalogue().size(), 1u);
    TempFolder::Write("PulsewickAssets/maps/two.json", "{}");
    EXPECT_EQ(GetCatalogue().size(), 1u);  // not listed before the next scan
    ASSERT_TRUE(ScanCatalogue());
    // A scan that added to the old list would give 3 here, with one.json in it twice.
    EXPECT_EQ(GetCatalogue().size(), 2u);
}
}  // namespace
