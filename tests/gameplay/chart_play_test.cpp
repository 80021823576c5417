// Judging, score, combo, multiplier, accuracy and the end of a chart.
#include <cmath>
#include <string>
#include <vector>

#include "gameplay/chart_state.h"
#include "gameplay_fixture.h"
#include "scores/score_store.h"

namespace gameplay_test {
namespace {

// Drives charts through frames on a fake song clock and checks what presses and missed notes do to
// judgement, score, combo and the saved record. A test adds notes, moves time with Frame or Press,
// then reads the Beatmap getters, Beatmap::State or the score record. The chart state is global,
// so tests that run several charts call Beatmap::Reset between them. PlayOut carries a finished
// chart through its closing countdown, which switches the overlay from Play to Menu and leaves a
// record to read.
class ChartPlayTest : public GameplayTest {
protected:
    void SetUp() override {
        // The base set-up has to come first: it sets the overlay mode to Off and disables the
        // dance, which would undo the lines below.
        GameplayTest::SetUp();
        StartSong();
        SetSelectedStem("chart");
        SetOverlayMode(Play);
        Dance::SetEnabled(true);
    }

    // Frames of 1/16 s with the song standing at `songPosition` until the chart ends.
    int PlayOut(double songPosition) {
        int frames = 0;
        // The cap of 1000 frames, 62.5 s of play, keeps a chart that does not end from hanging the
        // run; callers then check for Menu.
        while (GetOverlayMode() == Play && frames < 1000) {
            Frame(songPosition);
            ++frames;
        }
        return frames;
    }
};

TEST_F(ChartPlayTest, PressDistanceDecidesTheJudgement) {
    struct Case {
        double pressAt;  // seconds from the note
        Judgement judgement;
        int32_t score;
        // Rows that list no windows get the same ones as the fixture sets.
        double perfect = 0.08, good = 0.1, bad = 0.14;
    };
    // Windows and distances exact in binary: a press on a window's edge belongs to
    // that window, and the frame at exactly note + Bad still takes a press.
    constexpr double P = 0.125, G = 0.25, B = 0.375;
    const Case cases[] = {
        {-0.07, Perfect, 300}, {0.0, Perfect, 300}, {0.07, Perfect, 300},  {-0.09, Good, 150},
        {0.09, Good, 150},     {-0.12, Bad, 50},    {0.13, Bad, 50},       {-0.15, None, 0},
        {-P, Perfect, 300, P, G, B}, {P, Perfect, 300, P, G, B}, {-G, Good, 150, P, G, B},
        {G, Good, 150, P, G, B},     {-B, Bad, 50, P, G, B},     {B, Bad, 50, P, G, B},
        {-B - 1.0 / 64, None, 0, P, G, B},
    };
    size_t sounds = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pressAt);
        Beatmap::Reset();
        Beatmap::SetJudgeWindows(c.perfect, c.good, c.bad);
        Beatmap::AddNote(10.0, Bit(Up));
        // A second note far away keeps the chart from running out once the first is judged.
        Beatmap::AddNote(20.0, Bit(Up));
        // One default frame before the press, with no lane down. Even for the latest presses it
        // falls inside the Bad window, so the note cannot be missed beforehand: 0.13 gives
        // 10.0675, and B gives 10.3125.
        Frame(10.0 + c.pressAt - 0.0625);
        Press(10.0 + c.pressAt, Bit(Up));
        EXPECT_EQ(Beatmap::GetLastJudgement(), c.judgement);
        EXPECT_EQ(Beatmap::GetScore(), c.score);
        EXPECT_EQ(Beatmap::IsNoteJudged(0), c.judgement != None);
        // A press earlier than the Bad window is ignored instead of spending the note: at -0.15
        // the cursor stays on note 0 and the score stays 0.
        EXPECT_EQ(Beatmap::GetNoteIndex(), c.judgement != None ? 1u : 0u);
        if (c.judgement != None) ++sounds;
    }
    // The fake keeps its list across Beatmap::Reset, so the count covers the whole table: 15 cases
    // less the two that end in None give 13 sounds.
    EXPECT_EQ(FakeAudio::Effects().size(), sounds);  // one hit sound per Perfect, Good or Bad
    EXPECT_EQ(FakeAudio::Effects()[0].path, "PulsewickAssets/PWsoft.mp3");
    EXPECT_EQ(FakeAudio::Effects()[0].volume, 0.2f);
}

