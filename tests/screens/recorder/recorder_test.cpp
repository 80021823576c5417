// The recorder: capture rules frame by frame, the writer's snapping and exact
// file text, and the instruction screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "audio/audio.h"
#include "fakes/fake_audio.h"
#include "platform/fake/fake_platform.h"
#include "platform/file_writer.h"
#include "scores/score_store.h"
#include "screens/menu/catalogue.h"
#include "screens/recorder/recorder.h"
#include "settings/overlay_mode.h"
#include "settings/settings.h"
#include "support/chart_doubles.h"
#include "support/draw_log.h"
#include "support/screen_state.h"
#include "support/temp_folder.h"

namespace {
// These are the default start, back and stop keys. The test that sets other keys only draws the
// screen and presses none of them, so the tests that do press keys can rely on these codes.
constexpr int VkEnter = 13, VkBack = 8, VkF4 = 115;
// The file written under the default OutputName. The path is relative, so it is resolved against
// the working folder, as are the score paths further down.
const char* const OutputPath = "PulsewickAssets/maps/output.json";

// Drives the recorder by calling RecorderFrame directly, with no frame driver in between. The
// chart and dance modules are stood in for by ChartDouble, which supplies the pressed lanes and
// logs the calls made to it, so tests can compare the exact order of those calls. The recorder is
// reached through free functions and its state outlives a test, which is why each test starts by
// forgetting it.
class RecorderTest : public ::testing::Test {
protected:
    // The folder is a member, so it exists before SetUp runs and lasts until the fixture is
    // destroyed after the test body.
    RecorderTest() : folder_("recorder") {}
    // The fakes are reset before the code that uses them starts: audio initializes against a fresh
    // fake, and the settings load from a fresh platform. With no settings text the defaults hold:
    // song.mp3, 120 BPM, offset -0.05 s and division 4. Many expected values below rest on these.
    // The overlay mode comes last, so a test begins on the waiting recorder.
    void SetUp() override {
        FakePlatform::Reset();
        FakeAudio::Reset();
        Audio::Initialize();
        GfxFake::Reset();
        ChartDouble::Reset();
        ForgetRecorderState();
        LoadSettings();
        SetOverlayMode(Recorder);
    }
    // The text replaces the whole settings file, so a key it does not name goes back to its
    // default. A case that sets only BPM and Offset sees division 4 again, even when the case
    // before it set -2.
    void UseSettings(const std::string& ini) {
        FakePlatform::SetProfileText(GetSettingsPath(), ini);
        LoadSettings();
    }
    // One recorder frame with exactly these keys down and these lanes newly pressed.
    void Frame(std::initializer_list<int> keys = {}, LaneMask pressed = 0) {
        // Releasing everything first makes the list exact. A key named in two calls in a row stays
        // held across both frames, and a key left out counts as released.
        FakePlatform::ReleaseAllKeys();
        for (int k : keys) FakePlatform::SetKeyDown(k, true);
        // Set on every call, so a frame given no lanes also clears those of the frame before.
        ChartDouble::State().pressed = pressed;
        RecorderFrame();
    }
    // Leaves the log empty, so a later comparison holds only the calls made after the start. A
    // failed ASSERT here returns from this helper alone; the test body carries on.
    void StartRecording() {
        Frame({VkEnter});
        ASSERT_TRUE(IsRecording());
        ChartDouble::Log().clear();
    }

