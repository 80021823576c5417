// Lane keys (or autoplay) into the lanes pressed and held in this frame.

#include "gameplay/beatmap.h"
#include "gameplay/chart_state.h"
#include "platform/key_sampler.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace Beatmap {
using namespace State;

namespace {
constexpr float AutoPulseSeconds = 0.02f;  // lanes kept down: one press, then already down
constexpr float AutoHoldSeconds = 0.1f;    // lanes shown as held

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
    } else {
        // Autoplay's presses come with the chart update, once this frame's song
        // time is known (AutoplayReachedNotes); here its lanes only stay down.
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

void AutoplayReachedNotes(void (*judge)(LaneMask pressed, double at)) {
    while (autoplay && HasNextNote()) {
        const Note& note = notes[noteCursor];
        const int32_t cursor = static_cast<int32_t>(noteCursor);
        if (note.judged || note.time > static_cast<double>(songTime) || cursor == lastAutoPressedNote ||
            note.lanes == 0)
            return;
        lastAutoPressedNote = cursor;
        // The lanes of the press before stay down for a moment of song time; a
        // note on those lanes within it is pressed in vain.
        const LaneMask stillDown = note.time < autoPulseEnd ? autoPulseLanes : 0;
        const LaneMask fresh = note.lanes & ~stillDown;
        autoPulseLanes = note.lanes;
        autoPulseEnd = note.time + AutoPulseSeconds;
        pulseLanes = holdLanes = note.lanes;
        pulseTimer = AutoPulseSeconds;
        holdTimer = AutoHoldSeconds;
        heldLanes = holdLanes;
        pressedLanes |= fresh;
        downLanes |= note.lanes;
        previousDownLanes = downLanes;
        if (fresh == 0) return;  // no press at all: a Miss once it has passed
        judge(fresh, note.time);
    }
}

void DropTimedPresses() {
    timedInput = false;
    timedPresses.clear();
    timedHavePrevious = false;
    chordLanes = 0;
    chordTime = 0.0;
    std::vector<Platform::KeyPress> stale;  // pressed before this chart or recording
    Platform::TakeKeyPresses(stale);
}

bool SampleTimedPresses(double position) {
    timedPresses.clear();
    uint64_t now = 0;
    uint64_t frequency = 0;
    timedInput = GetSettings().PreciseInput && Platform::StartKeySampler() && Platform::QueryCounter(now) &&
                 Platform::QueryCounterFrequency(frequency) && frequency > 0;
    static std::vector<Platform::KeyPress> presses;  // kept: no allocation per frame
    Platform::TakeKeyPresses(presses);
    if (!timedInput) {
        timedHavePrevious = false;
        return false;
    }
    const double f = static_cast<double>(frequency);
    for (const Platform::KeyPress& press : presses) {
        LaneMask lanes = 0;
        for (int lane = 0; lane < 6; ++lane)
            if (laneKeys[lane] == press.virtualKey) lanes |= 1 << lane;
        if (lanes == 0) continue;
        // Between the last frame and this one the song position moved by what
        // the audio device played: the press takes its share of that step. A
        // press from before the last frame (or before the first), or from a
        // step that went back (a song started again), goes back by the wall
        // clock from the nearest reading.
        const bool forward = timedHavePrevious && position >= timedPreviousPosition;
        double at = position;
        if (press.counter >= now) {
            at = position;
        } else if (forward && press.counter >= timedPreviousCounter && now > timedPreviousCounter) {
            const double share = static_cast<double>(press.counter - timedPreviousCounter) /
                                 static_cast<double>(now - timedPreviousCounter);
            at = timedPreviousPosition + (position - timedPreviousPosition) * share;
        } else if (forward && press.counter < timedPreviousCounter) {
            at = timedPreviousPosition - static_cast<double>(timedPreviousCounter - press.counter) / f;
        } else {
            at = position - static_cast<double>(now - press.counter) / f;
        }
        timedPresses.push_back({lanes, at});
    }
    timedHavePrevious = true;
    timedPreviousCounter = now;
    timedPreviousPosition = position;
    return true;
}

const std::vector<TimedPress>& GetTimedPresses() { return timedPresses; }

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
