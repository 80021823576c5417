// Presses judged at their own moment (precise input), the player's offset, and
// what each judged press leaves behind: the meter's history and a debugger line.
#include <cstdint>
#include <string>
#include <vector>

#include "gameplay/chart_state.h"
#include "gameplay_fixture.h"
#include "scores/score_store.h"

namespace gameplay_test {
namespace {

constexpr double P = 1.0 / 32, G = 1.0 / 16, B = 3.0 / 32;  // windows exact in binary

class TimedInputTest : public GameplayTest {
protected:
    void SetUp() override {
        GameplayTest::SetUp();
        StartSong();
        SetSelectedStem("chart");
        SetOverlayMode(Play);
        Beatmap::SetJudgeWindows(P, G, B);
    }

    // A frame whose song position stands at `position` after `wall` seconds of
    // the performance counter (the device need not keep wall-clock time).
    void FrameAt(double position, double wall = 0.0625) {
        Frame(position, 0, static_cast<float>(wall));
        previous_ = counter_;
    }

    // A lane key pressed (and let go) at `share` of the way from the last frame
    // to the next one, `wall` seconds long: no frame sees the key down.
    void PressBetween(Lane lane, double share, double wall = 0.0625) {
        FakePlatform::QueueKeyPress(LaneKey[lane], previous_ + static_cast<uint64_t>(share * wall * 1000000.0));
    }

    std::vector<std::string> JudgementLines() const {
        std::vector<std::string> lines;
        for (const std::string& line : FakePlatform::DebugLog())
            if (line.find(" ms") != std::string::npos) lines.push_back(line);
        return lines;
    }

