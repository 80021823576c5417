// Tilts, spins and the jelly pulse, written as the host's scene transform.
#include <cmath>
#include <cstdint>

#include "gameplay/beatmap.h"
#include "gameplay/dance.h"
#include "gameplay/dance_state.h"

namespace Dance {
using namespace State;

namespace {
// Turns held and pressed lanes into a moving 4x4 transform. Each Update adds held lanes to two
// tilt angles, runs at most one of two spins and swings the jelly phase between 0 and 1, then has
// WriteMatrix build the matrix from that shared state and copy it to the target. Update does
// nothing while the dance is disabled; SetEnabled(false) clears the motion and puts the identity
// in the target.
constexpr float FullTurn = 6.28318f;
constexpr float JellySquash = 0.3f;

// Nowhere until the start-up has found the game's own transform (or a test
// points the dance at a buffer): in a game whose transform is unknown the
// dance writes nothing.
float* transformTarget = nullptr;

bool Holds(LaneMask lanes, Lane lane) { return (lanes & (1 << lane)) != 0; }

// Ease-in-out cubic over the quick spin's progress.
float EaseInOutCubic(float a) {
    // The halves meet at 0.5, where both give 0.5; an input of 0.75 gives r = 0.5 and so 0.9375.
    if (a < 0.5f) return 4.0f * a * a * a;
    const float r = 2.0f - 2.0f * a;
    return 1.0f - r * r * r / 2.0f;
}

// Ease-in-out exponential for the jelly.
float EaseInOutExpo(float x) {
    // The power curve never quite reaches its ends (at 0 it would give about 0.0005), so they are
    // returned exactly; Update clamps the phase to exactly 0 or 1.
    if (x == 0.0f) return 0.0f;
    if (x == 1.0f) return 1.0f;
    if (x < 0.5f) return std::pow(2.0f, 20.0f * x - 10.0f) / 2.0f;
    return (2.0f - std::pow(2.0f, 10.0f - 20.0f * x)) / 2.0f;
}

float Cos(float angle) { return static_cast<float>(std::cos(static_cast<double>(angle))); }
float Sin(float angle) { return static_cast<float>(std::sin(static_cast<double>(angle))); }

void StopSpins() {
    slowSpinRunning = false;
    slowSpinAngle = 0.0f;
    quickSpinRunning = false;
    quickSpinProgress = 0.0f;
    spinAngle = 0.0f;
}
}  // namespace

// Keeps the pointer itself, so the sixteen floats must stay valid while it is set.
void SetTransformTarget(float* sixteenFloats) { transformTarget = sixteenFloats; }

void SetEnabled(bool on) {
    enabled = on;
    if (on) return;
    StopSpins();
    tiltA = 0.0f;
    tiltB = 0.0f;
    jellyPhase = 0.0f;
    jellyFalling = false;
    float* m = transformTarget;
    if (!m) return;
    // Indices 0, 5, 10 and 15 are the diagonal.
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void Update(float dt) {
    if (!enabled) return;
    const LaneMask held = Beatmap::GetHeldLanes();
    const LaneMask pressed = Beatmap::GetPressedLanes();

    const float step = inputSpeed * dt;
    if (Holds(held, Left)) tiltA += step;
    if (Holds(held, Right)) tiltA -= step;
    if (Holds(held, Up)) tiltB += step;
    if (Holds(held, Down)) tiltB -= step;

    const bool quickPressed = Holds(pressed, QuickSpin);
    if (Holds(pressed, SlowSpin)) {
        slowSpinRunning = true;
        slowSpinAngle = 0.0f;
        quickSpinRunning = false;
        quickSpinProgress = 0.0f;
        spinAngle = 0.0f;
    }
    if (quickPressed) {  // pressed together with SlowSpin, the quick spin wins
        quickSpinRunning = true;
        quickSpinProgress = 0.0f;
        slowSpinRunning = false;
        slowSpinAngle = 0.0f;
    }

    if (!quickPressed && slowSpinRunning) {
        slowSpinAngle += spinLinearSpeed * dt * FullTurn;
        spinAngle = slowSpinAngle;
        // A full turn looks the same as angle 0, so the reset shows no jump.
        if (slowSpinAngle >= FullTurn) {
            slowSpinRunning = false;
            slowSpinAngle = 0.0f;
            spinAngle = 0.0f;
        }
    }

    if (quickSpinRunning) {
        quickSpinProgress += spinEaseSpeed * dt;
        const float a = quickSpinProgress < 1.0f ? quickSpinProgress : 1.0f;
        spinAngle = EaseInOutCubic(a) * FullTurn;
        if (quickSpinProgress >= 1.0f) {
            quickSpinRunning = false;
            quickSpinProgress = 0.0f;
            spinAngle = 0.0f;
        }
    }

    // The pull back to zero balances a held lane: at the default speeds a tilt levels off near 5 /
    // 4 = 1.25 radians when frames are short.
    const float r = returnSpeed * dt;
    if (!slowSpinRunning && !quickSpinRunning) spinAngle = spinAngle + (0.0f - spinAngle) * r;
    tiltA = tiltA + (0.0f - tiltA) * r;
    tiltB = tiltB + (0.0f - tiltB) * r;

    // At 120 bpm jellyRate is 4, so the phase rises in 0.25 s and falls in 0.25 s: one beat.
    if (jellyFalling) jellyPhase -= jellyRate * dt;
    else jellyPhase += jellyRate * dt;
    if (jellyPhase > 1.0f) {
        jellyPhase = 1.0f;
        jellyFalling = true;
    } else if (jellyPhase < 0.0f) {
        jellyPhase = 0.0f;
        jellyFalling = false;
    }

    WriteMatrix();
}

void WriteMatrix() {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float cA = Cos(tiltA), sA = Sin(tiltA);
    const float cB = Cos(tiltB), sB = Sin(tiltB);
    const float cC = Cos(spinAngle), sC = Sin(spinAngle);

    // Read row by row, this is the rotation by tiltA about the first axis, times tiltB about the
    // second, times spinAngle about the third.
    m[0] = cB * cC;
    m[1] = -cB * sC;
    m[2] = sB;
    m[4] = sA * sB * cC + cA * sC;
    m[5] = cA * cC - sA * sB * sC;
    m[6] = -sA * cB;
    m[8] = sA * sC - cA * sB * cC;
    m[9] = cA * sB * sC + sA * cC;
    m[10] = cA * cB;

    // Phase 0 stretches the first two diagonal entries by 1.3, phase 1 the third; at 0.5 all three
    // get 1.15.
    const float squashAB = 1.0f + JellySquash * EaseInOutExpo(1.0f - jellyPhase);
    m[0] *= squashAB;
    m[5] *= squashAB;
    m[10] *= 1.0f + JellySquash * EaseInOutExpo(jellyPhase);

    float* target = transformTarget;
    if (!target) return;
    for (int i = 0; i < 16; ++i) target[i] = m[i];
}

}  // namespace Dance