TEST_F(ChartPlayTest, UnpressedNoteCanBeHitUntilItsBadWindowHasPassedThenMisses) {
    Beatmap::AddNote(10.0, Bit(Left));
    Beatmap::AddNote(10.05, Bit(Right));
    Beatmap::AddNote(30.0, Bit(Right));
    // 0.13 s after the first note is still inside its Bad window of 0.14, so the cursor must not
    // move yet.
    Frame(10.13);
    EXPECT_EQ(Beatmap::GetNoteIndex(), 0u);
    EXPECT_EQ(Beatmap::GetLastJudgement(), None);
    // The notes are now 0.2 and 0.15 s past, both beyond 0.14. One update has to step over all
    // expired notes, not one per frame, and stop at the note at 30.0.
    Frame(10.2);  // both of the first two pass in one frame
    EXPECT_EQ(Beatmap::GetNoteIndex(), 2u);
    EXPECT_EQ(Beatmap::GetLastJudgement(), Miss);
    EXPECT_TRUE(Beatmap::IsNoteJudged(1));
    EXPECT_EQ(Beatmap::State::judgedCount, 2);
    EXPECT_TRUE(FakeAudio::Effects().empty());
}

TEST_F(ChartPlayTest, MultiplierRisesEveryTenInARow) {
    // Notes a second apart leave no chance for one to expire while another is being pressed.
    for (int i = 0; i < 21; ++i) Beatmap::AddNote(1.0 + i, Bit(Left));
    std::vector<int32_t> gains;
    for (int i = 0; i < 21; ++i) {
        const int32_t before = Beatmap::GetScore();
        Press(1.0 + i, Bit(Left));
        gains.push_back(Beatmap::GetScore() - before);
    }
    // The combo is raised before the multiplier is worked out, so the tenth hit already pays
    // double. Hits 1 to 9 give 300, hits 10 to 19 give 600, and hits 20 and 21 give 900.
    std::vector<int32_t> expected(9, 300);
    expected.insert(expected.end(), 10, 600);
    expected.insert(expected.end(), 2, 900);
    EXPECT_EQ(gains, expected);
    EXPECT_EQ(Beatmap::GetCombo(), 21);
}

TEST_F(ChartPlayTest, MultiplierStopsAtTwenty) {
    // A multiplier of 20 is reached at combo 190. Without the cap, combo 200 would give 21 and a
    // last gain of 6300 instead of 6000.
    const int notes = 200;
    for (int i = 0; i < notes; ++i) Beatmap::AddNote(1.0 + i, Bit(Down));
    int32_t lastGain = 0;
    for (int i = 0; i < notes; ++i) {
        const int32_t before = Beatmap::GetScore();
        Press(1.0 + i, Bit(Down));
        lastGain = Beatmap::GetScore() - before;
    }
    EXPECT_EQ(Beatmap::State::multiplier, 20);
    EXPECT_EQ(lastGain, 300 * 20);
}