    uint64_t previous_ = 0;
};

TEST_F(TimedInputTest, APressBetweenFramesIsJudgedAtItsOwnMomentOnTheSongClock) {
    // One slow frame: the song moves from 9.9 to 10.1 while 0.25 s pass on the
    // counter (a device playing at 0.8x). The press takes its share of the song's step.
    struct Case {
        double share;
        Judgement judgement;
        double offset;  // of the press from the note, in song time
        const char* line;
    };
    const Case cases[] = {
        {0.5, Perfect, 0.0, "Perfect +0.0 ms"},
        {0.625, Perfect, 0.025, "Perfect +25.0 ms"},
        {0.25, Good, -0.05, "Good -50.0 ms"},
        {0.875, Bad, 0.075, "Bad +75.0 ms"},
        // Too early: the press is free, and the frame passes the note's window.
        {0.0, Miss, -0.1, nullptr},
    };
    UseSettings("[Timing]\nPreciseInput=1\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.share);
        Beatmap::Reset();
        Beatmap::SetJudgeWindows(P, G, B);
        FakePlatform::ClearDebugLog();
        Beatmap::AddNote(10.0, Bit(Up));
        Beatmap::AddNote(20.0, Bit(Up));
        FrameAt(9.9);
        PressBetween(Up, c.share, 0.25);
        FrameAt(10.1, 0.25);
        EXPECT_EQ(Beatmap::GetLastJudgement(), c.judgement);
        const std::vector<HitError>& hits = Beatmap::GetRecentHits();
        ASSERT_EQ(hits.size(), c.line ? 1u : 0u);
        if (!c.line) continue;
        EXPECT_NEAR(hits[0].offset, c.offset, 1e-9);
        EXPECT_EQ(hits[0].judgement, c.judgement);
        EXPECT_EQ(JudgementLines(), std::vector<std::string>{c.line});
    }
}

TEST_F(TimedInputTest, TwoPressesOfOneLaneBetweenTwoFramesAreTwoJudgements) {
    UseSettings("[Timing]\nPreciseInput=1\n");
    Beatmap::AddNote(10.0, Bit(Left));
    Beatmap::AddNote(10.05, Bit(Left));
    Beatmap::AddNote(20.0, Bit(Left));
    FakePlatform::QueueKeyPress(LaneKey[Left], 1);  // before the chart: dropped by the reset
    Beatmap::Reset();
    Beatmap::SetJudgeWindows(P, G, B);
    Beatmap::AddNote(10.0, Bit(Left));
    Beatmap::AddNote(10.05, Bit(Left));
    Beatmap::AddNote(20.0, Bit(Left));
    FrameAt(9.9);
    PressBetween(Left, 0.5, 0.2);   // 10.0
    PressBetween(Left, 0.75, 0.2);  // 10.05
    FrameAt(10.1, 0.2);
    EXPECT_EQ(Beatmap::GetNoteIndex(), 2u);
    EXPECT_EQ(Beatmap::GetCombo(), 2);
    EXPECT_EQ(Beatmap::State::perfectCount, 2);
    EXPECT_EQ(JudgementLines(), (std::vector<std::string>{"Perfect +0.0 ms", "Perfect +0.0 ms"}));
}

TEST_F(TimedInputTest, APressAcrossASongThatStartedAgainGoesBackByTheWallClock) {
    // A looping track (the calibration's) ends at 2.0 and starts again: the
    // step from 1.9375 to 0.0625 is no step of the song, so a press in it is
    // placed by the counter, 0.0625 s of wall time before the frame.
    UseSettings("[Timing]\nPreciseInput=1\n");
    FrameAt(1.9375);
    counter_ += 125000;
    FakePlatform::SetCounter(counter_);
    PressBetween(Down, 0.5, 0.125);
    ASSERT_TRUE(Beatmap::SampleTimedPresses(0.0625));
    ASSERT_EQ(Beatmap::GetTimedPresses().size(), 1u);
    EXPECT_EQ(Beatmap::GetTimedPresses()[0].lanes, Bit(Down));
    EXPECT_NEAR(Beatmap::GetTimedPresses()[0].position, 0.0, 1e-9);
}

TEST_F(TimedInputTest, ChordKeysPressedTogetherCountWhicheverFramesSawThem) {
    struct Case {
        const char* name;
        double secondKeyAfter;  // seconds after the first key (at the note's time)
        Judgement judgement;
    };
    const Case cases[] = {
        {"same moment", 0.0, Perfect},
        {"second key in the next frame", 0.02, Perfect},
        {"second key too late for the chord", 0.04, Miss},
    };
    UseSettings("[Timing]\nPreciseInput=1\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Beatmap::Reset();
        Beatmap::SetJudgeWindows(P, G, B);
        Beatmap::AddNote(10.0, Bit(Left) | Bit(Right));
        Beatmap::AddNote(20.0, Bit(Up));
        // Frames every 1/64 s of song and counter alike; the first key at 10.0.
        const double step = 1.0 / 64;
        double position = 10.0 - 2 * step;
        FrameAt(position, step);
        FrameAt(position += step, step);
        PressBetween(Left, 1.0, step);
        bool second = false;
        for (int i = 0; i < 12; ++i) {
            const double next = position + step;
            const double secondAt = 10.0 + c.secondKeyAfter;
            if (!second && secondAt <= next) {
                PressBetween(Right, (secondAt - position) / step, step);
                second = true;
            }
            FrameAt(position = next, step);
        }
        EXPECT_EQ(Beatmap::GetLastJudgement(), c.judgement);
        EXPECT_EQ(Beatmap::GetNoteIndex(), 1u);
        ASSERT_EQ(Beatmap::GetRecentHits().size(), 1u);
        EXPECT_NEAR(Beatmap::GetRecentHits()[0].offset, 0.0, 1e-9);  // at the chord's first key
    }
}

// Windows removes a low-level hook that once missed its timeout, without a
// word. Polling shows it: the hook is set again, polled keys judge until it
// delivers, and no press counts twice on the way back.
TEST_F(TimedInputTest, AHookThatStopsDeliveringIsSetAgainAndPolledKeysServeMeanwhile) {
    UseSettings("[Timing]\nPreciseInput=1\n");
    for (double t : {10.0, 11.0, 12.0, 13.0, 14.0, 20.0}) Beatmap::AddNote(t, Bit(Up));
    const double half = 1.0 / 32;  // of a 1/16-s frame
    // A tap halfway between two frames: the hook stamps it, polling sees it
    // down in the next frame. Taps are a second apart on the counter too.
    auto tap = [&](double at) {
        counter_ += 1000000 - 3 * 62500;
        FrameAt(at - half);
        PressBetween(Up, 0.5);
        Press(at + half, Bit(Up));
        previous_ = counter_;
    };
    auto lines = [] {
        std::vector<std::string> hook;
        for (const std::string& line : FakePlatform::DebugLog())
            if (line.find("keyboard hook") != std::string::npos) hook.push_back(line);
        return hook;
    };

    tap(10.0);  // stamped: judged at its own moment
    EXPECT_EQ(Beatmap::GetRecentHits().back().offset, 0.0);
    EXPECT_EQ(FakePlatform::KeySamplerRenewals(), 0);

    FakePlatform::SetKeySamplerDelivers(false);  // the system removed the hook
    tap(11.0);  // polled: judged at its frame's time
    EXPECT_EQ(FakePlatform::KeySamplerRenewals(), 1);
    EXPECT_NEAR(Beatmap::GetRecentHits().back().offset, half, 1e-9);

    FakePlatform::SetKeySamplerDelivers(false);  // set again, and still silent: polling goes on
    tap(12.0);
    EXPECT_NEAR(Beatmap::GetRecentHits().back().offset, half, 1e-9);
    EXPECT_EQ(FakePlatform::KeySamplerRenewals(), 1);

    // The hook answers again, late, with the press that polling judged at 12: not judged twice.
    FakePlatform::SetKeySamplerDelivers(true);
    FakePlatform::QueueKeyPress(LaneKey[Up], previous_ - 31250);
    FrameAt(12.5);
    EXPECT_EQ(Beatmap::GetNoteIndex(), 3u);

    tap(13.0);  // stamped again
    EXPECT_EQ(Beatmap::GetRecentHits().back().offset, 0.0);
    tap(14.0);
    EXPECT_EQ(Beatmap::GetRecentHits().back().offset, 0.0);
    EXPECT_EQ(Beatmap::GetNoteIndex(), 5u);
    EXPECT_EQ(Beatmap::State::perfectCount, 5);
    EXPECT_EQ(Beatmap::State::judgedCount, 5);
    EXPECT_EQ(FakePlatform::KeySamplerRenewals(), 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "Pulsewick: the keyboard hook missed a lane press: set again; polled keys serve until it "
                           "delivers",
                           "Pulsewick: the keyboard hook delivers again: presses are stamped again"}));
}

