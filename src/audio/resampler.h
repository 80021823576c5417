#pragma once
#include <cstdint>

#include "audio/pcm.h"

// Source positions are fixed point, 32.32 frames, so that a long song neither
// drifts nor loses the fraction between output blocks.
constexpr uint64_t kOneFrame = uint64_t(1) << 32;

// Source frames advanced per output frame.
uint64_t ResampleStep(uint32_t sourceRate, uint32_t outputRate);

// Adds up to `frames` stereo frames of `pcm`, read from `position` on and
// scaled by `volume`, to the interleaved float buffer `mix` (mono plays on both
// sides). Rates that differ are bridged by cubic interpolation. Advances
// `position`; returns the frames produced, fewer than asked when the sound ends.
uint32_t MixResampled(const Pcm& pcm, uint64_t& position, uint64_t step, float volume, float* mix,
                      uint32_t frames);

// A piece of a sound being decoded: frames [first, first + count) at
// `samples`. Frames outside it are silence; mixing stops before frame `stop`,
// which leaves a piece that the sound goes on past room for the neighbours
// the interpolation reads.
struct PcmView {
  const int16_t* samples;
  uint16_t channels;
  int64_t first, count, stop;
};
uint32_t MixResampled(const PcmView& view, uint64_t& position, uint64_t step, float volume, float* mix,
                      uint32_t frames);
