#pragma once
#include <cstdint>

// Seconds between two ticks of one user's record, from 0 to 0.1.
struct FrameClock {
    uint64_t lastReading = 0;  // 0: cleared, the next tick returns 0
    static float Tick(FrameClock& clock);
};
