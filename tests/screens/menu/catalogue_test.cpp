// The catalogue against real files in a temporary maps folder: what one list
// entry shows, and what the next shows after the files changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "platform/fake/fake_platform.h"
#include "platform/file_writer.h"
#include "platform/platform.h"
#include "scores/score_store.h"
#include "screens/menu/catalogue.h"
#include "support/temp_folder.h"

namespace {
// The path must match character for character, backslashes included. The result points into the
// catalogue's list, so it is to be used before the next scan; null means the file is not listed.
const CatalogueEntry* Find(const std::string& path) {
    for (const auto& e : GetCatalogue())
        if (e.path == path) return &e;
    return nullptr;
}

TEST(CatalogueTest, NoMapsFolderGivesAnEmptyListAndFalse) {
    TempFolder folder("catalogue-none");
    std::filesystem::remove_all("PulsewickAssets/maps");
    EXPECT_FALSE(ScanCatalogue());
    EXPECT_TRUE(GetCatalogue().empty());
}

TEST(CatalogueTest, EmptyMapsFolderGivesFalse) {
    TempFolder folder("catalogue-empty");
    // The content would pass as a chart, so only the file's ending can keep it out of the list.
    TempFolder::Write("PulsewickAssets/maps/readme.txt", "{}");
    EXPECT_FALSE(ScanCatalogue());
    EXPECT_TRUE(GetCatalogue().empty());
}

TEST(CatalogueTest, EntriesCarryMetadataDefaultsAndScoresByFileStem) {
    TempFolder folder("catalogue-entries");
    TempFolder::Write("PulsewickAssets/maps/full.json",
                      R"({"title": "Song", "artist": "Band", "difficultyName": "Hard", "notes": [{"time": 1.0, "lane": 2}]})");
    TempFolder::Write("PulsewickAssets/maps/bare.json", R"({"bpm": 120})");
    TempFolder::Write("PulsewickAssets/maps/a.b.json", R"({"title": "Dotted"} trailing text is not examined)");
    TempFolder::Write("PulsewickAssets/scores/full.json", R"({"bestScore": 900, "bestAccuracy": 9.5, "plays": 3})");
    // The stem ends at the last dot: "a.b.json" gives "a.b". Cutting at the first dot would look
    // for the scores of "a" and find none.
    TempFolder::Write("PulsewickAssets/scores/a.b.json", R"({"bestScore": 77})");
    TempFolder::Write("PulsewickAssets/scores/Song.json", R"({"bestScore": 1})");  // the title is no key

    ASSERT_TRUE(ScanCatalogue());
    ASSERT_EQ(GetCatalogue().size(), 3u);

    // The files were written with forward slashes, but an entry's path carries backslashes, and
    // the lookup has to use that form.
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
    // Without a title the entry shows its file name with the ending kept; the other two missing
    // texts get fixed words.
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
    // The wrongly typed title sits in a nested object, so it must not cause the refusal that the
    // same value at the top level does.
    TempFolder::Write("PulsewickAssets/maps/good.json", R"({"title": "Good", "extra": {"title": 5}})");
    TempFolder::Write("PulsewickAssets/maps/twin.json", R"({"title": "Good"})");

    ASSERT_TRUE(ScanCatalogue());
    ASSERT_EQ(GetCatalogue().size(), 2u);  // equal titles are both listed
    for (const auto& e : GetCatalogue()) EXPECT_EQ(e.title, "Good");
}

// The titles listed, each with its plays, in list order.
std::vector<std::string> Listed() {
    // Joining both values into one text, such as "Two/3", lets a single comparison check titles,
    // play counts and order.
    std::vector<std::string> listed;
    for (const auto& e : GetCatalogue()) listed.push_back(e.title + "/" + std::to_string(e.scores.plays));
    return listed;
}

// The same titles in the order of the file search, as a scan from nothing gives them.
std::vector<std::string> InSearchOrder(const std::map<std::string, std::string>& titleOfFile) {
    // The order in which a search returns files is not fixed by the tests, so the expected list
    // asks the same search. A chart added later must therefore appear at its place in that order
    // and not simply at the end. Files absent from the map, such as the broken one, are skipped.
    std::vector<std::string> names, listed;
    Platform::FindFiles("PulsewickAssets\\maps\\*.json", names);
    for (const auto& name : names)
        if (titleOfFile.count(name)) listed.push_back(titleOfFile.at(name));
    return listed;
}

TEST(CatalogueTest, ChangesBetweenTwoListEntriesShowOnTheNext) {
    using namespace std::chrono_literals;
    const auto map = [](const std::string& name) { return "PulsewickAssets/maps/" + name; };
    struct Case {
        const char* what;
        std::function<void()> change;
        std::map<std::string, std::string> after;  // file -> "title/plays" listed after the change
    };
    // Each case starts from charts "one" and "two", a broken "bad" and 3 plays for "two". The
    // change runs between two scans, and the map gives the whole list expected after it, not just
    // the difference.
    const Case cases[] = {
        {"nothing", [] {}, {{"one.json", "One/0"}, {"two.json", "Two/3"}}},
        {"a chart added", [&] { TempFolder::Write(map("three.json"), R"({"title": "Three"})"); },
         {{"one.json", "One/0"}, {"two.json", "Two/3"}, {"three.json", "Three/0"}}},
        {"a chart edited", [&] { TempFolder::Write(map("one.json"), R"({"title": "One, edited"})"); },
         {{"one.json", "One, edited/0"}, {"two.json", "Two/3"}}},
        {"a chart edited to the same size, saved later",
         [&] {
             // "Uno" and "One" give files of equal length, so the size cannot reveal the edit.
             // Moving the time 2 seconds past the old one makes it differ even if both writes fall
             // within one step of the file clock.
             const auto written = std::filesystem::last_write_time(map("one.json"));
             TempFolder::Write(map("one.json"), R"({"title": "Uno"})");
             std::filesystem::last_write_time(map("one.json"), written + 2s);
         },
         {{"one.json", "Uno/0"}, {"two.json", "Two/3"}}},
        {"a chart deleted", [&] { std::filesystem::remove(map("one.json")); }, {{"two.json", "Two/3"}}},
        {"a chart broken", [&] { TempFolder::Write(map("two.json"), R"({"title": 2})"); }, {{"one.json", "One/0"}}},
        {"a broken chart mended", [&] { TempFolder::Write(map("bad.json"), R"({"title": "Bad no more"})"); },
         {{"one.json", "One/0"}, {"two.json", "Two/3"}, {"bad.json", "Bad no more/0"}}},
        {"results recorded",
         [] {
             // Both stems are covered because they start differently: "one" has no score file and
             // goes to 1, while "two" has 3 plays on disk and goes to 4.
             RecordResult("one", 10, 1, 50.0);
             RecordResult("two", 10, 1, 50.0);
         },
         {{"one.json", "One/1"}, {"two.json", "Two/4"}}},
        {"results recorded, not yet on disk",
         [] {
             // With the writer held, the score files do not change at all, so the new counts can
             // only come from the results still in memory.
             FakePlatform::HoldWriter(true);
             RecordResult("one", 10, 1, 50.0);
             RecordResult("two", 10, 1, 50.0);
         },
         {{"one.json", "One/1"}, {"two.json", "Two/4"}}},
        {"a score file deleted", [] { std::filesystem::remove("PulsewickAssets/scores/two.json"); },
         {{"one.json", "One/0"}, {"two.json", "Two/0"}}},
        // The folders' watches: what they may fail to report, and what the list
        // must show all the same.
        {"a chart edited, the watch failed",
         [&] {
             // The change is not reported and the watch is marked as failed as well, so silence
             // must not be taken for "nothing changed": the folder has to be searched again.
             FakePlatform::HoldFolderChanges(true);
             FakePlatform::SetFolderWatchFails(true);
             TempFolder::Write(map("one.json"), R"({"title": "One, edited"})");
         },
         {{"one.json", "One, edited/0"}, {"two.json", "Two/3"}}},
        {"the maps folder put aside and another put in its place",
         [&] {
             FakePlatform::HoldFolderChanges(true);  // nothing changed inside the watched folder
             // A watch on the old folder would follow it to its new name and see nothing. The new
             // folder holds only "one", so "two" must vanish along with the old title.
             std::filesystem::rename("PulsewickAssets/maps", "PulsewickAssets/maps-old");
             TempFolder::Write(map("one.json"), R"({"title": "Other"})");
         },
         {{"one.json", "Other/0"}}},
        {"a recording saved, its notification not yet in",
         [&] {
             FakePlatform::HoldFolderChanges(true);
             // The write goes through the program's own file writer, so the list must show it
             // without waiting for the notification. An outside edit held back in the same way may
             // stay unseen until it is reported.
             FileWriter::Run([&] { TempFolder::Write(map("three.json"), R"({"title": "Recorded"})"); });
         },
         {{"one.json", "One/0"}, {"two.json", "Two/3"}, {"three.json", "Recorded/0"}}},
        {"results recorded, their notification not yet in",
         [] {
             FakePlatform::HoldFolderChanges(true);
             RecordResult("one", 10, 1, 50.0);
             RecordResult("two", 10, 1, 50.0);
         },
         {{"one.json", "One/1"}, {"two.json", "Two/4"}}},
    };
    int run = 0;
    // Runs the table twice, so the later scan is checked both on top of an ordinary first scan and
    // on top of the start-up scan's results.
    for (const bool startupFirst : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (startupFirst ? ", first read by the start-up scan" : ""));
            // The running number gives each case its own folder, so no file left by one case shows
            // up in the next.
            TempFolder folder("catalogue-changes-" + std::to_string(run++));
            TempFolder::Write(map("one.json"), R"({"title": "One"})");
            TempFolder::Write(map("two.json"), R"({"title": "Two"})");
            TempFolder::Write(map("bad.json"), "{");
            TempFolder::Write("PulsewickAssets/scores/two.json", R"({"plays": 3})");
            if (startupFirst) {
                // Runs the start-up scan on a thread other than the test's and waits for it, so
                // its reading is over before the change is made.
                std::thread(ScanCatalogueAtStartup).join();
            } else {
                ASSERT_TRUE(ScanCatalogue());
                EXPECT_EQ(Listed(), InSearchOrder({{"one.json", "One/0"}, {"two.json", "Two/3"}}));
            }
            // The change may leave the fake platform's switches on. They stay on through the
            // second scan, which is the one under test, and are turned off after it so the next
            // case starts normally.
            c.change();
            ASSERT_TRUE(ScanCatalogue());
            EXPECT_EQ(Listed(), InSearchOrder(c.after));
            FakePlatform::HoldWriter(false);
            FakePlatform::HoldFolderChanges(false);
            FakePlatform::SetFolderWatchFails(false);
        }
    }
}

