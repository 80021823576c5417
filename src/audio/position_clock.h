#pragma once
#include <cstdint>

// How many output frames the listener has heard, smooth enough to read every
// frame. The output reports the device's own play count often; the count moves
// in steps (whole device periods), so only the reports where it has just moved
// are taken. Between them the count runs on with time, and each one gently
// pulls the line back onto the device's count instead of stepping to it, so
// positions read a frame apart differ by the time between them. Never more
// than was written, never less than was read before.
namespace PositionClock {

constexpr double kRate = 44100.0;

// Output thread: the device's play count at time `seconds`.
void Observe(uint64_t playedFrames, double seconds);
// Output thread: frames handed to the device so far.
void SetWritten(uint64_t frames);
// Any thread; lock-free.
double PlayedFrames(double seconds);
// Forgets everything (a new output starts counting from 0).
void Reset();

}  // namespace PositionClock
