/*
 * Checks how a run's frame records are divided among named steps and how the baseline step's
 * median EndScene time is taken off the measured calls. Hand-made records go into TraceSession
 * with the step marks and the baseline's name. The returned steps are then compared with sums
 * worked out by hand, and the first test also passes the trace on to FormatTrace.
 */
#include "frame_stats.h"

#include <gtest/gtest.h>

namespace {

FrameRecord Timed(int frame, double endScene, double whole = 10.0) {
  FrameRecord r;
  r.frame = frame;
  r.timed = true;
  r.endSceneMs = endScene;
  r.frameMs = whole;
  return r;
}

TEST(SessionTrace, StepsSplitByFrameAndTheIdleMedianIsSubtracted) {
  std::vector<FrameRecord> frames = {Timed(0, 50.0), Timed(3, 1.0), Timed(4, 3.0), Timed(5, 1.0),
                                     Timed(6, 1.5),  Timed(7, 9.0), Timed(8, 0.5)};
  FrameRecord lost;  // a frame without a scene still counts its reset and its whole time
  lost.frame = 9;
  lost.frameMs = 120.0;
  lost.resetMs = 80.0;
  lost.resets = 1;
  frames.push_back(lost);
  // Marks in any order; frames 0 to 2 come before every step and count nowhere.
  const SessionTrace t = TraceSession(frames, {{6, "menu"}, {3, "idle"}}, "idle");
  ASSERT_TRUE(t.hasBaseline);
  EXPECT_DOUBLE_EQ(t.baselineMs, 1.0);
  ASSERT_EQ(t.steps.size(), 2u);
  const StepTrace& idle = t.steps[0];
  EXPECT_EQ(idle.name, "idle");
  EXPECT_EQ(idle.first, 3);
  EXPECT_EQ(idle.last, 5);
  EXPECT_EQ(idle.endScene.count, 3u);
  // The idle calls took 1.0, 3.0 and 1.0 ms, so their median is 1.0 and the slowest leaves 3.0 -
  // 1.0 = 2.0.
  EXPECT_DOUBLE_EQ(idle.overlay.max, 2.0);
  const StepTrace& menu = t.steps[1];
  EXPECT_EQ(menu.last, 9);
  EXPECT_EQ(menu.endScene.count, 3u);
  // Frame 9 has no timed EndScene, so it adds to this count but not to the one above.
  EXPECT_EQ(menu.frame.count, 4u);
  EXPECT_DOUBLE_EQ(menu.frame.max, 120.0);
  EXPECT_DOUBLE_EQ(menu.overlay.max, 8.0);
  EXPECT_EQ(menu.worstFrame, 7);
  EXPECT_DOUBLE_EQ(menu.overlay.p50, 0.5);  // 0.5 ms under the baseline counts as 0
  EXPECT_EQ(menu.resets, 1);
  EXPECT_DOUBLE_EQ(menu.longestResetMs, 80.0);
  EXPECT_EQ(t.worstStep, 1);
  const std::vector<std::string> lines = FormatTrace(t);
  EXPECT_EQ(lines.back(), "worst overlay frame 8.0000 ms at frame 7 in step menu");
}

TEST(SessionTrace, WithoutABaselineStepTheWholeCallCounts) {
  const SessionTrace t = TraceSession({Timed(0, 2.0), Timed(1, 4.0)}, {{0, "menu"}}, "idle");
  // No step is named "idle", so nothing is subtracted and 4.0 ms stays 4.0.
  EXPECT_FALSE(t.hasBaseline);
  ASSERT_EQ(t.steps.size(), 1u);
  EXPECT_DOUBLE_EQ(t.steps[0].overlay.max, 4.0);
  EXPECT_EQ(t.steps[0].worstFrame, 1);
}

}  // namespace
