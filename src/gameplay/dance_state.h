#pragma once
// State of the dance module, shared by its source files. Not for use outside
// gameplay/ (tests read it).

namespace Dance::State {

// Tuning values; they persist across charts and are changed only by SetParams/SetJellyBpm.
inline float jellyBpm = 120.0f;
inline float returnSpeed = 4.0f;
inline float inputSpeed = 5.0f;
inline float spinLinearSpeed = 1.0f;
inline float spinEaseSpeed = 2.0f;
inline float jellyRate = 4.0f;  // always jellyBpm / 30

// Motion
inline bool enabled = false;
inline float tiltA = 0.0f;
inline float tiltB = 0.0f;
inline float spinAngle = 0.0f;
inline bool slowSpinRunning = false;
inline float slowSpinAngle = 0.0f;
inline bool quickSpinRunning = false;
inline float quickSpinProgress = 0.0f;
inline float jellyPhase = 0.0f;
inline bool jellyFalling = false;

}  // namespace Dance::State
