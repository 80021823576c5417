// Reading, folding and rewriting per-chart score files.
#include <cmath>
#include <filesystem>
#include <limits>
#include <regex>
#include <string>

#include "platform/fake/fake_platform.h"
#include "platform/file_writer.h"
#include "score_dir_fixture.h"
#include "scores/score_store.h"

namespace {
namespace fs = std::filesystem;

class ScoreStoreTest : public ScoreDirTest {};

// The date changes with the clock; everything else of the text is fixed.
std::string WithoutDate(const std::string& text) {
    // A date of any other shape is left as it is, so comparing the result with the fixed text also
    // fails on a malformed date.
    return std::regex_replace(text, std::regex(R"("date": "\d{4}-\d\d-\d\d \d\d:\d\d")"), R"("date": "D")");
}

TEST_F(ScoreStoreTest, SelectedStemIsKeptUntilReplaced) {
    SetSelectedStem("first");
    SetSelectedStem("a.b");
    EXPECT_EQ(SelectedStem(), "a.b");
}

TEST_F(ScoreStoreTest, PathIsTheStemInTheScoresFolderWhichItCreates) {
    EXPECT_EQ(ScoreFilePath("song"), "PulsewickAssets/scores/song.json");
    // Only the ending is appended: the dot inside the stem is kept and not taken for an extension,
    // so "a.b" and "a" have separate files.
    EXPECT_EQ(ScoreFilePath("a.b"), "PulsewickAssets/scores/a.b.json");
    EXPECT_TRUE(fs::is_directory("PulsewickAssets/scores"));
}

TEST_F(ScoreStoreTest, ReadingANeverPlayedChartGivesANewRecordAndCreatesNoFile) {
    ScoreRecord record = ReadScore("never");
    EXPECT_EQ(record.bestScore, 0);
    EXPECT_EQ(record.plays, 0);
    EXPECT_EQ(record.bestAccuracy, 0.0);
    EXPECT_EQ(record.lastDate, "");
    // The test starts in an empty folder, so it is the read that brings the scores folder into
    // being, though it puts no file there.
    EXPECT_TRUE(fs::is_directory("PulsewickAssets/scores"));
    EXPECT_TRUE(fs::is_empty("PulsewickAssets/scores"));
}

TEST_F(ScoreStoreTest, FirstPlayWritesTheExactText) {
    RecordResult("song", 4200, 12, 100.0);
    // The file is read without a flush: unless the fake platform holds the writer, the result is
    // on disk once RecordResult returns. The comparison also pins the alphabetical key order, the
    // ".0" on a whole accuracy and the missing final line break.
    EXPECT_EQ(WithoutDate(Bytes("PulsewickAssets/scores/song.json")),
              "{\n"
              "    \"bestAccuracy\": 100.0,\n"
              "    \"bestCombo\": 12,\n"
              "    \"bestScore\": 4200,\n"
              "    \"lastResult\": {\n"
              "        \"accuracy\": 100.0,\n"
              "        \"combo\": 12,\n"
              "        \"date\": \"D\",\n"
              "        \"score\": 4200\n"
              "    },\n"
              "    \"plays\": 1\n"
              "}");
    ScoreRecord record = ReadScore("song");
    EXPECT_TRUE(std::regex_match(record.lastDate, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d)"))) << record.lastDate;
    // The new contents pass through this temporary name, and nothing may be left under it after a
    // successful write.
    EXPECT_FALSE(fs::exists("PulsewickAssets/scores/song.json.tmp"));
}

TEST_F(ScoreStoreTest, PlaysFoldIntoBestAndLast) {
    struct Play {
        int32_t score, combo;
        double accuracy;
        int32_t bestScore, bestCombo;
        double bestAccuracy;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The rows build on each other, because each play folds into the record left by the rows
    // above. The bests move independently: the third row scores 300 against a best of 500, yet its
    // combo of 9 replaces 7. Reordering or inserting rows changes the expected values below.
    const Play plays[] = {
        {-5, -1, 0.0, 0, 0, 0.0},          // first play below zero: bests stay at 0
        {500, 7, 62.5, 500, 7, 62.5},
        {300, 9, 40.0, 500, 9, 62.5},      // worse score and accuracy, better combo
        {700, 2, 62.5, 700, 9, 62.5},      // equal accuracy: unchanged
        {100, 1, nan, 700, 9, 62.5},       // not a number never becomes the best
        {800, 3, 99.25, 800, 9, 99.25},
    };
    int n = 0;
    for (const Play& p : plays) {
        SCOPED_TRACE(++n);
        RecordResult("chart", p.score, p.combo, p.accuracy);
        ScoreRecord r = ReadScore("chart");
        EXPECT_EQ(r.plays, n);
        EXPECT_EQ(r.bestScore, p.bestScore);
        EXPECT_EQ(r.bestCombo, p.bestCombo);
        EXPECT_EQ(r.bestAccuracy, p.bestAccuracy);
        EXPECT_EQ(r.lastScore, p.score);
        EXPECT_EQ(r.lastCombo, p.combo);
        // NaN compares unequal even to itself, so an equality check would fail for that row; what
        // is read back as its last accuracy is left unchecked.
        if (!std::isnan(p.accuracy)) {
            EXPECT_EQ(r.lastAccuracy, p.accuracy);
        }
    }
}

TEST_F(ScoreStoreTest, ForeignKeysGoAndMissingOnesComeAtTheNextPlay) {
    // No last result is stored here and the accuracy is the integer 90, which must read as 90.0
    // and be written back with its decimal.
    WriteBytes("PulsewickAssets/scores/old.json",
               R"({"bestScore": 900, "plays": 4, "comment": "mine", "bestCombo": 30, "bestAccuracy": 90})");
    ScoreRecord before = ReadScore("old");
    EXPECT_EQ(before.bestScore, 900);
    EXPECT_EQ(before.bestCombo, 30);
    EXPECT_EQ(before.bestAccuracy, 90.0);
    EXPECT_EQ(before.plays, 4);
    EXPECT_EQ(before.lastScore, 0);
    EXPECT_EQ(before.lastDate, "");

    // The play is worse than the stored bests in every value, so they must survive the rewrite,
    // while the count goes from 4 to 5.
    RecordResult("old", 100, 5, 50.0);
    const std::string text = Bytes("PulsewickAssets/scores/old.json");
    EXPECT_EQ(text.find("comment"), std::string::npos);
    EXPECT_NE(text.find("\"lastResult\""), std::string::npos);
    EXPECT_NE(text.find("\"bestAccuracy\": 90.0"), std::string::npos);
    EXPECT_EQ(ReadScore("old").plays, 5);
}

TEST_F(ScoreStoreTest, ReadingAcceptsCrLfAndIgnoresWhatFollowsTheValue) {
    WriteBytes("PulsewickAssets/scores/win.json",
               "{\r\n    \"bestScore\": 12,\r\n    \"lastResult\": {\r\n        \"date\": \"2024-03-09 21:05\"\r\n    }\r\n}"
               "\r\ntrailing junk");
    ScoreRecord r = ReadScore("win");
    EXPECT_EQ(r.bestScore, 12);
    EXPECT_EQ(r.lastDate, "2024-03-09 21:05");
}

TEST_F(ScoreStoreTest, DamagedFilesReadAsDefaultsFieldByFieldAndAreReplacedAtTheNextPlay) {
    struct Case {
        std::string text;
        int32_t bestScore, bestCombo, plays, lastScore;
        const char* lastDate;
    };
    // A score file is small: past 1 MiB it counts as damaged, whatever it holds.
    const std::string record = R"({"bestScore": 77, "plays": 5})";
    // The record is 29 bytes long, so 1,048,547 spaces bring the text to exactly 1,048,576 bytes.
    // That size is still read; the last case below adds one more space and gets only defaults.
    const std::string atLimit = record + std::string((1 << 20) - record.size(), ' ');
    // Text that does not parse, or whose top value is no object, loses everything, even the 5 in
    // the cut-off second case. Otherwise each field stands alone: 12.9 is cut to 12, while
    // 3000000000 does not fit 32 bits and becomes 0 rather than the nearest limit. A boolean does
    // not count as a number.
    const Case cases[] = {
        {"", 0, 0, 0, 0, ""},
        {"{\"bestScore\": 5,", 0, 0, 0, 0, ""},
        {"[1, 2, 3]", 0, 0, 0, 0, ""},
        {"\"bestScore\"", 0, 0, 0, 0, ""},
        {R"({"bestScore": "a lot", "bestCombo": 7, "plays": null})", 0, 7, 0, 0, ""},
        {R"({"bestScore": 3000000000, "bestCombo": -3000000000, "plays": 2})", 0, 0, 2, 0, ""},
        {R"({"bestScore": 12.9, "bestCombo": 1e300, "plays": true})", 12, 0, 0, 0, ""},
        {R"({"plays": 3, "lastResult": [1, 2]})", 0, 0, 3, 0, ""},
        {R"({"lastResult": {"score": {}, "combo": 4, "date": 20240309, "accuracy": "high"}})", 0, 0, 0, 0, ""},
        {R"({"lastResult": {"score": 8, "date": "2024-03-09 21:05"}})", 0, 0, 0, 8, "2024-03-09 21:05"},
        {atLimit, 77, 0, 5, 0, ""},
        {atLimit + " ", 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        // Two of the texts are about 1 MiB long, so the trace shows the first 80 characters and
        // the full size, which tells those two apart.
        SCOPED_TRACE(c.text.substr(0, 80) + " (" + std::to_string(c.text.size()) + " bytes)");
        // Overwrites the record the previous round left under the same stem, so no best or count
        // carries over from one case to the next.
        WriteBytes("PulsewickAssets/scores/bad.json", c.text);
        ScoreRecord r = ReadScore("bad");
        EXPECT_EQ(r.bestScore, c.bestScore);
        EXPECT_EQ(r.bestCombo, c.bestCombo);
        EXPECT_EQ(r.plays, c.plays);
        EXPECT_EQ(r.lastScore, c.lastScore);
        EXPECT_EQ(r.lastDate, c.lastDate);

        RecordResult("bad", 10, 1, 20.0);
        ScoreRecord after = ReadScore("bad");
        EXPECT_EQ(after.plays, c.plays + 1);
        EXPECT_EQ(after.lastScore, 10);
        // Fields that could be read still take part in the fold: a readable best of 77 or 12 beats
        // the new 10, while a lost one counts as 0 and gives way to it.
        EXPECT_EQ(after.bestScore, std::max(c.bestScore, 10));
    }
}

TEST_F(ScoreStoreTest, PlaysCountStopsAtTheLargestInteger) {
    // The largest 32-bit signed value. One more play must leave it there, as adding to it would
    // overflow, which is undefined for signed integers.
    WriteBytes("PulsewickAssets/scores/many.json", R"({"plays": 2147483647})");
    RecordResult("many", 1, 1, 1.0);
    EXPECT_EQ(ReadScore("many").plays, 2147483647);
}

TEST_F(ScoreStoreTest, AFailedWriteLosesOnlyThatPlayAndKeepsTheOldFile) {
    RecordResult("keep", 300, 3, 75.0);
    const std::string before = Bytes("PulsewickAssets/scores/keep.json");
    // A folder under the temporary name makes opening that file for writing fail. The old record
    // survives because it is not touched until the new contents are complete.
    fs::create_directory("PulsewickAssets/scores/keep.json.tmp");  // the new contents cannot be written
    RecordResult("keep", 999, 9, 99.0);
    EXPECT_EQ(Bytes("PulsewickAssets/scores/keep.json"), before);
    // The failed play must not linger in memory either, or this read would still count it and give
    // 2.
    EXPECT_EQ(ReadScore("keep").plays, 1);
}

// Results the writer's thread has not reached: each read sees the newest, and
// a game quitting then still writes them, the last one standing.
TEST_F(ScoreStoreTest, ResultsOnTheirWayAreReadAtOnceAndWrittenAtExit) {
    FakePlatform::HoldWriter(true);
    RecordResult("late", 300, 3, 90.0);
    // The second result must fold into the first while that one exists only in memory. Folding
    // into the disk's state, where there is no file, would lose the best of 300 and give a count
    // of 1.
    RecordResult("late", 100, 1, 50.0);
    EXPECT_FALSE(fs::exists("PulsewickAssets/scores/late.json"));
    ScoreRecord pending = ReadScore("late");
    EXPECT_EQ(pending.plays, 2);
    EXPECT_EQ(pending.bestScore, 300);
    EXPECT_EQ(pending.lastScore, 100);

    // The writer is still held, so the pending record has to be written within this call.
    FileWriter::FinishAtExit();  // the writer's thread never ran
    ScoreRecord written = ReadScore("late");
    EXPECT_EQ(written.plays, 2);
    EXPECT_EQ(written.bestScore, 300);
    EXPECT_EQ(written.lastScore, 100);
    EXPECT_FALSE(fs::exists("PulsewickAssets/scores/late.json.tmp"));
    // Releasing the writer also restores the fake for later tests. Were the results queued a
    // second time, the count below could no longer be relied on to stay at 2.
    FakePlatform::HoldWriter(false);  // nothing is left for it
    EXPECT_EQ(ReadScore("late").plays, 2);
}

// The power goes right after a chart's end: the system may have put the new
// name on the disk before the bytes it cached for it. The record must not come
// back as an empty file, which would read as no record at all.
TEST_F(ScoreStoreTest, AResultWrittenSurvivesAPowerCutRightAfter) {
    RecordResult("cut", 300, 3, 75.0);
    RecordResult("cut", 500, 5, 80.0);
    // The flush comes first so that the cut strikes a write already reported as finished, which is
    // the moment the file must be durable.
    FileWriter::Flush();
    FakePlatform::PowerCut();
    EXPECT_NE(Bytes("PulsewickAssets/scores/cut.json"), "");
    const ScoreRecord record = ReadScore("cut");
    EXPECT_EQ(record.plays, 2);
    EXPECT_EQ(record.bestScore, 500);
    EXPECT_EQ(record.lastScore, 500);
}

TEST_F(ScoreStoreTest, NoScoresFolderMeansDefaultsAndLostPlays) {
    fs::create_directory("PulsewickAssets");
    // A regular file now occupies the folder's name, so the folder cannot be created and no score
    // file can be opened below it.
    WriteBytes("PulsewickAssets/scores", "a file where the folder should be");
    EXPECT_EQ(ScoreFilePath("x"), "PulsewickAssets/scores/x.json");
    EXPECT_EQ(ReadScore("x").plays, 0);
    RecordResult("x", 10, 1, 50.0);  // returns normally
    EXPECT_TRUE(fs::is_regular_file("PulsewickAssets/scores"));
    EXPECT_EQ(ReadScore("x").plays, 0);
}

}  // namespace
