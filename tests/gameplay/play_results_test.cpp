// A play's results, Retry and Pause, through the chart module and the menu's
// own operations, with a fake song clock and fake keys.
#include <cmath>
#include <filesystem>
#include <vector>

#include "gameplay/chart_state.h"
#include "gameplay_fixture.h"
#include "screens/menu/menu.h"
#include "screens/menu/results_page.h"
#include "scores/score_store.h"

namespace gameplay_test {
namespace {

// Windows 0.04, 0.08, 0.12; nine notes, one a chord.
constexpr const char* Chart = R"({
    "title": "Paused", "bpm": 120, "offset": 0, "audio": "song.mp3",
    "difficulty": {"perfect": 0.04, "good": 0.08, "bad": 0.12},
    "notes": [
        {"time": 1.0, "lane": 1}, {"time": 1.25, "lane": [1, 4]}, {"time": 1.5, "lane": 2},
        {"time": 1.75, "lane": 3}, {"time": 2.0, "lane": 4}, {"time": 2.5, "lane": 0},
        {"time": 3.0, "lane": 5}, {"time": 3.25, "lane": 1}, {"time": 3.5, "lane": 2}
    ]
})";
constexpr int NoteCount = 9;

struct PlannedPress {
    double time;  // song time at which the player presses
    LaneMask lanes;
};

// Every kind of judgement: Perfect on time, a Good chord, a Bad, a note let
// pass, a wrong lane, and early and late hits. Times are on the frames' grid.
const std::vector<PlannedPress> MixedPlan = {
    {1.0, Bit(Left)},        {1.3125, Bit(Left) | Bit(Right)}, {1.40625, Bit(Down)}, /* 1.75 let pass */
    {2.0, Bit(Left)},        {2.484375, Bit(SlowSpin)},        {3.078125, Bit(QuickSpin)},
    {3.25, Bit(Left)},       {3.515625, Bit(Down)}};

const std::vector<PlannedPress> PerfectPlan = {
    {1.0, Bit(Left)}, {1.25, Bit(Left) | Bit(Right)}, {1.5, Bit(Down)}, {1.75, Bit(Up)}, {2.0, Bit(Right)},
    {2.5, Bit(SlowSpin)}, {3.0, Bit(QuickSpin)}, {3.25, Bit(Left)}, {3.5, Bit(Down)}};

constexpr double Step = 1.0 / 64;  // a frame; every song time here is on its grid
constexpr uint64_t StepTicks = 15625;  // 1/64 s at the fake's 1 MHz counter

class PlayResultsTest : public GameplayTest {
protected:
    void SetUp() override {
        GameplayTest::SetUp();
        WriteFile("paused.json", Chart);
        Results::SetChart("paused.json", "Artist - Paused", "Normal");
    }

    // The song time the coming play frame will have: the player sees it.
    double ComingSongTime(double audio) const {
        if (Beatmap::GetPauseState() != PauseState::CountingIn) return audio;
        const double elapsed = static_cast<double>(counter_ - Beatmap::State::countInStart) / 1e6;
        return elapsed < CountInSeconds ? Beatmap::State::countInTo - CountInSeconds + elapsed
                                        : std::max(Beatmap::State::countInTo, audio);
    }

    struct Run {
        std::vector<HitError> hits;
        PlayResult result;
        std::vector<int> countIns;  // frames of each count-in that ran to its end
        int frames = 0;
    };

    // Frames of 1/64 s in the frame driver's order until the play returns to
    // the menu. The song plays on only while it is playing; a pause lets the
    // output play `drain` seconds more (what it had queued). Pause is pressed
    // at the frames in `toggles`; while paused, `mash` presses lane keys.
    Run PlayThrough(const std::vector<PlannedPress>& plan, const std::vector<int>& toggles = {}, double drain = 0.0,
             bool mash = false) {
        Run run;
        RetryChart();  // starts the chart as the list does
        EXPECT_EQ(GetOverlayMode(), Play);
        double audio = 0.0;
        size_t next = 0, toggle = 0;
        int counting = 0;
        for (; GetOverlayMode() == Play && run.frames < 64 * 60; ++run.frames) {
            counter_ += StepTicks;
            FakePlatform::SetCounter(counter_);
            if (toggle < toggles.size() && toggles[toggle] == run.frames) {
                ++toggle;
                const bool playing = FakeAudio::IsSongPlaying();
                Beatmap::TogglePause();
                if (playing) audio += drain;
                counting = 0;
            }
            LaneMask keys = 0;
            const bool paused = Beatmap::GetPauseState() == PauseState::Paused;
            const bool resumesNext = toggle < toggles.size() && toggles[toggle] == run.frames + 1;
            if (paused) keys = mash && !resumesNext && run.frames % 2 ? Bit(Left) | Bit(Down) : 0;
            else if (next < plan.size() && ComingSongTime(audio) >= plan[next].time) keys = plan[next++].lanes;
            FakeAudio::SetSongPosition(audio);
            HoldLanes(keys);
            Beatmap::UpdateInput();
            Beatmap::Update();
            if (Beatmap::GetPauseState() == PauseState::CountingIn) {
                ++counting;
            } else if (counting > 0) {
                run.countIns.push_back(counting);
                counting = 0;
            }
            if (FakeAudio::IsSongPlaying()) audio += Step;
        }
        run.hits = Beatmap::GetPlayHits();
        run.result = Beatmap::GetPlayResult();
        return run;
    }