TEST_F(ChartPlayTest, ScoreStopsAtTheLargest32BitValueInPlayAndInTheFile) {
    for (int i = 0; i < 3; ++i) Beatmap::AddNote(1.0 + i, Bit(Down));
    Beatmap::State::score = 2147483647 - 6500;  // as after some 358 thousand Perfects at x20
    // A combo this long puts the multiplier at its cap of 20, so each Perfect below is worth 6000.
    Beatmap::State::combo = 300;
    Press(1.0, Bit(Down));
    EXPECT_EQ(Beatmap::GetScore(), 2147483647 - 500);
    // Only 500 is left below the limit and the gain is 6000. The sum has to be clamped, since a
    // wrapped 32-bit score would turn negative.
    Press(2.0, Bit(Down));
    EXPECT_EQ(Beatmap::GetScore(), 2147483647);
    Press(3.0, Bit(Down));
    EXPECT_EQ(Beatmap::GetScore(), 2147483647);
    // The three notes are judged, so this just runs down the closing countdown until the record is
    // written.
    PlayOut(100.0);
    ASSERT_EQ(GetOverlayMode(), Menu);
    const ScoreRecord record = ReadScore("chart");
    EXPECT_EQ(record.bestScore, 2147483647);
    EXPECT_EQ(record.lastScore, 2147483647);
}

TEST_F(ChartPlayTest, BadAndMissBreakTheComboGoodKeepsIt) {
    const double at[] = {1, 2, 3, 4, 5, 6, 7};
    for (double t : at) Beatmap::AddNote(t, Bit(Left));
    struct Step {
        double offset;
        LaneMask lanes;
        int32_t gain;
        int32_t combo;
    };
    // The wrong lane in the sixth step is a Miss at once, with no wait for the window to pass. A
    // Bad still pays its 50 points although it resets the combo to 0, while a Good takes the combo
    // from 1 to 2.
    const Step steps[] = {
        {0.0, Bit(Left), 300, 1},  {0.0, Bit(Left), 300, 2},  {0.12, Bit(Left), 50, 0}, {0.0, Bit(Left), 300, 1},
        {0.09, Bit(Left), 150, 2}, {0.0, Bit(Right), 0, 0},   {0.0, Bit(Left), 300, 1},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const int32_t before = Beatmap::GetScore();
        Press(at[i] + steps[i].offset, steps[i].lanes);
        EXPECT_EQ(Beatmap::GetScore() - before, steps[i].gain);
        EXPECT_EQ(Beatmap::GetCombo(), steps[i].combo);
    }
    EXPECT_EQ(Beatmap::State::multiplier, 1);
}

TEST_F(ChartPlayTest, ChordsNeedEveryLaneInOneFrame) {
    struct Case {
        const char* name;
        LaneMask note;
        LaneMask press;
        Judgement judgement;
    };
    // A note is hit when the pressed lanes include all of its own, so extra lanes do no harm. An
    // empty note asks for nothing and accepts any press. Bit 6 has no key to set it, so that note
    // cannot be hit even with four lanes down.
    const Case cases[] = {
        {"one lane of two", Bit(Left) | Bit(Right), Bit(Left), Miss},
        {"both", Bit(Left) | Bit(Right), Bit(Left) | Bit(Right), Perfect},
        {"both and more", Bit(Left) | Bit(Right), Bit(Left) | Bit(Right) | Bit(Up), Perfect},
        {"wrong lane", Bit(Down), Bit(Up), Miss},
        {"empty note, any press", 0, Bit(QuickSpin), Perfect},
        {"lane without a key", 1 << 6, Bit(Left) | Bit(Right) | Bit(Up) | Bit(Down), Miss},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Beatmap::Reset();
        Beatmap::AddNote(5.0, c.note);
        // This note is also within reach of the press at 5.0. In the case with the extra Up it
        // would be hit too if one press could judge two notes.
        Beatmap::AddNote(5.05, Bit(Up));
        Frame(4.9);
        // Sounds add up over the cases, so each case is compared with the count just before its
        // own press.
        const size_t sounds = FakeAudio::Effects().size();
        Press(5.0, c.press);
        EXPECT_EQ(Beatmap::GetLastJudgement(), c.judgement);
        EXPECT_EQ(Beatmap::GetNoteIndex(), 1u);  // moves on to the next note either way
        EXPECT_EQ(FakeAudio::Effects().size(), sounds + (c.judgement == Miss ? 0 : 1));
    }
}