    TempFolder folder_;
};

TEST_F(RecorderTest, StartKeyLoadsTheSongStartsTheDanceAndCapturesFromTheNextFrame) {
    // No JellyBPM is given, so it must follow the BPM of 150. ReturnSpeed 3 replaces its default
    // of 4.1, and the other three dance values stay at their defaults.
    UseSettings("[Recorder]\nAudioPath=tune.mp3\nBPM=150\nOffset=0.25\n[Dance]\nReturnSpeed=3\n");
    Frame({VkEnter}, 1 << Left);  // the start frame captures nothing
    ASSERT_TRUE(IsRecording());
    EXPECT_EQ(FakeAudio::SongPath(), "tune.mp3");
    EXPECT_TRUE(FakeAudio::IsSongPlaying());
    // The list is compared whole and in order: the old chart is reset first, and the dance has its
    // parameters before it is switched on.
    EXPECT_EQ(ChartDouble::Log(),
              (std::vector<std::string>{"Beatmap::Reset", "Dance::SetParams", "Dance::SetEnabled 1"}));
    // The order is jellyBPM, returnSpeed, inputSpeed, spinLinearSpeed, spinEaseSpeed. It differs
    // from the alphabetical order these values have in the written file.
    const float* p = ChartDouble::State().danceParams;
    EXPECT_FLOAT_EQ(p[0], 150.0f);  // JellyBPM follows BPM
    EXPECT_FLOAT_EQ(p[1], 3.0f);
    EXPECT_FLOAT_EQ(p[2], 5.0f);
    EXPECT_FLOAT_EQ(p[3], 0.3f);
    EXPECT_FLOAT_EQ(p[4], 2.0f);
    EXPECT_TRUE(GetRecordedPresses().empty());
    EXPECT_EQ(GetOverlayMode(), Recorder);
}

TEST_F(RecorderTest, NewlyPressedLanesBecomePressesInLaneOrderWithTheFramesSongPosition) {
    StartRecording();
    FakeAudio::SetSongPosition(1.5);
    // The bits are named out of order on purpose. The presses must come out by lane number,
    // SlowSpin, Down, QuickSpin, whatever order the mask was built in.
    Frame({}, (1 << QuickSpin) | (1 << SlowSpin) | (1 << Down));
    Frame({}, 0);
    Frame({}, 1 << Up);  // same position as before: equal times
    FakeAudio::SetSongPosition(2.0);
    Frame({VkEnter, VkBack}, 1 << Right);  // start and back are not looked at while recording
    const auto& p = GetRecordedPresses();
    // An ASSERT, because the loop below indexes the expected array by the number of presses and
    // would run past its end if there were more than five.
    ASSERT_EQ(p.size(), 5u);
    const std::pair<double, int> expected[] = {{1.5, SlowSpin}, {1.5, Down}, {1.5, QuickSpin}, {1.5, Up}, {2.0, Right}};
    for (size_t i = 0; i < p.size(); ++i) {
        EXPECT_EQ(p[i].time, expected[i].first) << i;
        EXPECT_EQ(p[i].lane, expected[i].second) << i;
    }
    EXPECT_TRUE(IsRecording());
    EXPECT_EQ(GetOverlayMode(), Recorder);
}

TEST_F(RecorderTest, StampedPressesKeepTheSongPositionOfTheirOwnMoment) {
    StartRecording();
    FakeAudio::SetSongPosition(2.0);
    auto& v = ChartDouble::State();
    // With timed input on, the Down lane passed to the frame below must not show up; if it were
    // captured there would be four presses, not three.
    v.timedInput = true;  // precise input: the frame's polled lanes do not count
    // One stamp may carry several lanes, which are split in lane order with the same time. Both
    // times lie before the frame's song position of 2.0, and both are exact binary fractions, so
    // they can be compared with ==.
    v.timedPresses = {{(1 << Left) | (1 << Up), 1.9375}, {1 << Left, 1.96875}};
    Frame({}, 1 << Down);
    const auto& p = GetRecordedPresses();
    ASSERT_EQ(p.size(), 3u);
    // At 120 BPM and division 4 a grid step is 0.125 s, so 1.9375 is 15.5 steps and lies off the
    // grid. It comes back unchanged because snapping is left to the writer; the captured presses
    // keep their raw times.
    const std::pair<double, int> expected[] = {{1.9375, Left}, {1.9375, Up}, {1.96875, Left}};
    for (size_t i = 0; i < p.size(); ++i) {
        EXPECT_EQ(p[i].time, expected[i].first) << i;
        EXPECT_EQ(p[i].lane, expected[i].second) << i;
    }
}

// Without its song every tap would land at 0 s and the beatmap would never
// start: the start key then says why, naming the file, and records nothing.
TEST_F(RecorderTest, WithoutItsSongTheStartKeySaysWhyAndRecordsNothing) {
    // This file exists but will not load, while songs/none.mp3 is never created. That difference
    // separates the "not found" message from the "cannot be played" one. The last case uses this
    // same file with the sound output failing, so the missing output has to be reported ahead of
    // the song.
    TempFolder::Write("songs/bad.mp3", "not a song");
    struct Case {
        const char* ini;
        bool outputFails;
        const char* refusal;
    } cases[] = {
        {"[Recorder]\nAudioPath=songs/none.mp3\n", false,
         "Cannot record: song not found: songs/none.mp3\n([Recorder] AudioPath in Pulsewick.ini, from the game's folder)"},
        {"[Recorder]\nAudioPath=songs/bad.mp3\n", false,
         "Cannot record: the song songs/bad.mp3 cannot be played\n(not a format Pulsewick reads, or damaged)"},
        {"[Recorder]\nAudioPath=\n", false, "Cannot record: no song set\n([Recorder] AudioPath in Pulsewick.ini is empty)"},
        {"[Recorder]\nAudioPath=songs/bad.mp3\n", true, "Cannot record: no sound output to play songs/bad.mp3"},
    };
    GfxFake::SetViewport(800, 600);
    for (const Case& c : cases) {
        UseSettings(c.ini);
        // The reset has to come before the two switches, since it clears what the case before it
        // set.
        FakeAudio::Reset();
        FakeAudio::SetInitializeFails(c.outputFails);
        FakeAudio::SetLoadFails(true);
        // Puts the recorder back to waiting, so the reason shown by the case before does not carry
        // over into this one.
        ResetRecorder();  // the menu's recorder item
        ChartDouble::Log().clear();
        FakePlatform::ClearDebugLog();
        // A frame with no keys down goes first, so the Enter that follows counts as a new press.
        Frame();
        Frame({VkEnter}, 1 << Left);
        Frame({}, 1 << Right);
        EXPECT_FALSE(IsRecording()) << c.ini;
        EXPECT_EQ(GetOverlayMode(), Recorder) << c.ini;
        EXPECT_TRUE(ChartDouble::Log().empty()) << c.ini << ": the last chart and the dance are left alone";
        EXPECT_FALSE(FakeAudio::IsSongPlaying()) << c.ini;
        // The whole log is compared, so the reason must be written exactly once, although another
        // frame runs after the refused one.
        EXPECT_EQ(FakePlatform::DebugLog(), (std::vector<std::string>{std::string("Pulsewick: ") + c.refusal + "\n"}));
        GfxFake::ClearCalls();
        DrawRecorderScreen(nullptr);
        const std::vector<Drawn> refusal = DrawnWith(c.refusal);
        ASSERT_EQ(refusal.size(), 1u) << c.ini;
        EXPECT_EQ(refusal[0].colour, 0xFFFF5040u) << "red";
        EXPECT_EQ(refusal[0].rect.left, 100);
        // Under the instructions' last line (20 px each), and both of its lines inside the window.
        const std::vector<Drawn> items = DrawnItems();
        // The instructions and the refusal are separate labels. The instructions are picked out by
        // words from their last line, which the refusal does not contain.
        const auto instructions = std::find_if(items.begin(), items.end(), [](const Drawn& d) {
            return d.isText && d.what.find("to return to menu") != std::string::npos;
        });
        ASSERT_NE(instructions, items.end());
        // Lines are newlines plus one. The text has 17 lines as built, and 18 at 800 px, where the
        // long second line breaks. With the label at 80 its foot is at 80 + 18 * 20 = 440, and the
        // refusal must start there or lower.
        const auto lines = std::count(instructions->what.begin(), instructions->what.end(), '\n') + 1;
        EXPECT_GE(refusal[0].rect.top, instructions->rect.top + 20 * lines) << "under the instructions";
        EXPECT_LE(refusal[0].rect.top + 2 * 20, 600);
    }
    // The song in place, the same key records, and the reason is gone.
    UseSettings("[Recorder]\nAudioPath=tune.mp3\n");
    // Clears the failing load and output left by the last case. The audio must then be initialized
    // again, because that case left it without a working output.
    FakeAudio::Reset();
    Audio::Initialize();
    Frame();
    Frame({VkEnter});
    EXPECT_TRUE(IsRecording());
    EXPECT_TRUE(FakeAudio::IsSongPlaying());
    GfxFake::ClearCalls();
    DrawRecorderScreen(nullptr);
    // One label means the instructions alone: the refusal was a second label and is no longer
    // drawn.
    EXPECT_EQ(CallsOf(GfxFake::Op::DrawLabel).size(), 1u);
}

TEST_F(RecorderTest, StopKeyWritesTheBeatmapStopsAndReturnsToTheMenu) {
    StartRecording();
    // Snapped on writing: 1.30 / 0.125 = 10.4 steps, rounded to 10, which gives the 1.25 checked
    // below.
    FakeAudio::SetSongPosition(1.30);
    Frame({}, 1 << Left);
    Frame({VkF4}, 1 << Right);  // the stop frame captures nothing
    EXPECT_FALSE(IsRecording());
    EXPECT_EQ(GetOverlayMode(), Menu);
    EXPECT_FALSE(FakeAudio::IsSongPlaying());
    // The dance goes off before the input is updated, and nothing else is called; the chart in
    // particular is not reset on the way out.
    EXPECT_EQ(ChartDouble::Log(), (std::vector<std::string>{"Dance::SetEnabled 0", "Beatmap::UpdateInput"}));
    const auto map = nlohmann::json::parse(TempFolder::Read(OutputPath));
    ASSERT_EQ(map["notes"].size(), 1u);
    EXPECT_EQ(map["notes"][0]["time"].get<double>(), 1.25);
    EXPECT_EQ(GetRecordedPresses().size(), 1u);  // kept until the next start
}

TEST_F(RecorderTest, HoldingStopWhilePressingStartWritesAnEmptyBeatmapNextFrame) {
    // With both keys down, the waiting recorder acts on the start key and leaves the stop key for
    // the next frame, so a recording is started and ended in two separate frames.
    Frame({VkEnter, VkF4});
    EXPECT_TRUE(IsRecording());
    // The stop key has been down since before recording began, yet it still ends the recording. It
    // need not go up and down again first.
    Frame({VkEnter, VkF4});
    EXPECT_FALSE(IsRecording());
    const auto map = nlohmann::json::parse(TempFolder::Read(OutputPath));
    // A default nlohmann::json value is null, so a notes value that was only ever appended to
    // would be written as null when there are no presses. It has to be an array even then.
    EXPECT_TRUE(map["notes"].is_array());
    EXPECT_TRUE(map["notes"].empty());
}

TEST_F(RecorderTest, BackKeyWhileWaitingReturnsToTheMenuOncePerPress) {
    Frame({VkBack});
    EXPECT_EQ(GetOverlayMode(), Menu);
    // The mode is set back without a frame in which the key is up, so the recorder still has to
    // remember that Backspace was down.
    SetOverlayMode(Recorder);
    Frame({VkBack});  // still held
    EXPECT_EQ(GetOverlayMode(), Recorder);
    EXPECT_FALSE(IsRecording());
}

TEST_F(RecorderTest, ResetRecorderWaitsAgainAndKeepsThePresses) {
    StartRecording();
    Frame({}, 1 << Left);
    ResetRecorder();
    EXPECT_FALSE(IsRecording());
    // The input update is the only call: unlike the stop key, a reset does not touch the dance.
    EXPECT_EQ(ChartDouble::Log(), (std::vector<std::string>{"Beatmap::UpdateInput"}));
    EXPECT_EQ(GetRecordedPresses().size(), 1u);
}

// A plain TEST without the fixture, because the function takes the tempo and division as arguments
// and needs no settings or fakes.
TEST(SnapRecordedTimeTest, SnapsToTheGridThenCutsToWholeMicroseconds) {
    struct Case { double time, bpm; int32_t division; double written; };
    // The step is 60 / bpm / division seconds, so 0.125 at 120 BPM and division 4. 1.3125 is 10.5
    // steps and goes up to 11, giving 1.375. At 140 BPM the step is about 0.107143; 1.0 is 9.33
    // steps, and 9 steps give 0.9642857, cut to 0.964285. A division of 0 or less turns the grid
    // off, and so does a tempo that is zero, negative or infinite; the cut to microseconds still
    // applies.
    const Case cases[] = {
        {1.30, 120, 4, 1.25},
        {1.3125, 120, 4, 1.375},      // half a step goes away from zero
        {0.45, 100, 4, 0.449999},     // 3 * 0.15 lies just below 0.45
        {1.0, 140, 4, 0.964285},
        {1.2345678, 120, 0, 1.234567},
        {1.2345678, 120, -2, 1.234567},
        {1.26, 120, 4, 1.25},
        {0.0, 120, 4, 0.0},
        {1.2345678, 0, 4, 1.234567},  // no grid at 0 BPM: the time as captured
        {1.2345678, -60, 4, 1.234567},
        {1.2345678, std::numeric_limits<double>::infinity(), 4, 1.234567},
    };
    // Compared exactly, not nearly: the result must be the same double as the literal. The JSON
    // writer prints the shortest text that reads back as the same number, so a nearby double would
    // show up in the file as a long tail of digits.
    for (const Case& c : cases)
        EXPECT_EQ(SnapRecordedTime(c.time, c.bpm, c.division), c.written)
            << c.time << " at " << c.bpm << " / " << c.division;
}

TEST_F(RecorderTest, WrittenFileHasTheExactTextOfTheSettingsAndPresses) {
    StartRecording();
    // 1.26 is 10.08 steps and 1.30 is 10.4, so both snap to 1.25. The two Left presses become two
    // equal notes in the file: duplicates made by snapping are not merged.
    FakeAudio::SetSongPosition(1.26);
    Frame({}, 1 << Left);
    FakeAudio::SetSongPosition(1.30);
    Frame({}, (1 << Left) | (1 << QuickSpin));
    Frame({VkF4});
    // The keys are in alphabetical order because nlohmann::json sorts the members of an object;
    // the notes keep the order of capture. The numbers are doubles, hence 120.0 and not 120, and
    // the text ends at the last brace with no newline.
    const std::string expected = R"({
    "artist": "Unknown",
    "audio": "song.mp3",
    "bpm": 120.0,
    "dance": {
        "inputSpeed": 5.0,
        "jellyBPM": 120.0,
        "returnSpeed": 4.1,
        "spinEaseSpeed": 2.0,
        "spinLinearSpeed": 0.3
    },
    "difficulty": {
        "bad": 0.09,
        "good": 0.06,
        "perfect": 0.03
    },
    "difficultyName": "Normal",
    "notes": [
        {
            "lane": 1,
            "time": 1.25
        },
        {
            "lane": 1,
            "time": 1.25
        },
        {
            "lane": 5,
            "time": 1.25
        }
    ],
    "offset": -0.05,
    "title": "Untitled"
})";
    EXPECT_EQ(TempFolder::Read(OutputPath), expected);
    // The beatmap is written under the .tmp name first and then takes its real name, so a finished
    // save leaves no .tmp behind.
    EXPECT_FALSE(std::filesystem::exists(std::string(OutputPath) + ".tmp"));
}