    static void WriteBest(int32_t bestScore) {
        std::filesystem::create_directories("PulsewickAssets/scores");
        WriteFile("PulsewickAssets/scores/paused.json",
                  "{\"bestScore\": " + std::to_string(bestScore) + ", \"plays\": 4}");
    }
};

// ---- results figures ----

struct ResultCase {
    const char* name;
    int32_t storedBest;  // -1: no score file
    bool autoplayOn, autoplayOffAgain;  // autoplay switched on at 2.2 s, and off again at 2.3 s
    int perfect, good, bad, miss;
    double meanMs, spreadMs;
    bool newBest, autoplay;
};

// The mixed plan's hits (the Misses say nothing of timing): 0, +62.5 (Good
// chord), -93.75 (Bad), -15.625, +78.125 (Good), 0, +15.625 ms.
const double MixedOffsets[] = {0.0, 0.0625, -0.09375, -0.015625, 0.078125, 0.0, 0.015625};

double Mean(const double* v, int n) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += v[i];
    return s / n;
}
double Spread(const double* v, int n) {
    const double m = Mean(v, n);
    double s = 0;
    for (int i = 0; i < n; ++i) s += (v[i] - m) * (v[i] - m);
    return std::sqrt(s / n);
}

TEST_F(PlayResultsTest, ResultsOfAScriptedPlay) {
    const double mixedMean = Mean(MixedOffsets, 7) * 1000, mixedSpread = Spread(MixedOffsets, 7) * 1000;
    ASSERT_NEAR(mixedMean, 6.696, 1e-3);
    ASSERT_NEAR(mixedSpread, 52.062, 1e-3);
    // Under autoplay from 2.2 s the notes at 2.5 s and after are hit on time.
    const double autoOffsets[] = {0.0, 0.0625, -0.09375, 0.0, 0.0, 0.0, 0.0};
    const ResultCase cases[] = {
        {"first play, no score file", -1, false, false, 4, 2, 1, 2, mixedMean, mixedSpread, true, false},
        {"below the stored best", 1000000, false, false, 4, 2, 1, 2, mixedMean, mixedSpread, false, false},
        {"above the stored best", 100, false, false, 4, 2, 1, 2, mixedMean, mixedSpread, true, false},
        {"autoplay on for a moment", -1, true, true, 4, 2, 1, 2, mixedMean, mixedSpread, true, true},
        {"autoplay to the end", -1, true, false, 5, 1, 1, 2, Mean(autoOffsets, 7) * 1000,
         Spread(autoOffsets, 7) * 1000, true, true},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all("PulsewickAssets");
        if (c.storedBest >= 0) WriteBest(c.storedBest);
        if (Beatmap::IsAutoplay()) Beatmap::ToggleAutoplay();

        RetryChart();
        double audio = 0.0;
        size_t next = 0;
        int frame = 0;
        std::vector<PlannedPress> plan = MixedPlan;
        for (; GetOverlayMode() == Play && frame < 64 * 20; ++frame, audio += Step) {
            counter_ += StepTicks;
            FakePlatform::SetCounter(counter_);
            if (c.autoplayOn && audio == 2.203125) Beatmap::ToggleAutoplay();
            if (c.autoplayOffAgain && audio == 2.3125) Beatmap::ToggleAutoplay();
            LaneMask keys = 0;
            if (next < plan.size() && audio >= plan[next].time) keys = plan[next++].lanes;
            FakeAudio::SetSongPosition(audio);
            HoldLanes(keys);
            Beatmap::UpdateInput();
            Beatmap::Update();
        }
        ASSERT_EQ(GetOverlayMode(), Menu) << "the chart ended";
        ASSERT_TRUE(Beatmap::TakeChartEnd());
        EXPECT_FALSE(Beatmap::TakeChartEnd()) << "taken once";

        Results::Open();
        const PlayResult& r = Results::Shown();
        EXPECT_EQ(r.perfect, c.perfect);
        EXPECT_EQ(r.good, c.good);
        EXPECT_EQ(r.bad, c.bad);
        EXPECT_EQ(r.miss, c.miss);
        EXPECT_NEAR(r.meanErrorMs, c.meanMs, 1e-3);
        EXPECT_NEAR(r.spreadMs, c.spreadMs, 1e-3);
        EXPECT_EQ(r.newBest, c.newBest);
        EXPECT_EQ(r.autoplay, c.autoplay);
        EXPECT_EQ(r.score, Beatmap::GetScore());
        const ScoreRecord stored = ReadScore("paused");
        EXPECT_EQ(stored.lastScore, r.score) << "the score file holds the same play";
        EXPECT_EQ(stored.lastCombo, r.maxCombo);
        EXPECT_DOUBLE_EQ(stored.lastAccuracy, r.accuracy);
        Results::Close();
    }
    if (Beatmap::IsAutoplay()) Beatmap::ToggleAutoplay();
}

