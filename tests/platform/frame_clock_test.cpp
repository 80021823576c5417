// Frame clock against the fake counter (1 MHz).
#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"
#include "platform/frame_clock.h"

namespace {
// Readings are in counter ticks; at the 1 MHz both tests set, 5,000 of them are 5 ms.
float TickAt(FrameClock& clock, uint64_t reading) {
    FakePlatform::SetCounter(reading);
    return FrameClock::Tick(clock);
}

TEST(FrameClock, StepsClampsAndSurvivesBackwardsReadings) {
    FakePlatform::SetFrequency(1'000'000);
    FrameClock clock;
    EXPECT_EQ(TickAt(clock, 10'000'000), 0.0f) << "first tick of a cleared record";
    EXPECT_FLOAT_EQ(TickAt(clock, 10'005'000), 0.005f);
    EXPECT_EQ(TickAt(clock, 10'005'000), 0.0f) << "same reading";
    EXPECT_EQ(TickAt(clock, 12'005'000), 0.1f) << "2 s stall clamps to the float nearest 0.1";
    // A backwards reading gives no step but is still stored: the next is 11,010,000 - 11,000,000 =
    // 10,000 ticks, or 0.01 s. Had 12,005,000 been kept, that step would be 0 too.
    EXPECT_EQ(TickAt(clock, 11'000'000), 0.0f) << "backwards";
    EXPECT_FLOAT_EQ(TickAt(clock, 11'010'000), 0.01f) << "measured from the smaller reading";
}

TEST(FrameClock, RecordsAreIndependent) {
    FakePlatform::SetFrequency(1'000'000);
    FrameClock driver, play;
    TickAt(driver, 20'000'000);
    TickAt(play, 20'000'000);
    // Zero marks a record with no earlier reading, so the next tick only stores its reading and
    // returns 0, while driver steps 0.02.
    play.lastReading = 0;  // a chart reset clears the play clock
    EXPECT_FLOAT_EQ(TickAt(driver, 20'020'000), 0.02f);
    EXPECT_EQ(TickAt(play, 20'020'000), 0.0f);
    EXPECT_FLOAT_EQ(TickAt(play, 20'030'000), 0.01f);
}
}  // namespace