TEST_F(RecorderTest, ZeroBpmWritesTheCapturedTimesNotNonNumbers) {
    // At 0 BPM the step 60 / 0 has no finite value. JSON has no way to write infinity or NaN, and
    // nlohmann::json puts null in their place, which is what the search below looks for.
    UseSettings("[Recorder]\nBPM=0\n");
    StartRecording();
    // Cutting to whole microseconds drops the 0.0000004, so the time is written as 2.0 even with
    // no grid to snap to.
    FakeAudio::SetSongPosition(2.0000004);
    Frame({}, 1 << Down);
    Frame({VkF4});
    const std::string text = TempFolder::Read(OutputPath);
    EXPECT_EQ(text.find("null"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(text)["notes"][0]["time"].get<double>(), 2.0);
}

TEST_F(RecorderTest, TextThatIsNotUtf8StillGivesValidJson) {
    UseSettings("[Metadata]\nTitle=Caf\xE9\n");  // an ANSI byte the fake passes through
    StartRecording();
    Frame({VkF4});
    const auto map = nlohmann::json::parse(TempFolder::Read(OutputPath));
    // EF BF BD is U+FFFD, the replacement character, in UTF-8. By default nlohmann::json throws
    // when it dumps a string that is not valid UTF-8, so the bad byte has to be replaced for the
    // recording to be saved at all.
    EXPECT_EQ(map["title"].get<std::string>(), "Caf\xEF\xBF\xBD");
}

TEST_F(RecorderTest, AFailedWriteKeepsTheExistingBeatmapAndTheHostRunning) {
    TempFolder::Write(OutputPath, "old map");
    // A folder under the temporary name makes the save fail at its first step, before the existing
    // beatmap is touched.
    std::filesystem::create_directories(std::string(OutputPath) + ".tmp");  // cannot be opened as a file
    StartRecording();
    Frame({VkF4});
    EXPECT_EQ(TempFolder::Read(OutputPath), "old map");
    // The recorder returns to the menu whether or not the file could be written.
    EXPECT_EQ(GetOverlayMode(), Menu);
    // Cleared away so that the second half fails for its own reason, the missing folder, and not
    // because of this one.
    std::filesystem::remove_all(std::string(OutputPath) + ".tmp");

    // Without a maps folder nothing is written and nothing is created.
    std::filesystem::remove_all("PulsewickAssets/maps");
    SetOverlayMode(Recorder);
    // The start key is not looked at while recording, so a waiting frame with no keys down comes
    // before the next press of Enter.
    Frame();
    StartRecording();
    Frame({VkF4});
    EXPECT_FALSE(std::filesystem::exists("PulsewickAssets/maps"));
}

TEST_F(RecorderTest, AnExistingBeatmapOfTheSameNameIsReplaced) {
    TempFolder::Write(OutputPath, "old map");
    StartRecording();
    Frame({VkF4});
    // Being different from the old text is not enough, as an empty or cut-off file would be
    // different too; the parse below checks that the new one is whole.
    EXPECT_NE(TempFolder::Read(OutputPath), "old map");
    EXPECT_NO_THROW(nlohmann::json::parse(TempFolder::Read(OutputPath)));
}

// The power goes right after the recording is saved over an older one: the
// new chart is on the disk whole, not an empty file under the old name.
TEST_F(RecorderTest, ASavedRecordingSurvivesAPowerCutRightAfter) {
    TempFolder::Write(OutputPath, "old map");
    StartRecording();
    Frame({VkF4});
    // The save may still be waiting for the writer, so it is flushed before the cut. What is
    // tested is that a finished save lasts, not what happens to one still in the queue.
    FileWriter::Flush();
    FakePlatform::PowerCut();
    const std::string saved = TempFolder::Read(OutputPath);
    // An empty file is checked on its own, because a renamed file whose contents never reached the
    // disk would look just like that.
    EXPECT_NE(saved, "");
    EXPECT_NO_THROW(nlohmann::json::parse(saved));
}

// Recording over an existing chart: the new chart starts without plays, the
// old results are kept beside it under a dated name.
const char* const ScorePath = "PulsewickAssets/scores/output.json";
// The spacing and the CRLF ending would not survive being parsed and written again, so finding
// this exact text under another name shows that the file was moved as it stood.
const char* const OldScores = "{\"bestScore\": 900, \"plays\": 3}\r\n";

// Sorted because a directory iterator gives its entries in no fixed order. It lists every entry in
// the folder, so a check for one name also shows that no temporary file or second copy was left
// there.
std::vector<std::string> ScoreFiles() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("PulsewickAssets/scores"))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The aside name for the local time `secondsAhead` from now, with its suffix.
std::string AsideName(int secondsAhead, const std::string& suffix) {
    // The name holds a time taken while the recorder runs, which a test can't know exactly.
    // Callers therefore try a few seconds in a row.
    const std::time_t when = std::time(nullptr) + secondsAhead;
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return std::string("output.replaced-") + stamp + suffix + ".json";
}

