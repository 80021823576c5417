#pragma once
#include <cstdint>

// The sound device seam: WinMM waveOut on Windows, a hand-driven fake in tests.
// The output runs a thread of its own that asks the mixer for each block.
namespace AudioOutput {

constexpr uint32_t kRate = 44100;  // 16-bit stereo

struct Callbacks {
  // Fill `frames` interleaved stereo frames; called on the output thread, in play order.
  void (*render)(int16_t* stereo, uint32_t frames);
  // The device's count of frames played at time `seconds` (on the clock of Now()).
  void (*observe)(uint64_t playedFrames, double seconds);
};

// Opens the default output device and starts its thread. False when there is no
// device; nothing is left open then and the call may be made again.
bool Open(const Callbacks& callbacks);

// Seconds on a steady clock; cheap.
double Now();

// Times the device found no block waiting (for the timing program).
uint64_t UnderrunCount();

}  // namespace AudioOutput
