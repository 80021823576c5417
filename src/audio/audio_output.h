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

// Stops the thread and closes the device, for a program about to end: Wine's
// sound driver can fail in its own teardown when a process ends with a device
// open. Nothing when not open. The overlay never calls it.
void Close();

// Seconds on a steady clock; cheap.
double Now();

// One line for whoever watches the engine: the debugger output on Windows.
void Note(const char* line);

// What the output thread has been through, for the timing program.
struct Stats {
  uint64_t played = 0;          // the device's own count of frames played, as last reported
  uint64_t underruns = 0;       // times every buffer had played before we refilled one
  double renderSeconds = 0;     // wall time spent in `render`
  double threadCpuSeconds = 0;  // CPU time of the output thread, all its work included
};
Stats GetStats();
// GetStats().played alone, without the cost of the rest (the output thread's
// CPU time asks the system): cheap enough for the game's thread.
uint64_t LastPlayed();

}  // namespace AudioOutput