TEST_F(RecorderTest, RecordingOverAChartMovesItsScoresAsideAndTheNewChartHasNoPlays) {
    TempFolder::Write(OutputPath, R"({"title": "Old"})");
    // The scores are tied to the chart by file name alone, output.json in both folders. Left in
    // place, they would be taken for results of the new recording.
    TempFolder::Write(ScorePath, OldScores);
    StartRecording();
    Frame({VkF4});

    auto files = ScoreFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(output\.replaced-\d{8}-\d{6}\.json)"))) << files[0];
    EXPECT_EQ(TempFolder::Read("PulsewickAssets/scores/" + files[0]), OldScores);
    // Scanned after the move, so the catalogue joins the new chart to whatever scores now stand
    // under its name. With none there, plays and best score must read 0.
    ASSERT_TRUE(ScanCatalogue());
    ASSERT_EQ(GetCatalogue().size(), 1u) << "the set-aside scores are no chart";
    EXPECT_EQ(GetCatalogue()[0].title, "Untitled");
    EXPECT_EQ(GetCatalogue()[0].scores.plays, 0);
    EXPECT_EQ(GetCatalogue()[0].scores.bestScore, 0);

    // Played, then recorded over again within the same second: a name of its own.
    RecordResult("output", 100, 1, 50.0);
    // Kept to recognise this result later among the files set aside.
    const std::string played = TempFolder::Read(ScorePath);
    const std::string first = "PulsewickAssets/scores/" + files[0];
    // Takes the plain names for this second and the next two, so that the second recording finds
    // its name in use even if the clock ticks on meanwhile. A name that already exists is skipped,
    // because it may be the first set-aside file, whose contents are checked again below.
    for (int ahead = 0; ahead < 3; ++ahead)
        if (!std::filesystem::exists("PulsewickAssets/scores/" + AsideName(ahead, "")))
            TempFolder::Write("PulsewickAssets/scores/" + AsideName(ahead, ""), "taken");
    SetOverlayMode(Recorder);
    Frame();
    StartRecording();
    Frame({VkF4});
    files = ScoreFiles();
    int seconds = 0;
    while (seconds < 3 && !std::filesystem::exists("PulsewickAssets/scores/" + AsideName(seconds, "-2"))) ++seconds;
    ASSERT_LT(seconds, 3) << "no -2 name among " << ::testing::PrintToString(files);
    // The newer scores went to the -2 name with their contents unchanged, and the first set was
    // not overwritten.
    EXPECT_EQ(TempFolder::Read("PulsewickAssets/scores/" + AsideName(seconds, "-2")), played);
    EXPECT_EQ(TempFolder::Read(first), OldScores);
    EXPECT_FALSE(std::filesystem::exists(ScorePath));
}