TEST_F(ChartPlayTest, APressJudgesOnlyTheNoteAtTheCursor) {
    Beatmap::AddNote(10.0, Bit(Left));
    Beatmap::AddNote(10.05, Bit(Left));
    Beatmap::AddNote(10.2, Bit(Right));
    Frame(9.95);
    // Held Left over several frames: one press, one note.
    Frame(10.02, Bit(Left));
    // Left is still down, so these frames carry no new press and the second note stays unjudged
    // even at its exact time.
    Frame(10.04, Bit(Left));
    Frame(10.05, Bit(Left));
    EXPECT_EQ(Beatmap::GetNoteIndex(), 1u);
    // Lets the key go with an input step alone. Without it the next frame would see Left as still
    // held, and the second note would get no press.
    HoldLanes(0);
    Beatmap::UpdateInput();
    Frame(10.06, Bit(Left));
    EXPECT_EQ(Beatmap::GetNoteIndex(), 2u);
    EXPECT_EQ(Beatmap::GetCombo(), 2);
    // A fresh press for the third note.
    Press(10.19, Bit(Right));
    EXPECT_EQ(Beatmap::GetLastJudgement(), Perfect);
}

// A press is not matched to the nearest note or to one with the right lane; it goes to the note at
// the cursor.
TEST_F(ChartPlayTest, EarlyPressForTheNextNoteJudgesTheNoteAtTheCursorAsMiss) {
    Beatmap::AddNote(10.0, Bit(Left));
    Beatmap::AddNote(10.2, Bit(Right));
    Frame(10.05);
    Press(10.1, Bit(Right));  // meant for 10.2, but 10.0 is still within its window
    EXPECT_EQ(Beatmap::GetLastJudgement(), Miss);
    EXPECT_TRUE(Beatmap::IsNoteJudged(0));
    // The press is used up by the Miss and is not passed on to the note it would have fitted.
    EXPECT_FALSE(Beatmap::IsNoteJudged(1));
}

// Notes are played in the order they were added, not sorted by time.
TEST_F(ChartPlayTest, NoteListedOutOfOrderMissesOnceReachedAfterItsWindow) {
    Beatmap::AddNote(5.0, Bit(Left));
    Beatmap::AddNote(2.0, Bit(Left));
    Beatmap::AddNote(9.0, Bit(Left));
    Frame(4.5);
    EXPECT_EQ(Beatmap::GetNoteIndex(), 0u);  // 2.0 waits behind 5.0
    Press(5.0, Bit(Left));
    // The cursor has now moved past 5.0 and finds the note at 2.0, whose window closed at 2.14. It
    // is missed without a press, and the cursor stops at 9.0.
    Frame(5.1);
    EXPECT_EQ(Beatmap::GetNoteIndex(), 2u);
    EXPECT_EQ(Beatmap::GetLastJudgement(), Miss);
}

TEST_F(ChartPlayTest, AccuracyIsRecordedAtTheEnd) {
    struct Case {
        const char* name;
        std::vector<double> pressOffsets;  // one note per entry; NaN: no press
        double accuracy;
    };
    const double miss = std::nan("");
    // Accuracy is the mean over the judged notes, with Perfect worth 100, Good 70, Bad 40 and Miss
    // 0. One Perfect and one Bad give (100 + 40) / 2 = 70. A chart with no notes has nothing to
    // divide by and has to give 0.
    const Case cases[] = {
        {"8 Perfect 2 Miss", {0, 0, 0, 0, 0, 0, 0, 0, miss, miss}, 80.0},
        {"1 Good", {0.09}, 70.0},
        {"1 Perfect 1 Bad", {0, 0.12}, 70.0},
        {"5 Miss", {miss, miss, miss, miss, miss}, 0.0},
        {"no notes", {}, 0.0},
    };
    int plays = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Beatmap::Reset();
        // The end of the previous chart left the overlay in Menu, so Play has to be set again.
        SetOverlayMode(Play);
        for (size_t i = 0; i < c.pressOffsets.size(); ++i) Beatmap::AddNote(1.0 + i, Bit(Left));
        for (size_t i = 0; i < c.pressOffsets.size(); ++i)
            if (!std::isnan(c.pressOffsets[i])) Press(1.0 + i + c.pressOffsets[i], Bit(Left));
        // At 100 s the notes left unpressed are far past their windows, so they become misses
        // before the countdown runs.
        PlayOut(100.0);
        ASSERT_EQ(GetOverlayMode(), Menu);
        // The record stays in the test's folder from case to case, so its play count grows by one
        // per chart, the empty one included.
        ++plays;
        ScoreRecord record = ReadScore("chart");
        EXPECT_EQ(record.plays, plays);
        EXPECT_DOUBLE_EQ(record.lastAccuracy, c.accuracy);
    }
}

