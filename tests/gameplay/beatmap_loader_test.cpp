// Beatmap files into the chart module: keys, defaults, lanes, malformed files, failures.
#include <cmath>
#include <string>
#include <vector>

#include "gameplay/chart_state.h"
#include "gameplay/dance_state.h"
#include "gameplay_fixture.h"

namespace gameplay_test {
namespace {
using Log = std::vector<std::string>;

// Feeds chart text through Beatmap::Load and checks what reaches the chart, the dance values, the
// debug log and the fake audio output. LoadText is the common path: it writes the text, empties
// the log and loads. The tests go from accepted files and their defaults, through tempo, beats and
// lanes, to the three kinds of failure, which differ in what they leave behind: a malformed file
// leaves no notes, an unopened one leaves the old chart, and an audio failure leaves the new one.
class LoaderTest : public GameplayTest {
protected:
    bool LoadText(const std::string& text) {
        WriteFile("chart.json", text);
        // Cleared just before the load, so that tests can compare the whole log with the messages
        // of this one call.
        FakePlatform::ClearDebugLog();
        return Beatmap::Load("chart.json");
    }
};

TEST_F(LoaderTest, MinimalFileLoadsEmptyChartWithLoaderDefaultsAndStartsTheSong) {
    // None of these values equals a loader default, so a load that filled in defaults without a
    // "dance" object would show.
    Dance::SetParams(99, 8, 7, 6, 5);
    ASSERT_TRUE(LoadText(R"({"bpm": 150, "offset": 0.25, "audio": "music/song.mp3"})"));
    EXPECT_EQ(FakePlatform::DebugLog(), Log{"Beatmap::Load called\n"});
    EXPECT_FALSE(Beatmap::HasNote(0));
    EXPECT_TRUE(Beatmap::State::tempoMap.empty());
    EXPECT_EQ(Beatmap::State::perfectWindow, 0.08);
    EXPECT_EQ(Beatmap::State::goodWindow, 0.1);
    EXPECT_EQ(Beatmap::State::badWindow, 0.14);
    EXPECT_EQ(Beatmap::State::currentBpm, 150.0);
    EXPECT_EQ(Beatmap::State::offset, 0.25);
    EXPECT_EQ(Dance::State::jellyBpm, 99.0f);  // no "dance": the values stay
    EXPECT_EQ(Dance::State::returnSpeed, 8.0f);
    EXPECT_EQ(FakeAudio::SongPath(), "music/song.mp3");
    EXPECT_TRUE(FakeAudio::IsSongPlaying());
}

TEST_F(LoaderTest, DifficultyKeysReplaceOnlyTheirOwnWindow) {
    // The good window given here is narrower than the default perfect window of 0.08, and both are
    // kept as they are: the loader neither reorders nor rejects them.
    ASSERT_TRUE(LoadText(R"({"bpm": 120, "offset": 0, "audio": "a.mp3", "difficulty": {"good": 0.07}})"));
    EXPECT_EQ(Beatmap::GetPerfectWindow(), 0.08);
    EXPECT_EQ(Beatmap::State::goodWindow, 0.07);
    EXPECT_EQ(Beatmap::State::badWindow, 0.14);
}

TEST_F(LoaderTest, DanceObjectSetsAllFiveValuesWithDefaultsAndJellyFromBpm) {
    // An empty object is not the same as a missing one: it resets all five values, with the jelly
    // tempo taken from the chart's 90 BPM. The rate checked last fits jelly BPM / 30: 90 gives 3
    // here, and 60 gives 2 below.
    ASSERT_TRUE(LoadText(R"({"bpm": 90, "offset": 0, "audio": "a.mp3", "dance": {}})"));
    EXPECT_EQ(Dance::State::jellyBpm, 90.0f);
    EXPECT_EQ(Dance::State::returnSpeed, 3.0f);
    EXPECT_EQ(Dance::State::inputSpeed, 3.0f);
    EXPECT_EQ(Dance::State::spinLinearSpeed, 1.0f);
    EXPECT_EQ(Dance::State::spinEaseSpeed, 2.0f);
    EXPECT_EQ(Dance::State::jellyRate, 3.0f);

    ASSERT_TRUE(LoadText(R"({"bpm": 90, "offset": 0, "audio": "a.mp3",
        "dance": {"jellyBPM": 60, "returnSpeed": 1.5, "inputSpeed": 2, "spinLinearSpeed": 0.5, "spinEaseSpeed": 4}})"));
    EXPECT_EQ(Dance::State::jellyBpm, 60.0f);
    EXPECT_EQ(Dance::State::returnSpeed, 1.5f);
    EXPECT_EQ(Dance::State::inputSpeed, 2.0f);
    EXPECT_EQ(Dance::State::spinLinearSpeed, 0.5f);
    EXPECT_EQ(Dance::State::spinEaseSpeed, 4.0f);
    EXPECT_EQ(Dance::State::jellyRate, 2.0f);
}

TEST_F(LoaderTest, TempoChangesAreSortedAndIncompleteOnesSkipped) {
    // The third entry has no time and the last is no object; both are dropped and the load still
    // succeeds. This is more lenient than for notes, where one bad entry fails the file.
    ASSERT_TRUE(LoadText(R"({"bpm": 120, "offset": 0, "audio": "a.mp3",
        "bpmChanges": [{"time": 10, "bpm": 200}, {"time": 5, "bpm": 100}, {"bpm": 90}, 7]})"));
    const auto& map = Beatmap::State::tempoMap;
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[0].time, 5.0);
    EXPECT_EQ(map[0].bpm, 100.0);
    EXPECT_EQ(map[1].time, 10.0);
    EXPECT_EQ(map[1].bpm, 200.0);

