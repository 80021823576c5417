#pragma once
#include <cstdint>

// The sound device reports what it has played in 32 bits, as sample frames or
// as bytes (4 a frame at 16-bit stereo). The bytes wrap four times as often as
// the frames: after 6.8 hours of output instead of 27. This carries the count
// on in 64 bits of frames whatever the unit of each reading.
struct PlayedCount {
  uint64_t total = 0;        // the device's count so far in the unit of the last reading, unwrapped
  uint32_t unitsPerFrame = 1;
};

// Takes one reading of `unitsPerFrame` units a frame (1 for frames, 4 for
// bytes) and returns the frames played so far.
uint64_t UnwrapPlayed(PlayedCount& count, uint32_t reading, uint32_t unitsPerFrame);
