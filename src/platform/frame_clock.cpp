// Frame time between two ticks of one user's record, clamped so a stall counts as one short step.
#include "platform/frame_clock.h"

#include <algorithm>

#include "platform/platform.h"

namespace {
struct TimeSource {
    bool ready = false;
    bool highResolution = false;
    uint64_t ticksPerSecond = 1000;
} timeSource;

void SetUpTimeSource() {
    uint64_t frequency = 0;
    if (Platform::QueryCounterFrequency(frequency) && static_cast<int64_t>(frequency) > 0) {
        timeSource.highResolution = true;
        timeSource.ticksPerSecond = frequency;
    } else {
        timeSource.highResolution = false;
        timeSource.ticksPerSecond = 1000;
    }
    timeSource.ready = true;
}

uint64_t ReadNow() {
    if (!timeSource.highResolution) return Platform::TickCount64();
    uint64_t reading = 0;
    if (!Platform::QueryCounter(reading)) reading = 0;
    return reading;
}
}  // namespace

float FrameClock::Tick(FrameClock& clock) {
    if (!timeSource.ready) SetUpTimeSource();
    const uint64_t now = ReadNow();
    const uint64_t prev = clock.lastReading;
    clock.lastReading = now;  // always: the next tick measures from this reading
    if (prev == 0 || now < prev) return 0.0f;
    const float seconds = static_cast<float>(static_cast<double>(now - prev) /
                                             static_cast<double>(timeSource.ticksPerSecond));
    if (seconds < 0.0f) return 0.0f;
    return std::min(seconds, 0.1f);
}