TEST_F(ChartPlayTest, EndComesThreeSecondsOfPlayAfterTheLastJudgementAndRecordsTheHighestCombo) {
    for (int i = 0; i < 5; ++i) Beatmap::AddNote(1.0 + i, Bit(Left));
    Press(1.0, Bit(Left));
    Press(2.0, Bit(Left));
    Press(3.0, Bit(Left));
    Press(4.0, Bit(Right));  // Miss: combo 3 is the highest
    // The last note passes; the countdown starts in that frame and loses its delta at once.
    Frame(5.2);
    ASSERT_FALSE(Beatmap::HasNextNote());
    ASSERT_TRUE(Beatmap::State::chartEnding);
    for (int frame = 1; frame < 47; ++frame) {  // with the last frame below: 48 frames of 1/16 s = 3 s
        Frame(5.2 + frame / 16.0, Bit(Left));  // presses change nothing now
        ASSERT_EQ(GetOverlayMode(), Play) << frame;
    }
    EXPECT_TRUE(FakeAudio::IsSongPlaying());
    // A value that neither the dance nor identity would give here, so the 1.0 below must have been
    // written in the final frame.
    transform[0] = 7.0f;
    Frame(8.2);  // the 48th
    EXPECT_EQ(GetOverlayMode(), Menu);
    EXPECT_FALSE(FakeAudio::IsSongPlaying());
    EXPECT_FALSE(Beatmap::State::chartEnding);
    EXPECT_EQ(transform[0], 1.0f);  // the dance is off: identity
    EXPECT_EQ(transform[5], 1.0f);

    // Three Perfects at 300 make 900. The wrong lane and the unpressed last note are misses, so
    // accuracy is 300 / 5 = 60. The combo stored is the highest reached, not the 0 it ended on.
    ScoreRecord record = ReadScore("chart");
    EXPECT_EQ(record.plays, 1);
    EXPECT_EQ(record.lastScore, 900);
    EXPECT_EQ(record.lastCombo, 3);
    EXPECT_DOUBLE_EQ(record.lastAccuracy, 60.0);
    EXPECT_EQ(Beatmap::GetCombo(), 0);
}

TEST_F(ChartPlayTest, ChartWithoutASongStandsAtTheOffsetAndDoesNotEnd) {
    // The set-up has already loaded a song, so the failure is armed first and a second load then
    // replaces it.
    FakeAudio::SetLoadFails(true);
    Audio::LoadSong("broken.mp3");
    Beatmap::SetOffset(-0.05);
    Beatmap::AddNote(0.0, Bit(Left));
    Beatmap::AddNote(1.0, Bit(Left));
    Press(123.0, Bit(Left));  // song time stays at -0.05: within the first note's window
    EXPECT_EQ(Beatmap::GetLastJudgement(), Perfect);
    // 100 frames are 6.25 s of play, over twice the closing countdown. The note at 1.0 is never
    // reached because song time stands still, so the chart stays open.
    for (int frame = 0; frame < 100; ++frame) Frame(123.0);
    EXPECT_EQ(GetOverlayMode(), Play);
    EXPECT_EQ(Beatmap::GetNoteIndex(), 1u);
}

}  // namespace
}  // namespace gameplay_test