// A play's result and a recording saved over its chart, both still waiting
// for the writer when the game quits: written in the order they came, so the
// play goes aside with the old chart and the new chart starts without plays.
TEST_F(RecorderTest, AResultAndARecordingOverItsChartAreWrittenInTheirOrderAtExit) {
    TempFolder::Write(OutputPath, R"({"title": "Old"})");
    TempFolder::Write(ScorePath, OldScores);
    // While the writer is held, saves wait in its queue. The result below is queued before the
    // recording, and that order is what the test is about.
    FakePlatform::HoldWriter(true);
    RecordResult("output", 1000, 4, 80.0);
    StartRecording();
    Frame({VkF4});
    // Both files are still the old ones although the recorder has already finished, which proves
    // that the two saves really are waiting.
    EXPECT_EQ(TempFolder::Read(ScorePath), OldScores);
    EXPECT_EQ(nlohmann::json::parse(TempFolder::Read(OutputPath))["title"], "Old");

    FileWriter::FinishAtExit();
    const auto files = ScoreFiles();
    ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
    const auto aside = nlohmann::json::parse(TempFolder::Read("PulsewickAssets/scores/" + files[0]));
    // 4 plays and a best of 1000 come from the waiting result; the file on disk said 3 and 900.
    // The result must therefore have been written before the scores were moved aside. In the other
    // order it would have ended up as a play of the new chart.
    EXPECT_EQ(aside["plays"], 4);
    EXPECT_EQ(aside["bestScore"], 1000);
    EXPECT_EQ(nlohmann::json::parse(TempFolder::Read(OutputPath))["title"], "Untitled");
    FakePlatform::HoldWriter(false);
}

TEST_F(RecorderTest, ScoresThatCannotBeMovedStayAsTheyWereAndTheBeatmapIsStillWritten) {
    TempFolder::Write(OutputPath, R"({"title": "Old"})");
    TempFolder::Write(ScorePath, OldScores);
    // This failure hits the move of the scores but not the step that gives the beatmap its name,
    // as the new title at the end shows.
    FakePlatform::SetRenameFails(true);
    StartRecording();
    Frame({VkF4});
    // The single file under its old name also rules out a copy made when the move failed.
    EXPECT_EQ(ScoreFiles(), (std::vector<std::string>{"output.json"}));
    EXPECT_EQ(TempFolder::Read(ScorePath), OldScores);
    EXPECT_EQ(nlohmann::json::parse(TempFolder::Read(OutputPath))["title"], "Untitled");
}

