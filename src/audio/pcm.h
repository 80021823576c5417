#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Decoded sound: interleaved signed 16-bit samples, one or two channels, at the
// file's own rate. Short sounds are decoded whole when their stream is created;
// songs are decoded as they play (SoundStream).
struct Pcm {
  uint32_t rate = 0;
  uint16_t channels = 0;
  std::vector<int16_t> samples;

  size_t Frames() const { return channels ? samples.size() / channels : 0; }
};

// Longest sound we decode: bounds the memory a strange or hostile file can claim.
constexpr uint64_t kMaxDecodedFrames = 44100ull * 60 * 30;
