#pragma once
// The offset calibration page of the menu: a steady beat on our own click
// track, the player taps along on any lane key, and the page shows the offset
// their taps call for. Enter saves it into the settings file; Back leaves.
#include <cstdint>

namespace Calibration {
constexpr const char* BeatFile = "PulsewickAssets/PWClick.wav";
constexpr double BeatSeconds = 0.5;  // the clicks of the track, from its first sample

void Start();
// Stops the beat; nothing is saved.
void Stop();
// One frame of the page. False once the player has left it (saved or not).
bool Update();
// On the menu's font and sprite, in a viewport w x h.
void Draw(float w, float h);

struct Result {
    int32_t taps = 0;
    double offset = 0.0;  // seconds: what PlayerOffset should be (the taps' mean distance, negated)
    double spread = 0.0;  // seconds: the taps' standard deviation
};
Result GetResult();
}  // namespace Calibration
