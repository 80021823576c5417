// Tilts, spins, jelly and the transform written for the host.
#include <cmath>

#include "gameplay/dance_state.h"
#include "gameplay_fixture.h"

namespace gameplay_test {
namespace {
// Checks how held and newly pressed lanes turn into tilt, spin and jelly, and how these become the
// 4x4 transform. Step feeds keys through Beatmap::UpdateInput and then Dance::Update, leaving the
// chart out, so motion depends on the keys and dt alone. Results are read from Dance::State and
// from the fixture's transform buffer. That state is global, and switching the dance off is what
// brings it back to rest.
constexpr float FullTurn = 6.28318f;

class DanceTest : public GameplayTest {
protected:
    void SetUp() override {
        GameplayTest::SetUp();
        // Must follow the base set-up, which leaves the dance off; while it is off, updates move
        // nothing and write nothing.
        Dance::SetEnabled(true);
    }
    // One frame of the dance with these lane keys down.
    static void Step(LaneMask keysDown, float dt) {
        // The keys have to be set before the input step and the dance updated after it. Spins
        // start on a new press, which UpdateInput finds by comparing with its previous call.
        HoldLanes(keysDown);
        Beatmap::UpdateInput();
        Dance::Update(dt);
    }
};

TEST_F(DanceTest, HeldLeftTiltsAndReturnSpeedPullsBack) {
    // The values are jelly tempo, return speed, input speed, linear spin speed and ease speed. In
    // 0.1 s the input speed of 5 adds 0.5 and the return speed of 4 takes away 40 %.
    Dance::SetParams(120, 4, 5, 1, 2);
    Step(Bit(Left), 0.1f);
    EXPECT_FLOAT_EQ(Dance::State::tiltA, 0.3f);  // 0.5 up, then 40 % of it back
    EXPECT_EQ(Dance::State::tiltB, 0.0f);
    // Rotation by A about the first axis shows in (1,2) and (2,1).
    EXPECT_FLOAT_EQ(transform[6], -std::sin(0.3f));
    // The jelly has moved by now too, but it scales only the diagonal, so these two entries are
    // the plain sine.
    EXPECT_FLOAT_EQ(transform[9], std::sin(0.3f));

    Step(Bit(Left) | Bit(Right), 0.1f);  // a pair cancels: only the return
    EXPECT_FLOAT_EQ(Dance::State::tiltA, 0.3f * 0.6f);
    Step(Bit(Up), 0.1f);
    EXPECT_FLOAT_EQ(Dance::State::tiltB, 0.3f);
    // The input is applied before the return: 0.3 - 0.5 = -0.2, and 60 % of that leaves -0.12.
    Step(Bit(Down), 0.1f);
    EXPECT_FLOAT_EQ(Dance::State::tiltB, (0.3f - 0.5f) * 0.6f);
}

TEST_F(DanceTest, SlowSpinTurnsOnceInOneSecondAtLinearSpeed) {
    Dance::SetParams(120, 4, 5, 1, 2);
    const float dt = 1.0f / 16;
    Step(Bit(SlowSpin), dt);
    EXPECT_FLOAT_EQ(Dance::State::spinAngle, FullTurn / 16);
    for (int frame = 2; frame <= 15; ++frame) {
        Step(Bit(SlowSpin), dt);  // still held: not a new press
        // Sixteenths of a turn are added up in float, so a small rounding error is allowed for.
        EXPECT_NEAR(Dance::State::spinAngle, FullTurn * frame / 16, 1e-5) << frame;
    }
    EXPECT_TRUE(Dance::State::slowSpinRunning);
    // The sixteenth frame. The key is up, yet the spin runs on to its end, where the angle goes
    // back to 0 instead of staying at a full turn.
    Step(0, dt);  // one second: a full turn reached
    EXPECT_FALSE(Dance::State::slowSpinRunning);
    EXPECT_EQ(Dance::State::spinAngle, 0.0f);
}

TEST_F(DanceTest, QuickSpinEasesInAndOutOverOneOverEaseSpeed) {
    Dance::SetParams(120, 4, 5, 1, 2);
    const float dt = 1.0f / 16;
    float angles[8];
    for (int frame = 0; frame < 8; ++frame) {
        // The key is down in the first frame only; the spin finishes without it. An ease speed of
        // 2 adds 2/16 = 0.125 of progress per frame, so it takes eight frames.
        Step(frame == 0 ? Bit(QuickSpin) : 0, dt);
        angles[frame] = Dance::State::spinAngle;
    }
    EXPECT_FLOAT_EQ(angles[1], 4 * 0.25f * 0.25f * 0.25f * FullTurn);  // progress 0.25
    EXPECT_FLOAT_EQ(angles[3], 0.5f * FullTurn);                        // half way at half time
    EXPECT_FLOAT_EQ(angles[6], (1 - 0.25f * 0.25f * 0.25f / 2) * FullTurn);  // progress 0.875
    // In turns, the first frame covers 4 * 0.125^3 = 0.0078, the fourth 0.5 - 0.2109 = 0.2891 and
    // the seventh 0.9922 - 0.9375 = 0.0547.
    EXPECT_LT(angles[0], angles[3] - angles[2]);  // slow start, fastest in the middle
    EXPECT_LT(angles[6] - angles[5], angles[3] - angles[2]);
    EXPECT_EQ(angles[7], 0.0f);  // progress 1 after half a second: done
    EXPECT_FALSE(Dance::State::quickSpinRunning);
}

TEST_F(DanceTest, EachSpinCancelsTheOtherAndQuickWinsATie) {
    const float dt = 1.0f / 16;
    Step(Bit(QuickSpin), dt);
    Step(Bit(SlowSpin), dt);
    EXPECT_TRUE(Dance::State::slowSpinRunning);
    EXPECT_FALSE(Dance::State::quickSpinRunning);
    EXPECT_EQ(Dance::State::quickSpinProgress, 0.0f);
    // The angle the quick spin had reached is dropped, not carried over.
    EXPECT_FLOAT_EQ(Dance::State::spinAngle, FullTurn / 16);  // the slow spin from 0

    Step(Bit(QuickSpin), dt);
    EXPECT_FALSE(Dance::State::slowSpinRunning);
    EXPECT_TRUE(Dance::State::quickSpinRunning);
    EXPECT_EQ(Dance::State::slowSpinAngle, 0.0f);

    // Releases QuickSpin, so that the next step counts as a new press of both keys.
    Step(0, dt);
    Step(Bit(SlowSpin) | Bit(QuickSpin), dt);
    EXPECT_TRUE(Dance::State::quickSpinRunning);
    EXPECT_FALSE(Dance::State::slowSpinRunning);
    // One frame's worth of progress: the new press restarted the quick spin that was already under
    // way.
    EXPECT_FLOAT_EQ(Dance::State::quickSpinProgress, 0.125f);
}

TEST_F(DanceTest, JellyRisesAndFallsAtTheJellyTempo) {
    Dance::SetParams(120, 4, 5, 1, 2);  // 4 per second
    const float dt = 1.0f / 16;
    // The phase moves 4 / 16 = 0.25 per frame. Each end shows for two frames, the one that reaches
    // it and the next, before the phase heads back.
    const float expected[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 0.75f, 0.5f, 0.25f, 0.0f, 0.0f, 0.25f};
    for (float phase : expected) {
        Step(0, dt);
        EXPECT_FLOAT_EQ(Dance::State::jellyPhase, phase);
    }
}

TEST_F(DanceTest, JellyScalesTheDiagonal) {
    struct Case {
        float dt;  // one frame at rate 4 from phase 0
        float firstTwo;
        float third;
    };
    // The phase after the frame is 4 * dt, so 0, 0.5 and 1. The first two scales fall from 1.3 to
    // 1 as the third rises from 1 to 1.3, and they meet at 1.15 half way.
    const Case cases[] = {{0.0f, 1.3f, 1.0f}, {0.125f, 1.15f, 1.15f}, {0.25f, 1.0f, 1.3f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        // Switching off clears the phase left by the previous case, so each one starts from 0.
        Dance::SetEnabled(false);
        Dance::SetEnabled(true);
        Step(0, c.dt);
        EXPECT_FLOAT_EQ(transform[0], c.firstTwo);
        EXPECT_FLOAT_EQ(transform[5], c.firstTwo);
        EXPECT_FLOAT_EQ(transform[10], c.third);
        for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14}) EXPECT_EQ(transform[i], 0.0f) << i;
        EXPECT_EQ(transform[15], 1.0f);
    }
}

TEST_F(DanceTest, MatrixIsTheProductOfTheThreeRotations) {
    Dance::State::tiltA = 0.4f;
    Dance::State::tiltB = -0.7f;
    Dance::State::spinAngle = 2.0f;
    Dance::State::jellyPhase = 0.5f;  // scale both ways by 1.15
    // The state is set by hand and written directly, since an update would move the angles and the
    // phase first.
    Dance::WriteMatrix();
    const double a = 0.4, b = -0.7, c = 2.0;
    // Rx(a) * Ry(b) * Rz(c), column vectors.
    const double rx[3][3] = {{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}};
    const double ry[3][3] = {{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}};
    const double rz[3][3] = {{std::cos(c), -std::sin(c), 0}, {std::sin(c), std::cos(c), 0}, {0, 0, 1}};
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) {
            double v = 0;
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l) v += rx[r][k] * ry[k][l] * rz[l][col];
            // The scale multiplies just the three diagonal entries of the finished product. It is
            // not a scaling matrix applied to whole rows or columns.
            if (r == col) v *= 1.15;
            EXPECT_NEAR(transform[4 * r + col], v, 1e-5) << r << "," << col;
        }
    for (int i : {3, 7, 11, 12, 13, 14}) EXPECT_EQ(transform[i], 0.0f);
    EXPECT_EQ(transform[15], 1.0f);
}