    // The map held two changes from the load above, so this also checks that a new chart doesn't
    // inherit them.
    ASSERT_TRUE(LoadText(R"({"bpm": 120, "offset": 0, "audio": "a.mp3", "bpmChanges": {"time": 1, "bpm": 60}})"));
    EXPECT_TRUE(Beatmap::State::tempoMap.empty());  // not an array: no tempo changes
}

TEST_F(LoaderTest, NoteBeatsUseTheChartsOwnTempoAndTempoMap) {
    // At 120 BPM a second is 2 beats, so time 4 is beat 8. Time 8 has 5 s at 120 BPM (10 beats)
    // and 3 s at 100 BPM (5 beats), which makes 15. A time before zero gives beat 0.
    ASSERT_TRUE(LoadText(R"({"bpm": 120, "offset": 0, "audio": "a.mp3",
        "bpmChanges": [{"time": 5, "bpm": 100}],
        "notes": [{"time": 4, "lane": 1}, {"time": 8, "lane": 2}, {"time": -0.5, "lane": 3}]})"));
    EXPECT_DOUBLE_EQ(Beatmap::GetNoteBeat(0), 8.0);
    EXPECT_DOUBLE_EQ(Beatmap::GetNoteBeat(1), 15.0);
    EXPECT_EQ(Beatmap::GetNoteBeat(2), 0.0);
    EXPECT_EQ(Beatmap::GetNoteBeat(3), 0.0);  // out of range reads 0
}

TEST_F(LoaderTest, EveryNoteBeatEqualsItsOwnWalkAlongTheTempoMap) {
    // Notes out of order, on changes, between and around them, with many changes:
    // the beats are exactly those of a walk per note.
    std::string changes, notes;
    // 17 and 40 share no factor, so the 40 times are all different but out of order, from 0.5 to
    // 14.93 in steps of 0.37.
    for (int c = 0; c < 40; ++c)
        changes += (c ? ", " : "") + std::string("{\"time\": ") + std::to_string(0.37 * ((c * 17) % 40) + 0.5) +
                   ", \"bpm\": " + std::to_string(60 + (c * 7) % 130) + ".25}";
    // 0.5, 0.87 and 14.93 fall on the first, second and last change; the others lie before,
    // between or after them.
    std::vector<double> times = {-1.0, 0.0, 0.5, 0.87, 0.5, 3.1, 20.0, 15.3, 0.3, 14.93, 1e-9};
    // Again a full shuffle: each multiple of 0.05 from 0 to 14.95 comes once.
    for (int i = 0; i < 300; ++i) times.push_back(0.05 * ((i * 37) % 300));
    for (size_t i = 0; i < times.size(); ++i)
        notes += (i ? ", " : "") + std::string("{\"time\": ") + std::to_string(times[i]) + ", \"lane\": 1}";
    ASSERT_TRUE(LoadText(R"({"bpm": 133.3, "offset": 0, "audio": "a.mp3", "bpmChanges": [)" + changes +
                         R"(], "notes": [)" + notes + "]}"));
    ASSERT_EQ(Beatmap::State::tempoMap.size(), 40u);
    for (size_t i = 0; i < times.size(); ++i) {
        // The loaded time is used, not times[i], because to_string keeps six decimals: 1e-9 is
        // written as 0.
        const double time = Beatmap::State::notes[i].time;
        // The comparison is exact, with no tolerance, so a quicker way to compute the beats in the
        // loader must still round just as BeatAt does.
        EXPECT_EQ(Beatmap::GetNoteBeat(static_cast<uint32_t>(i)), Beatmap::BeatAt(time)) << time;
    }
}

TEST_F(LoaderTest, LaneValuesBecomeLaneSets) {
    struct Case {
        const char* lane;
        LaneMask lanes;
    };
    // Lane n sets bit n, and an array gives the union of its lanes. Fractions are cut off and
    // booleans count as 0 or 1. A value outside 0 to 31 adds no bit but doesn't fail the load, so
    // [2, 40, -3] is lane 2 alone. 4294967297 is 2^32 + 1 and would wrap to lane 1 if narrowed to
    // 32 bits, and converting 1e300 to an integer is undefined, so the range has to be checked
    // before the conversion.
    const Case cases[] = {
        {"3", Bit(Up)},
        {"[1, 4]", Bit(Left) | Bit(Right)},
        {"2.7", Bit(Down)},
        {"-0.5", Bit(SlowSpin)},  // truncated toward zero
        {"[]", 0},
        {"true", Bit(Left)},
        {"[false, 5]", Bit(SlowSpin) | Bit(QuickSpin)},
        {"6", 1 << 6},
        {"31", static_cast<LaneMask>(0x80000000u)},
        {"-1", 0},  // no lane: there is no bit for it
        {"32", 0},
        {"4294967297", 0},
        {"1e300", 0},
        {"-1e300", 0},
        {"[2, 40, -3]", Bit(Down)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lane);
        ASSERT_TRUE(LoadText(std::string(R"({"bpm": 120, "offset": 0, "audio": "a.mp3", "notes": [{"time": 1, "lane": )") +
                             c.lane + "}]}"));
        EXPECT_EQ(Beatmap::GetNoteLanes(0), c.lanes);
        EXPECT_FALSE(Beatmap::IsNoteJudged(0));
    }
}

TEST_F(LoaderTest, NotesKeepFileOrderAndDuplicates) {
    // At 60 BPM a beat lasts one second, so each beat equals the time in the file and shows the
    // order directly. The two equal notes stay separate.
    ASSERT_TRUE(LoadText(R"({"bpm": 60, "offset": 0, "audio": "a.mp3",
        "notes": [{"time": 3, "lane": 1}, {"time": 1, "lane": 2}, {"time": 1, "lane": 2}]})"));
    EXPECT_EQ(Beatmap::GetNoteBeat(0), 3.0);
    EXPECT_EQ(Beatmap::GetNoteBeat(1), 1.0);
    EXPECT_EQ(Beatmap::GetNoteBeat(2), 1.0);
    EXPECT_FALSE(Beatmap::HasNote(3));
}

TEST_F(LoaderTest, TextAfterTheRootValueIsNotExamined) {
    // Reading stops at the brace that closes the root object. Before that brace the syntax is
    // strict: a comment inside the object fails the load.
    EXPECT_TRUE(LoadText(R"({"bpm": 120, "offset": 0, "audio": "a.mp3"} trailing words, not JSON)"));
}

TEST_F(LoaderTest, MalformedFilesFailCleanlyAndLeaveNoChartBehind) {
    // The groups are broken text, a root that is no object, required keys missing or of the wrong
    // type, bad notes, and optional parts of the wrong type. Strings are not converted to numbers,
    // and a valid first note doesn't save a file whose second is bad.
    const char* files[] = {
        "",
        "not json",
        R"({"bpm": 120, "offset": 0, "audio": "a.mp3")",
        R"([{"bpm": 120, "offset": 0, "audio": "a.mp3"}])",
        R"("just a string")",
        R"({"offset": 0, "audio": "a.mp3"})",
        R"({"bpm": 120, "audio": "a.mp3"})",
        R"({"bpm": 120, "offset": 0})",
        R"({"bpm": "120", "offset": 0, "audio": "a.mp3"})",
        R"({"bpm": 120, "offset": null, "audio": "a.mp3"})",
        R"({"bpm": 120, "offset": 0, "audio": 7})",
        R"({"bpm": 120, "offset": 0, "audio": "a.mp3", "notes": [{"time": 1, "lane": 1}, 5]})",
        R"({"bpm": 120, "offset": 0, "audio": "a.mp3", "notes": [{"time": 1}]})",
        R"({"bpm": 120, "offset": 0, "audio": "a.mp3", "notes": [{"lane": 1}]})",
        R"({"bpm": 120, "offset": 0, "audio": "a.mp3", "notes": [{"time": "1", "lane": 1}]})",
        R"({"bpm": 120, "offset": 0, "audio": "a.mp3", "notes": [{"time": 1, "lane": "1"}]})",
        R"({"bpm": 120, "offset": 0, "audio": "a.mp3", "notes": [{"time": 1, "lane": [1, null]}]})",
        R"({"bpm": 120, "offset": 0, "audio": "a.mp3", "notes": {"time": 1, "lane": 1}})",
        R"({"bpm": 120, "offset": 0, "audio": "a.mp3", "difficulty": [0.1]})",
        R"({"bpm": 120, "offset": 0, "audio": "a.mp3", "difficulty": {"bad": "wide"}})",
        R"({"bpm": 120, "offset": 0, "audio": "a.mp3", "dance": 3})",
        R"({"bpm": 120, "offset": 0, "audio": "a.mp3", "dance": {"inputSpeed": []}})",
        R"({"bpm": 120, "offset": 0, "audio": "a.mp3", "bpmChanges": [{"time": 1, "bpm": "fast"}]})",
        R"({"bpm": 120, "offset": 0, "audio": "a.mp3", /* comment */ "notes": []})",
    };
    for (const char* text : files) {
        SCOPED_TRACE(text);
        Beatmap::Reset();
        // These values differ from both the files and the loader defaults, so a load that applied
        // part of a file before finding the error would be caught.
        Beatmap::SetOffset(0.5);
        Beatmap::SetJudgeWindows(0.01, 0.02, 0.03);
        Beatmap::AddNote(1.0, Bit(Left));  // what a previous chart left
        Dance::SetParams(99, 8, 7, 6, 5);
        // The fake's count runs on through the loop, so each case compares with its own start.
        const int loadsBefore = FakeAudio::LoadCalls();

        EXPECT_FALSE(LoadText(text));
        EXPECT_EQ(FakePlatform::DebugLog(), (Log{"Beatmap::Load called\n", "Beatmap file malformed\n"}));
        // The old notes go even though the load failed, while offset, windows and dance values
        // stay.
        EXPECT_FALSE(Beatmap::HasNote(0));
        EXPECT_EQ(Beatmap::GetNoteIndex(), 0u);
        EXPECT_EQ(Beatmap::State::offset, 0.5);
        EXPECT_EQ(Beatmap::GetPerfectWindow(), 0.01);
        EXPECT_EQ(Dance::State::jellyBpm, 99.0f);
        EXPECT_EQ(FakeAudio::LoadCalls(), loadsBefore);
    }
}

TEST_F(LoaderTest, FileThatCannotBeOpenedChangesNothing) {
    Beatmap::AddNote(2.0, Bit(Up));
    FakePlatform::ClearDebugLog();
    // Called directly, since LoadText would first create a file. The note added above must
    // survive: the old chart may be dropped only once the file is open.
    EXPECT_FALSE(Beatmap::Load("no/such/chart.json"));
    EXPECT_EQ(FakePlatform::DebugLog(), (Log{"Beatmap::Load called\n", "Beatmap file failed to open\n"}));
    EXPECT_EQ(Beatmap::GetNoteLanes(0), Bit(Up));
    EXPECT_EQ(FakeAudio::LoadCalls(), 0);
}

TEST_F(LoaderTest, AudioFailuresKeepTheNewChartWithoutASong) {
    const std::string chart = R"({"bpm": 100, "offset": -0.1, "audio": "missing.mp3",
        "notes": [{"time": 1, "lane": 4}]})";
    // This works only while the fake is not yet initialised, so the failing initialisation has to
    // come before the failing song load.
    FakeAudio::SetInitializeFails(true);
    EXPECT_FALSE(LoadText(chart));
    EXPECT_EQ(FakePlatform::DebugLog(), (Log{"Beatmap::Load called\n", "BASS INIT FAILED\n"}));
    // Load returned false, yet the new note is there: false alone doesn't tell a caller that no
    // chart was loaded.
    EXPECT_EQ(Beatmap::GetNoteLanes(0), Bit(Right));
    EXPECT_EQ(FakeAudio::LoadCalls(), 0);

    FakeAudio::SetInitializeFails(false);
    // Initialisation now succeeds, so the load gets as far as the song, and the log carries the
    // reason from GetSongLoadFailure.
    FakeAudio::SetLoadFails(true);
    EXPECT_FALSE(LoadText(chart));
    EXPECT_EQ(FakePlatform::DebugLog(), (Log{"Beatmap::Load called\n", "AUDIO LOAD FAILED: missing.mp3 (missing)\n"}));
    EXPECT_EQ(Beatmap::GetNoteLanes(0), Bit(Right));
    // The same chart was loaded twice; a single note shows that the second load replaced the first
    // and didn't add to it.
    EXPECT_FALSE(Beatmap::HasNote(1));
    EXPECT_EQ(Beatmap::State::offset, -0.1);
    EXPECT_FALSE(FakeAudio::IsSongPlaying());
}

}  // namespace
}  // namespace gameplay_test