TEST_F(PlayResultsTest, HistogramBinsHitErrorsAcrossTheBadWindowAndLeavesMissesOut) {
    const std::vector<HitError> hits = {{-0.12, Bad}, {-0.119, Bad}, {-0.001, Perfect}, {0.0, Perfect},
                                        {0.001, Perfect}, {0.05, Good},  {0.12, Bad},     {0.5, Bad},
                                        {0.0, Miss},     {-0.3, Bad}};
    const std::vector<int> bins = Results::Histogram(hits, 0.12, 5);  // steps of 48 ms from -120
    EXPECT_EQ(bins, (std::vector<int>{3, 0, 3, 1, 2}));
    EXPECT_EQ(Results::Histogram(hits, 0.0, 5), (std::vector<int>(5, 0))) << "no window, no bins filled";
}

// ---- retry ----

TEST_F(PlayResultsTest, RetryStartsAgainFromTheStartAndRecordsNothingOfThePlayLeft) {
    RetryChart();
    double audio = 0.0;
    size_t next = 0;
    for (int frame = 0; audio < 2.1; ++frame, audio += Step) {
        counter_ += StepTicks;
        FakePlatform::SetCounter(counter_);
        LaneMask keys = 0;
        if (next < PerfectPlan.size() && audio >= PerfectPlan[next].time) keys = PerfectPlan[next++].lanes;
        FakeAudio::SetSongPosition(audio);
        HoldLanes(keys);
        Beatmap::UpdateInput();
        Beatmap::Update();
    }
    ASSERT_EQ(Beatmap::GetNoteIndex(), 5u);
    Beatmap::TogglePause();  // a retry from a paused play as well
    HoldLanes(0);
    Beatmap::UpdateInput();

    RetryChart();
    EXPECT_EQ(GetOverlayMode(), Play);
    EXPECT_EQ(FakeAudio::LoadCalls(), 2) << "the song starts again";
    EXPECT_TRUE(FakeAudio::IsSongPlaying());
    EXPECT_EQ(Beatmap::GetPauseState(), PauseState::Running);
    EXPECT_EQ(Beatmap::GetNoteIndex(), 0u);
    EXPECT_EQ(Beatmap::GetScore(), 0);
    EXPECT_TRUE(Beatmap::GetPlayHits().empty());
    EXPECT_FALSE(std::filesystem::exists("PulsewickAssets/scores/paused.json")) << "nothing recorded";

    const Run run = PlayThrough(PerfectPlan);
    EXPECT_EQ(run.result.perfect, NoteCount);
    const ScoreRecord stored = ReadScore("paused");
    EXPECT_EQ(stored.plays, 1) << "only the play that ended";
    EXPECT_EQ(stored.lastScore, run.result.score);
    EXPECT_EQ(stored.bestCombo, NoteCount);

    // A chart that no longer reads: back to the list, its song stopped, nothing recorded.
    ASSERT_TRUE(Beatmap::TakeChartEnd());
    RetryChart();
    std::filesystem::remove("paused.json");
    RetryChart();
    EXPECT_EQ(GetOverlayMode(), Menu);
    EXPECT_FALSE(FakeAudio::IsSongPlaying());
    EXPECT_EQ(ReadScore("paused").plays, 1);
    EXPECT_FALSE(Beatmap::TakeChartEnd());
}

