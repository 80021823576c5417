// Lane keys (or autoplay) into the lanes pressed and held in this frame.

#include "gameplay/beatmap.h"
#include "gameplay/chart_state.h"
#include "platform/key_sampler.h"
#include "platform/platform.h"
#include "settings/settings.h"

#include <vector>

namespace Beatmap {
using namespace State;

namespace {
constexpr float AutoPulseSeconds = 0.02f;  // lanes kept down: one press, then already down
constexpr float AutoHoldSeconds = 0.1f;    // lanes shown as held

// The hook that stamps presses can die unseen: Windows removes a low-level
// hook that once missed the system's timeout, and says nothing. Polling still
// sees every press, so a fresh lane press that the hook did not deliver within
// this long before shows it.
constexpr double SameTapSeconds = 0.25;
uint64_t hookSawLane[6] = {};  // counter of the hook's last press per lane
uint64_t pollSawLane[6] = {};  // counter of the frame whose polling judged one
bool hookSilent = false;       // polled keys serve until the hook delivers again

bool Within(uint64_t a, uint64_t b, uint64_t window) { return (a > b ? a - b : b - a) <= window; }

// Watches the hook against polling. False while polled keys must serve: from
// the frame that finds the hook silent (it is set again then) to the frame
// whose presses show it delivers again. Of those, the presses polling has
// judged already are dropped.
void NoteHookPresses(const std::vector<Platform::KeyPress>& presses) {
    for (const Platform::KeyPress& press : presses)
        for (int lane = 0; lane < 6; ++lane)
            if (laneKeys[lane] == press.virtualKey) hookSawLane[lane] = press.counter;
}

bool HookDelivers(std::vector<Platform::KeyPress>& presses, uint64_t now, uint64_t frequency) {
    const auto window = static_cast<uint64_t>(SameTapSeconds * static_cast<double>(frequency));
    NoteHookPresses(presses);
    const LaneMask polled = autoplay ? 0 : pressedLanes;
    if (hookSilent) {
        if (presses.empty()) {
            for (int lane = 0; lane < 6; ++lane)
                if (polled & (1 << lane)) pollSawLane[lane] = now;
            return false;
        }
        // A press that polling judged in an earlier frame is not judged again.
        // This frame's polled keys are not judged at all from here on.
        hookSilent = false;
        std::erase_if(presses, [&](const Platform::KeyPress& press) {
            for (int lane = 0; lane < 6; ++lane)
                if (laneKeys[lane] == press.virtualKey && pollSawLane[lane] != 0 &&
                    Within(pollSawLane[lane], press.counter, window))
                    return true;
            return false;
        });
        Platform::DebugOutput("Pulsewick: the keyboard hook delivers again: presses are stamped again");
        return true;
    }
    for (int lane = 0; lane < 6; ++lane) {
        if (!(polled & (1 << lane))) continue;
        if (hookSawLane[lane] != 0 && now >= hookSawLane[lane] && now - hookSawLane[lane] <= window) continue;
        hookSilent = true;
        for (int l = 0; l < 6; ++l)
            if (polled & (1 << l)) pollSawLane[l] = now;
        const bool renewed = Platform::RenewKeySampler();
        Platform::DebugOutput(renewed ? "Pulsewick: the keyboard hook missed a lane press: set again; polled keys "
                                        "serve until it delivers"
                                      : "Pulsewick: the keyboard hook missed a lane press and cannot be set again: "
                                        "polled keys serve");
        return false;
    }
    return true;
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
    NoteHookPresses(stale);  // the hook did deliver them
}

bool SampleTimedPresses(double position) {
    timedPresses.clear();
    uint64_t now = 0;
    uint64_t frequency = 0;
    timedInput = GetSettings().PreciseInput && Platform::StartKeySampler() && Platform::QueryCounter(now) &&
                 Platform::QueryCounterFrequency(frequency) && frequency > 0;
    static std::vector<Platform::KeyPress> presses;  // kept: no allocation per frame
    Platform::TakeKeyPresses(presses);
    if (timedInput) timedInput = HookDelivers(presses, now, frequency);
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
