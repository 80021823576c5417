#pragma once
#include <cstdint>

#include "frame/audio/pcm.h"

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