TEST(CatalogueTest, AnEntrySearchesOnlyTheFoldersWhoseWatchSawAChange) {
    TempFolder folder("catalogue-watched");
    TempFolder::Write("PulsewickAssets/maps/one.json", R"({"title": "One"})");
    TempFolder::Write("PulsewickAssets/scores/one.json", R"({"plays": 3})");
    int searches = 0;
    // The gate runs at each file search, so the counter tells how many folders an entry really
    // searched, which the resulting list alone cannot show.
    FakePlatform::SetFindFilesGate([&] { ++searches; });
    const auto enter = [&] {
        searches = 0;
        EXPECT_TRUE(ScanCatalogue());
        return Listed();
    };
    EXPECT_EQ(enter(), std::vector<std::string>{"One/3"});
    // The first entry searches two folders, the maps and the scores. The one after it finds no
    // reported change and must search neither.
    EXPECT_EQ(searches, 2);
    EXPECT_EQ(enter(), std::vector<std::string>{"One/3"});
    EXPECT_EQ(searches, 0);

    // The catalogue trusts the watch: a change the system has not reported
    // yet shows at the first entry after it has.
    FakePlatform::HoldFolderChanges(true);
    TempFolder::Write("PulsewickAssets/maps/one.json", R"({"title": "One, edited"})");
    EXPECT_EQ(enter(), std::vector<std::string>{"One/3"});
    EXPECT_EQ(searches, 0);
    FakePlatform::HoldFolderChanges(false);
    EXPECT_EQ(enter(), std::vector<std::string>{"One, edited/3"});
    // Only the chart's folder changed, so the scores are not searched again and the count of 3
    // comes from what is already known. The score edit below is the mirror case.
    EXPECT_EQ(searches, 1);

    TempFolder::Write("PulsewickAssets/scores/one.json", R"({"plays": 4})");
    EXPECT_EQ(enter(), std::vector<std::string>{"One, edited/4"});
    EXPECT_EQ(searches, 1);
    // The gate refers to a local counter, so it has to be removed before this function returns, or
    // a later search would write to a dead variable.
    FakePlatform::SetFindFilesGate(nullptr);
}

