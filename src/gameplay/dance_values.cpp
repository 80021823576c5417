// The dance's tuning values.
#include "gameplay/dance.h"
#include "gameplay/dance_state.h"

namespace Dance {
using namespace State;

// Stores the tuning that Update reads, with jellyRate kept at bpm / 30 so that the jelly rises and
// falls once per beat.
void SetParams(float jelly, float returnSpeedValue, float inputSpeedValue, float spinLinear, float spinEase) {
    jellyBpm = jelly;
    returnSpeed = returnSpeedValue;
    inputSpeed = inputSpeedValue;
    spinLinearSpeed = spinLinear;
    spinEaseSpeed = spinEase;
    jellyRate = jelly / 30.0f;
}

// Leaves the speeds alone; 150 bpm gives a jellyRate of 5.
void SetJellyBpm(float bpm) {
    jellyBpm = bpm;
    jellyRate = bpm / 30.0f;
}

}  // namespace Dance