// ---- pause ----

struct PauseCase {
    const char* name;
    std::vector<int> toggles;  // frames at which Pause is pressed
    double drain;              // seconds the output plays on after the song stops
    bool mash;                 // lane keys pressed while paused
};

// Every note's judgement, with its distance from the note, and the play's
// figures are those of the same presses without a pause; each count-in
// lasts one second, through which song time runs up to where the song stopped.
TEST_F(PlayResultsTest, PauseAndResumeKeepEveryJudgementExactCountInIncluded) {
    const Run reference = PlayThrough(MixedPlan);
    ASSERT_EQ(reference.result.perfect + reference.result.good + reference.result.bad + reference.result.miss,
              NoteCount);
    const PauseCase cases[] = {
        {"before the first note", {20, 20 + 64 * 3}, 0.0, false},
        {"inside a note's window; its press in the count-in", {89, 89 + 100}, 0.125, false},
        {"in the frame of a chord's press, keys pressed while paused", {84, 84 + 200}, 0.25, true},
        {"paused again during the count-in", {150, 250, 250 + 30, 250 + 30 + 64 * 2}, 0.0625, true},
        {"a note's window closing during the count-in", {108, 160}, 0.1875, false},
        {"after the last note, in the end countdown", {64 * 4, 64 * 14}, 0.125, false},
    };
    for (const PauseCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all("PulsewickAssets");
        const Run run = PlayThrough(MixedPlan, c.toggles, c.drain, c.mash);
        ASSERT_EQ(GetOverlayMode(), Menu) << "the chart ended";
        ASSERT_EQ(run.hits.size(), reference.hits.size());
        for (size_t i = 0; i < run.hits.size(); ++i) {
            EXPECT_EQ(run.hits[i].judgement, reference.hits[i].judgement) << "press " << i;
            EXPECT_EQ(run.hits[i].offset, reference.hits[i].offset) << "press " << i;
        }
        EXPECT_EQ(run.result.score, reference.result.score);
        EXPECT_EQ(run.result.maxCombo, reference.result.maxCombo);
        EXPECT_EQ(run.result.miss, reference.result.miss);
        EXPECT_EQ(run.result.meanErrorMs, reference.result.meanErrorMs);
        EXPECT_EQ(run.result.spreadMs, reference.result.spreadMs);
        EXPECT_EQ(run.countIns, std::vector<int>(1, 64)) << "one count-in of one second that ran to its end";
        // Paused frames are no play: the chart ends as much later as it stood still.
        EXPECT_GT(run.frames, reference.frames);
        EXPECT_EQ(ReadScore("paused").plays, 1);
    }
}

TEST_F(PlayResultsTest, PausedPlayStandsStillAndItsCountInStartsASecondBack) {
    RetryChart();
    for (int frame = 0; frame < 64; ++frame) Frame(frame * Step);
    Beatmap::TogglePause();
    EXPECT_FALSE(FakeAudio::IsSongPlaying()) << "the song stops";
    const float before = Beatmap::GetSongTime();
    const float delta = Beatmap::GetDeltaTime();
    for (int frame = 0; frame < 64 * 10; ++frame) Frame(1.5, frame % 2 ? Bit(Left) : 0);  // ten seconds
    EXPECT_EQ(Beatmap::GetSongTime(), before);
    EXPECT_EQ(Beatmap::GetDeltaTime(), delta);
    EXPECT_EQ(Beatmap::GetNoteIndex(), 0u) << "nothing judged, no note passed";
    EXPECT_EQ(GetOverlayMode(), Play);
    Beatmap::TogglePause();
    Frame(1.5);
    EXPECT_EQ(Beatmap::GetPauseState(), PauseState::CountingIn);
    // A second before where the song stopped, and one frame (1/16 s) on.
    EXPECT_FLOAT_EQ(Beatmap::GetSongTime(), 0.5625f);
    EXPECT_EQ(Beatmap::GetDeltaTime(), 0.0f) << "the pause is no play time";
    EXPECT_NEAR(Beatmap::GetCountInLeft(), 0.9375, 1e-9);
}

}  // namespace
}  // namespace gameplay_test
