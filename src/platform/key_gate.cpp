// Keys while the game is in front: the one switch that the key poll and the
// key sampler share, above the seams' raw key state and window check.
#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace {
std::atomic<bool> onlyInFront{false};
// The window check costs a call into the system (a server round trip under
// Wine), and a frame polls a dozen keys: it is made again once the tick count
// has moved on, about once a frame.
std::atomic<uint64_t> checkedAtTick{UINT64_MAX};
std::atomic<bool> inFront{true};
}  // namespace

namespace Platform {

void SetKeysOnlyInFront(bool only) {
    onlyInFront.store(only, std::memory_order_relaxed);
    checkedAtTick.store(UINT64_MAX, std::memory_order_relaxed);
}

bool KeysCountNow() { return !onlyInFront.load(std::memory_order_relaxed) || GameWindowInFront(); }

bool IsKeyDown(int virtualKey) {
    if (onlyInFront.load(std::memory_order_relaxed)) {
        const uint64_t tick = TickCount64();
        if (checkedAtTick.load(std::memory_order_relaxed) != tick) {
            inFront.store(GameWindowInFront(), std::memory_order_relaxed);
            checkedAtTick.store(tick, std::memory_order_relaxed);
        }
        if (!inFront.load(std::memory_order_relaxed)) return false;
    }
    return KeyStateDown(virtualKey);
}

}  // namespace Platform
