// The recorded beatmap as the target system stores it: CR LF line ends, the
// exact bytes, and the replacement of an existing file through the real platform.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "platform/file_writer.h"
#include "screens/recorder/recorder.h"
#include "screens/recorder/recorder_state.h"
#include "settings/settings.h"
#include "support/temp_folder.h"

namespace {
TEST(RecorderWin64Test, BeatmapIsWrittenWithCrLfAndReplacesTheOldFile) {
    TempFolder folder("recorder-win64");
    LoadSettings();
    const Settings& s = GetSettings();
    ASSERT_EQ(s.Title, "Untitled") << "a Pulsewick.ini beside the test program changes the defaults";
    ASSERT_EQ(s.QuantizeDivision, 4);

    TempFolder::Write("PulsewickAssets/maps/output.json", "old map");
    recorderState.presses = {{1.30, 1}, {0.45, 2}};
    recorderState.recordBpm = 100.0;
    recorderState.recordOffset = -0.05;
    WriteRecordedBeatmap("PulsewickAssets/maps/output.json");
    FileWriter::Flush();  // saved on the file writer's thread

    const std::string expected =
        "{\r\n    \"artist\": \"Unknown\",\r\n    \"audio\": \"song.mp3\",\r\n    \"bpm\": 100.0,\r\n"
        "    \"dance\": {\r\n        \"inputSpeed\": 5.0,\r\n        \"jellyBPM\": 120.0,\r\n"
        "        \"returnSpeed\": 4.1,\r\n        \"spinEaseSpeed\": 2.0,\r\n        \"spinLinearSpeed\": 0.3\r\n"
        "    },\r\n    \"difficulty\": {\r\n        \"bad\": 0.09,\r\n        \"good\": 0.06,\r\n"
        "        \"perfect\": 0.03\r\n    },\r\n    \"difficultyName\": \"Normal\",\r\n    \"notes\": [\r\n"
        "        {\r\n            \"lane\": 1,\r\n            \"time\": 1.349999\r\n        },\r\n"
        "        {\r\n            \"lane\": 2,\r\n            \"time\": 0.449999\r\n        }\r\n    ],\r\n"
        "    \"offset\": -0.05,\r\n    \"title\": \"Untitled\"\r\n}";
    EXPECT_EQ(TempFolder::Read("PulsewickAssets/maps/output.json"), expected);
    EXPECT_FALSE(std::filesystem::exists("PulsewickAssets/maps/output.json.tmp"));
}

// The replaced chart's scores go aside through the real file calls, which must
// not overwrite a name already taken.
TEST(RecorderWin64Test, ScoresOfTheReplacedChartAreMovedAsideWithoutOverwritingAnything) {
    TempFolder folder("recorder-win64-scores");
    LoadSettings();
    TempFolder::Write("PulsewickAssets/maps/output.json", "old map");
    const std::string oldScores = "{\r\n    \"plays\": 3\r\n}";
    TempFolder::Write("PulsewickAssets/scores/output.json", oldScores);
    // Seconds counted from one reading of the clock: the names taken before the
    // save and those looked for after it are the same even if a second ends between.
    const std::time_t now = std::time(nullptr);
    auto asideName = [now](int secondsAhead, const char* suffix) {
        const std::time_t when = now + secondsAhead;
        std::tm local{};
        localtime_s(&local, &when);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        return std::string("PulsewickAssets/scores/output.replaced-") + stamp + suffix + ".json";
    };
    for (int ahead = 0; ahead < 3; ++ahead) TempFolder::Write(asideName(ahead, ""), "taken");
    recorderState.presses.clear();
    recorderState.recordBpm = 120.0;
    WriteRecordedBeatmap("PulsewickAssets/maps/output.json");
    FileWriter::Flush();  // saved on the file writer's thread

    EXPECT_FALSE(std::filesystem::exists("PulsewickAssets/scores/output.json"));
    int moved = 0;
    for (int ahead = 0; ahead < 3; ++ahead) {
        EXPECT_EQ(TempFolder::Read(asideName(ahead, "")), "taken");
        if (std::filesystem::exists(asideName(ahead, "-2"))) {
            EXPECT_EQ(TempFolder::Read(asideName(ahead, "-2")), oldScores);
            ++moved;
        }
    }
    EXPECT_EQ(moved, 1);
    EXPECT_NE(TempFolder::Read("PulsewickAssets/maps/output.json"), "old map");
}
}  // namespace
