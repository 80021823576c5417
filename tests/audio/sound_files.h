/*
 * Sine and Constant make interleaved float samples, WavBytes turns them into a whole WAV image in
 * memory, and WriteFile stores bytes and returns the path for a loader to open. The samples carry
 * no rate or channel count, so the generator and WavBytes must be given the same ones.
 * ScratchFolder has to run before WriteFile, which creates no folders.
 */
#pragma once
// Sounds made by the tests themselves: WAV bytes from sample values, and files
// in a scratch folder of the test's own.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace TestSounds {

inline void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline void PutTag(std::vector<uint8_t>& b, const char* tag) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(tag[i]));
}

// Interleaved samples in -1..1, written in the given sample format.
inline std::vector<uint8_t> WavBytes(uint32_t rate, uint16_t channels, uint16_t bits, bool isFloat,
                                     const std::vector<float>& samples) {
  std::vector<uint8_t> data;
  for (float s : samples) {
    // Floats go out as their raw 32 bits whatever bits says, so it must be 32 for the header to
    // match.
    if (isFloat) {
      uint32_t u;
      std::memcpy(&u, &s, 4);
      Put32(data, u);
      continue;
    }
    // Full scale is symmetric: at 16 bits, 1.0 gives 32767 and -1.0 gives -32767; 8-bit samples
    // are unsigned, so there 127 and -127 become 255 and 1.
    const double scaled = std::round(double(s) * ((1u << (bits - 1)) - 1));
    const int64_t v = int64_t(scaled);
    if (bits == 8) {
      data.push_back(uint8_t(v + 128));
    } else {
      for (int i = 0; i < bits / 8; ++i) data.push_back(uint8_t(uint64_t(v) >> (8 * i)));
    }
  }
  std::vector<uint8_t> b;
  PutTag(b, "RIFF");
  // Counts what follows this field: 36 header bytes plus the samples.
  Put32(b, uint32_t(4 + 8 + 16 + 8 + data.size()));
  PutTag(b, "WAVE");
  PutTag(b, "fmt ");
  Put32(b, 16);
  Put16(b, isFloat ? 3 : 1);
  Put16(b, channels);
  Put32(b, rate);
  Put32(b, rate * channels * bits / 8);
  Put16(b, channels * bits / 8);
  Put16(b, bits);
  PutTag(b, "data");
  Put32(b, uint32_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

inline std::vector<float> Sine(uint32_t rate, uint16_t channels, double seconds, double hz, float amplitude) {
  // Rounded, because a product just under a whole number would otherwise lose a frame.
  const size_t frames = size_t(std::llround(seconds * rate));
  std::vector<float> s(frames * channels);
  for (size_t i = 0; i < frames; ++i)
    for (uint16_t c = 0; c < channels; ++c)
      s[i * channels + c] = amplitude * float(std::sin(2 * 3.14159265358979 * hz * double(i) / rate));
  return s;
}

inline std::vector<float> Constant(uint32_t rate, uint16_t channels, double seconds, float value) {
  return std::vector<float>(size_t(std::llround(seconds * rate)) * channels, value);
}

// A fresh folder beside the test program, emptied first.
inline std::filesystem::path ScratchFolder(const std::string& name) {
  const auto dir = std::filesystem::current_path() / ("scratch-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline std::string WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the caller opens the path.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path.string();
}

}  // namespace TestSounds
