/*
 * Adds decoded 16-bit sound to a stereo float buffer while converting its sample rate. A step
 * computed from the two rates moves a fixed-point position that the caller keeps, so the next
 * block goes on at the exact fraction. The channel count picks a mono or stereo loop, and a whole
 * sound runs through it as one piece.
 */
#include "audio/resampler.h"

namespace {

// Catmull-Rom through four neighbours, at fraction t between y1 and y2.
inline float Cubic(float y0, float y1, float y2, float y3, float t) {
  const float c1 = 0.5f * (y2 - y0);
  const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
  const float c3 = 0.5f * (y3 - y0) + 1.5f * (y1 - y2);
  return ((c3 * t + c2) * t + c1) * t + y1;
}

template <int Channels>
uint32_t Mix(const PcmView& view, uint64_t& position, uint64_t step, float volume, float* mix, uint32_t frames) {
  const int16_t* s = view.samples;
  const int64_t first = view.first, end = view.first + view.count;
  const float scale = volume * (1.0f / 32768.0f);
  uint64_t pos = position;
  uint32_t done = 0;
  auto at = [&](int64_t i, int c) -> float { return i >= first && i < end ? float(s[(i - first) * Channels + c]) : 0.0f; };
  for (; done < frames; ++done, pos += step) {
    const int64_t i = int64_t(pos >> 32);
    // Leaves before `pos` moves on, so the position handed back is that of the first frame not
    // produced.
    if (i >= view.stop) break;
    float v[2];
    if (step == kOneFrame) {
      for (int c = 0; c < Channels; ++c) v[c] = at(i, c);
    } else {
      const float t = float(uint32_t(pos)) * (1.0f / 4294967296.0f);
      for (int c = 0; c < Channels; ++c) {
        // Away from the edges all four neighbours are stored and can be read directly; near them
        // `at` supplies zeros.
        if (i - 1 >= first && i + 2 < end) {
          const int16_t* p = s + (i - 1 - first) * Channels + c;
          v[c] = Cubic(p[0], p[Channels], p[2 * Channels], p[3 * Channels], t);
        } else {
          v[c] = Cubic(at(i - 1, c), at(i, c), at(i + 1, c), at(i + 2, c), t);
        }
      }
    }
    if (Channels == 1) v[1] = v[0];
    mix[2 * done] += v[0] * scale;
    mix[2 * done + 1] += v[1] * scale;
  }
  position = pos;
  return done;
}

}  // namespace

uint64_t ResampleStep(uint32_t sourceRate, uint32_t outputRate) {
  // Half the divisor is added to round to nearest: 44100 to 48000 gives 3946001203, about 0.91875
  // of a frame. `outputRate` must not be zero.
  return ((uint64_t(sourceRate) << 32) + outputRate / 2) / outputRate;
}

uint32_t MixResampled(const PcmView& view, uint64_t& position, uint64_t step, float volume, float* mix,
                      uint32_t frames) {
  return view.channels == 1 ? Mix<1>(view, position, step, volume, mix, frames)
                            : Mix<2>(view, position, step, volume, mix, frames);
}

uint32_t MixResampled(const Pcm& pcm, uint64_t& position, uint64_t step, float volume, float* mix,
                      uint32_t frames) {
  const int64_t n = int64_t(pcm.Frames());
  return MixResampled(PcmView{pcm.samples.data(), pcm.channels, 0, n, n}, position, step, volume, mix, frames);
}
