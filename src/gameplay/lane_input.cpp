// Lane keys (or autoplay) into the lanes pressed and held in this frame.
#include <cmath>

#include "gameplay/beatmap.h"
#include "gameplay/chart_state.h"
#include "platform/platform.h"

namespace Beatmap {
using namespace State;

namespace {
constexpr float AutoPulseSeconds = 0.02f;  // lanes kept down: one press, then already down
constexpr float AutoHoldSeconds = 0.1f;    // lanes shown as held

// Autoplay presses the note at the cursor once, when it lies within the Perfect window.
bool AutoplayPressesNote() {
    return HasNextNote() && std::fabs(GetTimeToNextNote()) <= perfectWindow && !notes[noteCursor].judged &&
           static_cast<int32_t>(noteCursor) != lastAutoPressedNote && notes[noteCursor].lanes != 0;
}

void CountDown(float& timer, float delta) {
    if (timer > 0.0f) {
        timer -= delta;
        if (timer < 0.0f) timer = 0.0f;
    }
}
}  // namespace

void UpdateInput() {
    if (!autoplay) {
        downLanes = 0;
        for (int lane = 0; lane < 6; ++lane)
            if (Platform::IsKeyDown(laneKeys[lane])) downLanes |= 1 << lane;
        heldLanes = downLanes;
        pulseTimer = 0.0f;
        holdTimer = 0.0f;
    } else if (AutoplayPressesNote()) {
        pulseLanes = holdLanes = downLanes = notes[noteCursor].lanes;
        pulseTimer = AutoPulseSeconds;
        holdTimer = AutoHoldSeconds;
        lastAutoPressedNote = static_cast<int32_t>(noteCursor);
        heldLanes = holdLanes;
    } else {
        downLanes = pulseTimer > 0.0f ? pulseLanes : 0;
        heldLanes = holdTimer > 0.0f ? holdLanes : 0;
    }

    pressedLanes = downLanes & ~previousDownLanes;
    previousDownLanes = downLanes;

    if (autoplay) {
        CountDown(pulseTimer, GetDeltaTime());
        CountDown(holdTimer, GetDeltaTime());
    }
}

LaneMask GetPressedLanes() { return pressedLanes; }
LaneMask GetHeldLanes() { return heldLanes; }

void SetLaneKey(uint32_t lane, int32_t key) {
    if (lane <= 5) laneKeys[lane] = key;
}

bool IsAutoplay() { return autoplay; }

void ToggleAutoplay() {
    autoplay = !autoplay;
    Platform::DebugOutput(autoplay ? "Autoplay: ON" : "Autoplay: OFF");
}

}  // namespace Beatmap