TEST_F(RecorderTest, ABeatmapThatCannotTakeTheNameLeavesTheOldScoresInPlace) {
    // A folder with something in it holds the chart's name, and a file cannot be renamed over it.
    // The save therefore gets as far as its temporary file and fails at the last step.
    std::filesystem::create_directories(std::string(OutputPath) + "/in-the-way");  // not replaceable
    TempFolder::Write(ScorePath, OldScores);
    StartRecording();
    Frame({VkF4});
    // The scores must still be under their own name when the chart could not be replaced, since
    // they then belong to a chart that has not changed.
    EXPECT_EQ(ScoreFiles(), (std::vector<std::string>{"output.json"}));
    EXPECT_EQ(TempFolder::Read(ScorePath), OldScores);
    // The temporary file is removed when the rename fails, not left beside the chart.
    EXPECT_FALSE(std::filesystem::exists(std::string(OutputPath) + ".tmp"));
}

// The instruction screen.
std::string ScreenText() {
    // Clearing first limits the log to this one draw. The calls stay in the log afterwards, so a
    // test can go on to check their places and colours.
    GfxFake::ClearCalls();
    DrawRecorderScreen(nullptr);
    auto labels = CallsOf(GfxFake::Op::DrawLabel);
    // Any number of labels other than one gives a marker with the count in place of the text.
    // Comparisons then fail with a readable message, and tests that expect nothing drawn look for
    // "<0 labels>".
    return labels.size() == 1 ? labels[0] : "<" + std::to_string(labels.size()) + " labels>";
}

TEST_F(RecorderTest, ScreenShowsTheSettingsInForce) {
    const std::string expected =
        "Beatmap Recorder (experimental)\n\nPlease make sure your beatmap recording settings are correct "
        "(Pulsewick.ini):\n\nAudio: song.mp3\nTempo: 120 BPM\nOffset: -50 ms\nQuantize Division: 1/4\n\n"
        "Output beatmap will be saved in:\nPulsewickAssets\\Maps\\output.json\n\n"
        "If a file exists with the same name, it will be replaced.\n\n"
        "Press Enter to start recording\nPress F4 to stop recording and save the beatmap\n"
        "Press Backspace to return to menu";
    EXPECT_EQ(ScreenText(), expected);
    for (const GfxFake::Call& c : GfxFake::Calls()) {
        if (c.op != GfxFake::Op::DrawLabel) continue;
        EXPECT_EQ(c.rect.left, 100);
        EXPECT_EQ(c.rect.top, 80);
        EXPECT_EQ(c.rect.right, 1000);
        EXPECT_EQ(c.rect.bottom, 600);
        EXPECT_EQ(c.colour, 0xFFFFFFFFu);
    }
    // After a reload the next frame shows the new values.
    FakePlatform::SetProfileText(GetSettingsPath(), "[Recorder]\nQuantizeDivision=0\nOutputName=\nBPM=98.5\n");
    // The recorder is not reset here: the text has to follow the settings on the next draw and not
    // stay as it was first built.
    ReloadSettings();
    const std::string text = ScreenText();
    EXPECT_NE(text.find("Quantize Division: off\n"), std::string::npos);
    // An empty OutputName is not replaced by the default; the path is shown with the bare
    // extension.
    EXPECT_NE(text.find("\nPulsewickAssets\\Maps\\.json\n"), std::string::npos);
    EXPECT_NE(text.find("Tempo: 98.5 BPM\n"), std::string::npos);
    EXPECT_EQ(GfxFake::Misuses(), 0);
}

