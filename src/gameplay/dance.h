#pragma once
// Moves the host's scene through the 4x4 transform in its memory.

namespace Dance {
void SetEnabled(bool on);
void Update(float dt);
void WriteMatrix();
void SetParams(float jellyBpm, float returnSpeed, float inputSpeed, float spinLinearSpeed,
               float spinEaseSpeed);
void SetJellyBpm(float bpm);
// Where the transform goes: set by the start-up to the game's own transform
// once its checks held (or by a test); null, the default, writes nothing.
void SetTransformTarget(float* sixteenFloats);
}  // namespace Dance
