// Lane keys and autoplay into pressed and held lanes.
#include "gameplay/chart_state.h"
#include "gameplay_fixture.h"

namespace gameplay_test {
namespace {

// Checks how lane keys, or autoplay in their place, become pressed lanes, which last one frame,
// and held lanes. The key tests use Step, which runs the input step alone. The autoplay tests need
// a song and Frame, because autoplay takes its presses from song time and the notes of the chart.
// Frame runs the input step before the chart update, so a press is judged in the frame that makes
// it.
class LaneInputTest : public GameplayTest {
protected:
    static LaneMask Step(LaneMask keysDown) {
        HoldLanes(keysDown);
        Beatmap::UpdateInput();
        return Beatmap::GetPressedLanes();
    }
};

TEST_F(LaneInputTest, KeysGivePressedInTheFirstFrameAndHeldWhileDown) {
    EXPECT_EQ(Step(Bit(Left)), Bit(Left));
    EXPECT_EQ(Beatmap::GetHeldLanes(), Bit(Left));
    for (int frame = 0; frame < 5; ++frame) {
        EXPECT_EQ(Step(Bit(Left)), 0);
        EXPECT_EQ(Beatmap::GetHeldLanes(), Bit(Left));
    }
    EXPECT_EQ(Step(0), 0);
    EXPECT_EQ(Beatmap::GetHeldLanes(), 0);
    EXPECT_EQ(Step(Bit(Left)), Bit(Left));  // pressed again

    // Left is still down from the step before, so only the two lanes that were added count as
    // pressed.
    EXPECT_EQ(Step(Bit(Left) | Bit(Right) | Bit(QuickSpin)), Bit(Right) | Bit(QuickSpin));
    Step(0);
    EXPECT_EQ(Step(Bit(Up) | Bit(Down)), Bit(Up) | Bit(Down));  // together: one set
    Step(0);
    EXPECT_EQ(Step(Bit(Up)), Bit(Up));  // one after the other: two presses
    EXPECT_EQ(Step(Bit(Up) | Bit(Down)), Bit(Down));
}

TEST_F(LaneInputTest, LaneKeysCanBeRebound) {
    Beatmap::SetLaneKey(SlowSpin, 'Z');
    Beatmap::SetLaneKey(6, 'Z');  // no such lane: ignored
    // Set directly, since HoldLanes works with the default keys and does not know about Z.
    FakePlatform::SetKeyDown('Z', true);
    Beatmap::UpdateInput();
    EXPECT_EQ(Beatmap::GetPressedLanes(), Bit(SlowSpin));
    EXPECT_EQ(Step(Bit(SlowSpin)), 0);  // U no longer means anything
    for (int k : Beatmap::State::laneKeys) EXPECT_NE(k, 0);
}

TEST_F(LaneInputTest, ToggleAutoplayReportsTheNewState) {
    Beatmap::ToggleAutoplay();
    EXPECT_TRUE(Beatmap::IsAutoplay());
    Beatmap::ToggleAutoplay();
    EXPECT_FALSE(Beatmap::IsAutoplay());
    // The fixture clears the log at the end of its set-up, so these two lines are all it holds.
    EXPECT_EQ(FakePlatform::DebugLog(), (std::vector<std::string>{"Autoplay: ON", "Autoplay: OFF"}));
}

TEST_F(LaneInputTest, AutoplayPressesInTheFirstFrameThatReachesTheNoteAndIsJudgedAtItsTime) {
    StartSong();
    Beatmap::SetOffset(0.0);
    Beatmap::SetJudgeWindows(0.03, 0.06, 0.09);
    Beatmap::AddNote(10.0, Bit(Left) | Bit(Right));
    Beatmap::AddNote(20.0, Bit(Up));
    Beatmap::ToggleAutoplay();
    FakePlatform::SetKeyDown(LaneKey[Up], true);  // keys are ignored under autoplay

    // The last two positions are already within the Perfect window of 0.03, but autoplay does not
    // press ahead of the note.
    for (double position : {9.9, 9.97, 9.999}) {
        Frame(position, 0, 0.05f);
        EXPECT_EQ(Beatmap::GetPressedLanes(), 0) << position;
    }
    // A frame 50 ms late, past the Perfect window: the press is still the note's own.
    Frame(10.05, 0, 0.05f);
    EXPECT_EQ(Beatmap::GetPressedLanes(), Bit(Left) | Bit(Right));
    EXPECT_EQ(Beatmap::GetHeldLanes(), Bit(Left) | Bit(Right));
    // Judged by the frame's own time, 0.05 s late, this would be a Good under these windows.
    // Autoplay's press counts as made at the note's time.
    EXPECT_EQ(Beatmap::GetLastJudgement(), Perfect);
    Frame(10.1, 0, 0.05f);
    EXPECT_EQ(Beatmap::GetPressedLanes(), 0) << "one frame of pressed lanes per note";
    EXPECT_EQ(Beatmap::State::perfectCount, 1);
    // A frame at exactly the note's time reaches it.
    Frame(19.95, 0, 0.05f);
    Frame(20.0, 0, 0.05f);
    EXPECT_EQ(Beatmap::GetPressedLanes(), Bit(Up));
    EXPECT_EQ(Beatmap::State::perfectCount, 2);
}

TEST_F(LaneInputTest, AutoplayIsPerfectAtAnyFrameRateAndThroughAStall) {
    struct Windows {
        double perfect, good, bad;
    };
    // 40 notes half a second apart over every lane, chords among them.
    const LaneMask lanes[] = {Bit(Left), Bit(Down), Bit(Up) | Bit(Down), Bit(Right), Bit(SlowSpin),
                              Bit(QuickSpin), Bit(Left) | Bit(Right), Bit(Up)};
    // Plays the whole chart once. frameTimes gets the song position before a frame and returns
    // that frame's length in seconds. The result is false once any check has failed, so the
    // callers stop there and do not repeat the failure for each setting.
    auto play = [&](const Windows& w, auto frameTimes) {
        Beatmap::Reset();
        Beatmap::SetJudgeWindows(w.perfect, w.good, w.bad);
        // Half a second is longer than autoplay holds a lane, so a lane used twice in a row, such
        // as Down in the second and third notes, is released in between.
        for (int i = 0; i < 40; ++i) Beatmap::AddNote(1.0 + 0.5 * i, lanes[i % 8]);
        double at = 0.0;
        // The last note is at 1.0 + 0.5 * 39 = 20.5, and stopping around 21 reads the counts
        // before the three-second countdown can end the chart.
        while (at < 21.0) {
            const double dt = frameTimes(at);
            at += dt;
            Frame(at, 0, static_cast<float>(dt));
        }
        EXPECT_EQ(Beatmap::State::perfectCount, 40);
        EXPECT_EQ(Beatmap::State::highestCombo, 40);
        EXPECT_EQ(Beatmap::State::judgedCount, 40);
        return !HasFailure();
    };
    StartSong();
    Beatmap::SetOffset(0.0);
    Beatmap::ToggleAutoplay();
    for (const Windows& w : {Windows{0.03, 0.06, 0.09}, Windows{0.08, 0.1, 0.14}}) {
        // At 5 frames/s a frame lasts 200 ms, longer than either Bad window, so a frame can first
        // reach a note after its window has closed. The note must still be hit, not missed.
        for (double fps : {5.0, 8.0, 10.0, 15.0, 30.0, 60.0, 144.0}) {
            SCOPED_TRACE(::testing::Message() << fps << " frames/s, Perfect window " << w.perfect);
            if (!play(w, [fps](double) { return 1.0 / fps; })) return;
        }
        // At 60 frames/s, one frame of 300 ms starting anywhere within a beat.
        for (int k = 0; k < 32; ++k) {
            // Notes fall every 0.5 s, so 32 starting points 1/64 s apart place the stall at all
            // stages between one note and the next.
            const double stallAt = 10.0 + 0.5 * k / 32;
            SCOPED_TRACE(::testing::Message() << "a stall at " << stallAt << ", Perfect window " << w.perfect);
            bool stalled = false;
            if (!play(w, [&](double at) {
                    // The flag lets the long frame happen once per play; all the others keep to
                    // 1/60 s.
                    if (!stalled && at >= stallAt) {
                        stalled = true;
                        return 0.3;
                    }
                    return 1.0 / 60;
                }))
                return;
        }
    }
}

TEST_F(LaneInputTest, AutoplayHitsEveryNoteWithOnePressEachAndShowsAHoldOfATenth) {
    StartSong();
    Beatmap::SetOffset(0.0);
    Beatmap::SetJudgeWindows(0.08, 0.1, 0.14);
    const LaneMask lanes[] = {Bit(Left), Bit(Left), Bit(Up) | Bit(Down), Bit(QuickSpin), Bit(Left)};
    for (int i = 0; i < 5; ++i) Beatmap::AddNote(1.0 + 0.5 * i, lanes[i]);
    Beatmap::ToggleAutoplay();

    const float dt = 1.0f / 64;
    int pressFrames = 0;
    // -1 means that no press has been seen yet; the first press sets it to 0, and counting starts
    // in that same frame.
    int heldFramesAfterFirstPress = -1;
    for (int frame = 0; frame < 64 * 4; ++frame) {
        Frame(frame * dt, 0, dt);
        if (Beatmap::GetPressedLanes() != 0) ++pressFrames;
        if (pressFrames == 1 && heldFramesAfterFirstPress < 0) heldFramesAfterFirstPress = 0;
        // Counting stops at the second press, which is for Left again and would otherwise add its
        // own hold.
        if (pressFrames == 1 && Beatmap::GetHeldLanes() == Bit(Left)) ++heldFramesAfterFirstPress;
    }
    EXPECT_EQ(pressFrames, 5);
    // 0.1 s is 6.4 frames of 1/64 s, so seven more frames are needed to use it up after the one
    // with the press.
    EXPECT_EQ(heldFramesAfterFirstPress, 8);  // the press's frame, then 0.1 s of play delta at 1/64 s per frame
    // Five hits in a row stay below the combo of ten where the multiplier rises, so each is worth
    // 300.
    EXPECT_EQ(Beatmap::GetScore(), 5 * 300);
    EXPECT_EQ(Beatmap::GetCombo(), 5);
    EXPECT_FALSE(Beatmap::HasNextNote());
}

TEST_F(LaneInputTest, AutoplayNeverPressesAnEmptyNoteAndPressesInVainWhileLanesAreStillDown) {
    StartSong();
    Beatmap::SetOffset(0.0);
    Beatmap::SetJudgeWindows(0.08, 0.1, 0.14);
    Beatmap::AddNote(1.0, 0);          // empty: never pressed
    Beatmap::AddNote(2.0, Bit(Left));  // pressed
    // The frame at 2.015625 is the first to reach this note, far inside the 0.1 s hold of the one
    // before. A lane that is already down gives no new press, so the note runs out.
    Beatmap::AddNote(2.01, Bit(Left)); // its press comes while Left is still down from the one before
    Beatmap::AddNote(3.0, Bit(Left));  // a fresh press again
    Beatmap::ToggleAutoplay();

    const float dt = 1.0f / 64;
    int pressFrames = 0;
    for (int frame = 0; frame < 64 * 4; ++frame) {
        Frame(frame * dt, 0, dt);
        if (Beatmap::GetPressedLanes() != 0) ++pressFrames;
    }
    EXPECT_EQ(pressFrames, 2);
    EXPECT_EQ(Beatmap::GetScore(), 2 * 300);
    // All four notes are judged: two Perfects and two misses, the empty note being one of them.
    EXPECT_EQ(Beatmap::State::judgedCount, 4);
    EXPECT_EQ(Beatmap::State::perfectCount, 2);
    EXPECT_EQ(Beatmap::GetCombo(), 1);  // the in-vain note was a Miss
}

TEST_F(LaneInputTest, SwitchingAutoplayOffClearsItsTimersAndTheKeysTakeOver) {
    StartSong();
    Beatmap::SetOffset(0.0);
    Beatmap::AddNote(1.0, Bit(Right));
    Beatmap::ToggleAutoplay();
    Frame(0.95);
    Frame(1.0);
    ASSERT_EQ(Beatmap::GetHeldLanes(), Bit(Right));
    // The hold on Right has just begun. If its timer outlived the switch, Right would still show
    // as held next to Up below.
    Beatmap::ToggleAutoplay();
    HoldLanes(Bit(Up));
    Beatmap::UpdateInput();
    EXPECT_EQ(Beatmap::GetHeldLanes(), Bit(Up));
    EXPECT_EQ(Beatmap::GetPressedLanes(), Bit(Up));
    EXPECT_EQ(Beatmap::State::pulseTimer, 0.0f);
    EXPECT_EQ(Beatmap::State::holdTimer, 0.0f);
}

TEST_F(LaneInputTest, ResetForgetsTheLastAutoplayedNoteSoTheNextChartsFirstNoteIsPlayed) {
    StartSong();
    Beatmap::SetOffset(0.0);
    Beatmap::AddNote(1.0, Bit(Left));
    Beatmap::ToggleAutoplay();
    // 40 frames of 1/64 s run from 0.9 to about 1.51, past the note and its hold.
    for (int frame = 0; frame < 40; ++frame) Frame(0.9 + frame / 64.0, 0, 1.0f / 64);
    ASSERT_EQ(Beatmap::GetLastJudgement(), Perfect);

    Beatmap::Reset();
    EXPECT_EQ(Beatmap::GetLastJudgement(), None);
    // This note has index 0, like the one autoplay pressed last. If Reset kept that index, the
    // note would be taken as already played and never pressed.
    Beatmap::AddNote(1.0, Bit(Right));
    for (int frame = 0; frame < 40; ++frame) Frame(0.9 + frame / 64.0, 0, 1.0f / 64);
    EXPECT_EQ(Beatmap::GetLastJudgement(), Perfect);
    // 300 and not 600: the score of the first chart is gone as well.
    EXPECT_EQ(Beatmap::GetScore(), 300);
}

}  // namespace
}  // namespace gameplay_test