TEST_F(DanceTest, SwitchingOffWritesIdentityAndRestartsFromRest) {
    Step(Bit(Left) | Bit(SlowSpin), 0.05f);
    Step(Bit(Left), 0.05f);
    ASSERT_NE(Dance::State::tiltA, 0.0f);
    Dance::SetEnabled(false);
    // The indices divisible by 5 are 0, 5, 10 and 15, the diagonal.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(transform[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    EXPECT_EQ(Dance::State::tiltA, 0.0f);
    EXPECT_FALSE(Dance::State::slowSpinRunning);
    EXPECT_EQ(Dance::State::jellyPhase, 0.0f);

    // A filler the dance would not produce, so any write to the buffer shows.
    for (float& f : transform) f = 42.0f;
    Step(Bit(Up), 0.05f);  // off: writes nothing
    for (float f : transform) EXPECT_EQ(f, 42.0f);
    EXPECT_EQ(Dance::State::tiltB, 0.0f);

    Dance::SetEnabled(true);  // on again: nothing but the flag
    for (float f : transform) EXPECT_EQ(f, 42.0f);
}

TEST_F(DanceTest, ValuesSetTogetherOrJellyAlone) {
    Dance::SetParams(120, 3, 3, 1, 2);
    // The rate is the tempo over 30, as the phase has to go up and down within one beat: 120 gives
    // 4 and 90 gives 3.
    EXPECT_EQ(Dance::State::jellyRate, 4.0f);
    Dance::SetJellyBpm(90);
    EXPECT_EQ(Dance::State::jellyBpm, 90.0f);
    EXPECT_EQ(Dance::State::jellyRate, 3.0f);
    EXPECT_EQ(Dance::State::returnSpeed, 3.0f);
    EXPECT_EQ(Dance::State::inputSpeed, 3.0f);
    EXPECT_EQ(Dance::State::spinLinearSpeed, 1.0f);
    EXPECT_EQ(Dance::State::spinEaseSpeed, 2.0f);
    Dance::SetEnabled(false);  // switching off leaves the values alone
    // Resetting the chart must leave the dance's tuning alone as well.
    Beatmap::Reset();
    EXPECT_EQ(Dance::State::jellyBpm, 90.0f);
}

}  // namespace
}  // namespace gameplay_test