TEST(CatalogueTest, ResultsRecordedInQuickSuccessionAreEachCurrent) {
    // Both writes may fall within one step of the file clock and give files of
    // the same size: the list still shows the second.
    TempFolder folder("catalogue-quick");
    const std::string scores = "PulsewickAssets/scores/song.json";
    TempFolder::Write("PulsewickAssets/maps/song.json", "{}");
    RecordResult("song", 500, 5, 90.0);
    ASSERT_TRUE(ScanCatalogue());
    ASSERT_EQ(GetCatalogue().size(), 1u);
    EXPECT_EQ(GetCatalogue()[0].scores.plays, 1);
    for (int play = 2; play <= 4; ++play) {
        // Repeating the same result keeps the text's length: the date has a fixed width and the
        // count stays a single digit from 1 to 4. Going on to 10 plays would add a byte.
        const auto size = std::filesystem::file_size(scores);
        const auto written = std::filesystem::last_write_time(scores);
        RecordResult("song", 500, 5, 90.0);
        // With size and time both as before, nothing about the file tells the two versions apart,
        // so a list relying on them would still show the previous count.
        std::filesystem::last_write_time(scores, written);  // the same step of the clock
        ASSERT_EQ(std::filesystem::file_size(scores), size);
        ASSERT_TRUE(ScanCatalogue());
        EXPECT_EQ(GetCatalogue()[0].scores.plays, play);
    }
}
}  // namespace