// The values as a person writes them, not as a machine prints a double.
TEST_F(RecorderTest, ScreenWritesTempoOffsetAndDivisionAsAPersonWould) {
    struct Case {
        const char* ini;
        const char* tempo;
        const char* offset;
        const char* division;
    };
    // The tempo is rounded with trailing zeros dropped: 128.0004 shows as 128 and 99.9999 as 100,
    // while 60.125 keeps its three decimals. The offset is turned from seconds into milliseconds
    // with its sign, so 0.0125 gives +12.5. An offset of -0.00001 s is -0.01 ms and must read as a
    // plain 0, with no minus sign.
    const Case cases[] = {
        {"", "Tempo: 120 BPM", "Offset: -50 ms", "Quantize Division: 1/4"},
        {"[Recorder]\nBPM=174.5\nOffset=0.0125\nQuantizeDivision=3\n", "Tempo: 174.5 BPM", "Offset: +12.5 ms",
         "Quantize Division: 1/3"},
        {"[Recorder]\nBPM=128.0004\nOffset=0\nQuantizeDivision=-2\n", "Tempo: 128 BPM", "Offset: 0 ms",
         "Quantize Division: off"},
        {"[Recorder]\nBPM=99.9999\nOffset=-0.00001\n", "Tempo: 100 BPM", "Offset: 0 ms", "Quantize Division: 1/4"},
        {"[Recorder]\nBPM=60.125\nOffset=-1.5\n", "Tempo: 60.125 BPM", "Offset: -1500 ms", "Quantize Division: 1/4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        UseSettings(c.ini);
        const std::string text = ScreenText();
        // The newline on both sides makes the match cover a whole line, so extra digits or words
        // at either end fail the test.
        for (const char* line : {c.tempo, c.offset, c.division})
            EXPECT_NE(text.find(std::string("\n") + line + "\n"), std::string::npos) << line << " in\n" << text;
    }
}

// Lines break before the window's right edge and the text moves up when its
// foot would leave the window; nothing of it is lost. At 800 x 600 the long
// second line breaks; a long song path breaks at its folders.
TEST_F(RecorderTest, ScreenFitsItsLinesIntoTheWindow) {
    struct Case {
        uint32_t w, h;
        const char* ini;
        int top;
    };
    // A top of -1 means the place is not fixed, only that the text must fit. From 80, a window 480
    // high has room for 20 lines of 20 px, and the narrow window breaks several lines, so the
    // label may have to move up.
    const Case cases[] = {
        {1920, 1080, "", 80},
        {800, 600, "", 80},
        {800, 600, "[Recorder]\nAudioPath=C:\\Games\\Some Game\\PulsewickAssets\\songs\\a very long song name.mp3\n", 80},
        {640, 480, "[Recorder]\nAudioPath=PulsewickAssets/songs/AnExtremelyLongFileNameWithoutAnyBreaksInItAtAll.mp3\n", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.ini);
        UseSettings(c.ini);
        GfxFake::SetViewport(c.w, c.h);
        const std::string drawn = ScreenText();
        GfxFake::SetViewport(4000, 2000);
        const std::string whole = ScreenText();  // in a window wide enough: as built
        std::vector<std::string> lines;
        // Splits at each newline and keeps empty lines, as they take up height too. The last line
        // has no newline after it, so npos is passed on as the length and means the rest of the
        // text.
        for (size_t start = 0;;) {
            const size_t end = drawn.find('\n', start);
            lines.push_back(drawn.substr(start, end == std::string::npos ? end : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        // The fake measures 10 px a character at this font's 20 px; the text starts at x = 100.
        for (const std::string& line : lines) EXPECT_LE(100 + 10 * static_cast<int>(line.size()), static_cast<int>(c.w)) << line;
        // Nothing lost: the lines hold the whole text (a break takes the space it stands on, if any).
        std::string squeezed;
        // Spaces and newlines are dropped from both texts, since a break may replace a space or
        // fall inside a path or a long word. What remains must match character for character.
        for (char ch : drawn) if (ch != '\n' && ch != ' ') squeezed += ch;
        std::string expectedSqueezed;
        for (char ch : whole) if (ch != '\n' && ch != ' ') expectedSqueezed += ch;
        EXPECT_EQ(squeezed, expectedSqueezed);
        if (c.w == 1920) {
            EXPECT_EQ(drawn, whole);
        }
        // The label's place: where it always was, or moved up so that its foot stays inside.
        GfxFake::SetViewport(c.w, c.h);
        ScreenText();
        for (const GfxFake::Call& call : GfxFake::Calls()) {
            if (call.op != GfxFake::Op::DrawLabel) continue;
            EXPECT_EQ(call.rect.left, 100);
            if (c.top >= 0) {
                EXPECT_EQ(call.rect.top, c.top);
            }
            EXPECT_GE(call.rect.top, 0);
            // The foot is the label's top plus 20 px for each line after breaking, not the bottom
            // of the rectangle passed to the draw call.
            EXPECT_LE(call.rect.top + 20 * static_cast<int>(lines.size()), static_cast<int>(c.h));
        }
    }
    GfxFake::SetViewport(1920, 1080);
}

// The panel lies under the text, around it and inside the window.
TEST_F(RecorderTest, ScreenDrawsItsPanelUnderTheText) {
    const std::string Panel = "PulsewickAssets/PWPanel.png";
    for (uint32_t w : {800u, 1920u}) {
        GfxFake::SetViewport(w, 600);
        const std::string text = ScreenText();
        // The items come in the order they were drawn, so the panel at index 0 lies beneath the
        // text at index 1.
        const std::vector<Drawn> items = DrawnItems();
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].what, Panel);
        EXPECT_FALSE(items[0].isText);
        EXPECT_TRUE(items[1].isText);
        // The panel is placed by a transform alone: the translation is its top left corner, and
        // its size is the scaling times the image's 128 px.
        const Gfx::Transform2D& t = items[0].transform;
        const float left = t.translation.x, top = t.translation.y;
        const float right = left + 128.0f * t.scaling.x, bottom = top + 128.0f * t.scaling.y;
        // Measures the text as drawn, after line breaks: its number of lines and its longest line.
        // At 10 px a character and 20 px a line these give the area the panel has to cover.
        size_t lines = 1, longest = 0, run = 0;
        for (char ch : text) {
            if (ch == '\n') {
                ++lines;
                run = 0;
            } else {
                longest = std::max(longest, ++run);
            }
        }
        EXPECT_LT(left, 100.0f);
        EXPECT_LT(top, 80.0f);
        EXPECT_GE(right, 100.0f + 10.0f * static_cast<float>(longest));
        EXPECT_GE(bottom, 80.0f + 20.0f * static_cast<float>(lines));
        // On a narrow window the text can run close to the right edge. The panel must still cover
        // it without reaching past the window.
        EXPECT_LE(right, static_cast<float>(w));
        EXPECT_LE(bottom, 600.0f);
    }
    GfxFake::SetViewport(1920, 1080);
}

TEST_F(RecorderTest, ScreenNamesTheStartStopAndBackKeysOfTheSettings) {
    struct Case { const char* ini; const char* keyLines; };
    // Covers named keys, a number pad key, a function key and an arrow. Codes 0 and 255 have no
    // name and are shown as two hex digits, so the line still tells which code is set.
    const Case cases[] = {
        {"[Recorder]\nStartKey=32\nStopKey=27\nBackKey=81\n",
         "Press Space to start recording\nPress Esc to stop recording and save the beatmap\n"
         "Press Q to return to menu"},
        {"[Recorder]\nStartKey=101\nStopKey=123\nBackKey=37\n",
         "Press Num 5 to start recording\nPress F12 to stop recording and save the beatmap\n"
         "Press Left to return to menu"},
        {"[Recorder]\nStartKey=0\nStopKey=255\nBackKey=8\n",
         "Press Key 0x00 to start recording\nPress Key 0xFF to stop recording and save the beatmap\n"
         "Press Backspace to return to menu"},
    };
    for (const Case& c : cases) {
        UseSettings(c.ini);
        const std::string text = ScreenText();
        const std::string lines = c.keyLines;
        ASSERT_GE(text.size(), lines.size());
        // Compared with the end of the text, so nothing may follow the key lines.
        EXPECT_EQ(text.substr(text.size() - lines.size()), lines) << c.ini;
        EXPECT_NE(text.find("replaced.\n\nPress "), std::string::npos) << "the key lines follow the warning";
    }
}

TEST_F(RecorderTest, ScreenCreatesFontAndSpriteOnceAndDrawsNothingWhileOneIsMissing) {
    // With no sprite the screen draws no text at all. The failure is not remembered either: the
    // next draw after sprites work again makes what was missing.
    GfxFake::SetSpritesFail(true);
    EXPECT_EQ(ScreenText(), "<0 labels>");
    GfxFake::SetSpritesFail(false);
    EXPECT_NE(ScreenText(), "<0 labels>");
    // Each ScreenText call clears the log first, so the two checks below see only this last draw,
    // which must reuse the font and sprite it already has.
    ScreenText();
    EXPECT_TRUE(CallsOf(GfxFake::Op::MakeFont).empty());
    EXPECT_TRUE(CallsOf(GfxFake::Op::MakeSprite).empty());
}

// Made ahead a piece a call (the Off frames'): font, sprite, panel, then the
// text laid out for the window and every printable character, drawn unseen.
// The screen's first frame then makes nothing and draws the text laid out
// ahead; after a device reset the making goes through again, making nothing anew.
TEST_F(RecorderTest, ScreenMadeAheadAPieceAFrameItsFirstFrameMakesNothing) {
    // Counts the fonts, sprites and textures made since the log was last cleared, so each check
    // covers just the calls after its ClearCalls.
    auto objectsMade = [] {
        return CallsOf(GfxFake::Op::MakeFont).size() + CallsOf(GfxFake::Op::MakeSprite).size() +
               CallsOf(GfxFake::Op::LoadTexture).size();
    };
    // Calls the preparation until it reports that it is done and returns how many calls that took,
    // or -1 after 50, so that work that never finishes fails the test and does not hang it. No
    // call may make more than one object, which spreads the cost over frames.
    auto prepareUntilDone = [&](std::vector<std::string>& texts) {
        for (int call = 1; call <= 50; ++call) {
            GfxFake::ClearCalls();
            const bool done = PrepareRecorderScreen(nullptr, 3.0);
            EXPECT_LE(objectsMade(), 1u) << "call " << call;
            for (const Drawn& d : DrawnItems()) {
                // The top byte of the colour is its alpha; 0 means the text goes through the
                // drawing code without showing.
                EXPECT_EQ(d.colour >> 24, 0u) << d.what << " unseen";
                if (d.isText) texts.push_back(d.what);
            }
            if (done) return call;
        }
        return -1;
    };
    // The textures alive before this test are counted first, so the check at the end can look at
    // the difference.
    const int textures = GfxFake::LiveTextures();  // of earlier tests, which live on in the fake
    GfxFake::SetViewport(800, 600);
    // With no time left the call must do nothing and report that it is not done, so a later frame
    // goes on with the work.
    EXPECT_FALSE(PrepareRecorderScreen(nullptr, 0.0));
    EXPECT_TRUE(GfxFake::Calls().empty()) << "no time left in the frame";
    std::vector<std::string> texts;
    EXPECT_GE(prepareUntilDone(texts), 5);
    std::string all;
    for (const std::string& t : texts) all += t;
    for (char c = ' '; c <= '~'; ++c) EXPECT_NE(all.find(c), std::string::npos) << c;

    GfxFake::ClearCalls();
    DrawRecorderScreen(nullptr);
    EXPECT_EQ(objectsMade(), 0u);
    const std::vector<std::string> labels = CallsOf(GfxFake::Op::DrawLabel);
    ASSERT_FALSE(labels.empty());
    ASSERT_FALSE(texts.empty());
    // The prepared text matches only if it was laid out for the same window size, which is why the
    // viewport is set once, before the preparation, and left alone.
    EXPECT_EQ(labels[0], texts.back()) << "the text laid out ahead, last, for this window";

    ReleaseRecorderScreenDeviceObjects();
    RestoreRecorderScreenDeviceObjects();
    texts.clear();
    // More than 0 rules out the -1 of a preparation that never finished: after the reset it has to
    // reach its end again.
    EXPECT_GT(prepareUntilDone(texts), 0);
    GfxFake::ClearCalls();
    DrawRecorderScreen(nullptr);
    EXPECT_EQ(objectsMade(), 0u);
    // One texture more than at the start: the panel was neither loaded twice nor lost over the
    // device reset.
    EXPECT_EQ(GfxFake::LiveTextures(), textures + 1) << "the panel, once";
    EXPECT_EQ(GfxFake::Misuses(), 0);
}

TEST_F(RecorderTest, ScreenFontIsArial20AndGoesThroughADeviceResetBeforeTheSprite) {
    ScreenText();
    // The first draw leaves objects behind in both the fake and the recorder. Both are cleared, so
    // the next draw starts from nothing and its first call is the making of the font.
    GfxFake::Reset();
    ForgetRecorderState();
    DrawRecorderScreen(nullptr);
    ASSERT_EQ(GfxFake::Calls()[0].op, GfxFake::Op::MakeFont);
    EXPECT_EQ(GfxFake::Calls()[0].height, 20);
    GfxFake::ClearCalls();
    ReleaseRecorderScreenDeviceObjects();
    RestoreRecorderScreenDeviceObjects();
    std::vector<GfxFake::Op> ops;
    for (const auto& c : GfxFake::Calls()) ops.push_back(c.op);
    // Both objects are released before either is restored, with the font ahead of the sprite each
    // time. Nothing is made anew: the same two objects go through the reset and, as the next check
    // shows, can still draw.
    EXPECT_EQ(ops, (std::vector<GfxFake::Op>{GfxFake::Op::FontLost, GfxFake::Op::SpriteLost,
                                             GfxFake::Op::FontReset, GfxFake::Op::SpriteReset}));
    EXPECT_NE(ScreenText(), "<0 labels>");
    EXPECT_EQ(GfxFake::Misuses(), 0);
}
}  // namespace