TEST_F(TimedInputTest, WithoutStampedPressesTheFramesKeysCount) {
    struct Case {
        const char* name;
        const char* ini;
        bool samplerAvailable;
    };
    const Case cases[] = {
        {"setting off", "", true},
        {"no sampler", "[Timing]\nPreciseInput=1\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform::SetKeySamplerAvailable(c.samplerAvailable);
        UseSettings(c.ini);
        Beatmap::Reset();
        Beatmap::SetJudgeWindows(P, G, B);
        Beatmap::AddNote(10.0, Bit(Up));
        Beatmap::AddNote(20.0, Bit(Up));
        FrameAt(9.9);
        FakePlatform::QueueKeyPress(LaneKey[Up], previous_ + 10000);  // kept only by a running sampler
        Press(10.05, Bit(Up));  // the frame's own key, at the frame's time
        EXPECT_EQ(Beatmap::GetLastJudgement(), Good);
        ASSERT_EQ(Beatmap::GetRecentHits().size(), 1u);
        EXPECT_NEAR(Beatmap::GetRecentHits()[0].offset, 0.05, 1e-6);
    }
}

TEST_F(TimedInputTest, PlayerOffsetShiftsJudgingAndDrawingBySongTime) {
    struct Case {
        const char* ini;
        double press;  // song position of a polled press
        Judgement judgement;
    };
    // Chart offset 0; note at 10.0. An offset of -0.0625 is a player who hears
    // the song 62.5 ms late and presses that much after the note.
    const Case cases[] = {
        {"", 10.0625, Good},
        {"[Timing]\nPlayerOffset=-0.0625\n", 10.0625, Perfect},
        {"[Timing]\nPlayerOffset=-0.0625\n", 10.0, Good},
        {"[Timing]\nPlayerOffset=0.09375\n", 9.90625, Perfect},
        {"[Timing]\nPlayerOffset=0.09375\n", 10.0, Bad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ini) + " at " + std::to_string(c.press));
        UseSettings(c.ini);
        Beatmap::Reset();
        Beatmap::SetJudgeWindows(P, G, B);
        Beatmap::SetBpm(60.0);
        Beatmap::AddNote(10.0, Bit(Up));
        Beatmap::AddNote(20.0, Bit(Up));
        Frame(c.press - 0.0625);
        Press(c.press, Bit(Up));
        EXPECT_EQ(Beatmap::GetLastJudgement(), c.judgement);
        const double shifted = c.press + GetSettings().PlayerOffset;
        EXPECT_FLOAT_EQ(Beatmap::GetSongTime(), static_cast<float>(shifted));
        EXPECT_NEAR(Beatmap::GetCurrentBeat(), static_cast<float>(shifted), 1e-5);  // 60 BPM: beat = seconds
    }
}

TEST_F(TimedInputTest, TheMeterKeepsTheLatestTwentyJudgedPressesOldestFirst) {
    for (int i = 0; i < 25; ++i) Beatmap::AddNote(10.0 + i, Bit(Down));
    Beatmap::AddNote(100.0, Bit(Down));
    for (int i = 0; i < 25; ++i) {
        Frame(9.5 + i);
        Press(10.0 + i + (i % 2 ? 0.0625 : -0.015625), Bit(Down));  // Good late, Perfect early
    }
    const std::vector<HitError>& hits = Beatmap::GetRecentHits();
    ASSERT_EQ(hits.size(), RecentHitCount);
    for (size_t k = 0; k < hits.size(); ++k) {
        const int i = static_cast<int>(k) + 5;
        EXPECT_EQ(hits[k].judgement, i % 2 ? Good : Perfect) << k;
        EXPECT_NEAR(hits[k].offset, i % 2 ? 0.0625 : -0.015625, 1e-6) << k;
    }
    // A note missed by not pressing is no press: nothing on the meter.
    Frame(200.0);
    EXPECT_EQ(Beatmap::GetRecentHits().size(), RecentHitCount);
    EXPECT_NEAR(Beatmap::GetRecentHits().back().offset, -0.015625, 1e-6);
    Beatmap::Reset();
    EXPECT_TRUE(Beatmap::GetRecentHits().empty());
}

}  // namespace
}  // namespace gameplay_test
