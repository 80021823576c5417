/*
 * Walks a WAV file's chunks to learn its sample layout, then turns the samples into 16-bit values.
 * Both ParseWav forms share one walk through a ByteReader that fills a WavInfo, and DecodeWav
 * hands the result to ConvertWavSamples. The conversion checks nothing itself, so it needs a
 * WavInfo from a ParseWav that returned true.
 */
#include "audio/wav_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// Fields are stored before they are checked, so a false return can leave `info` partly filled.
bool ReadFmt(const uint8_t* p, size_t size, WavInfo& info) {
  if (size < 16) return false;
  uint16_t tag = Le16(p);
  info.channels = Le16(p + 2);
  info.rate = Le32(p + 4);
  uint16_t blockAlign = Le16(p + 12);
  info.bitsPerSample = Le16(p + 14);
  if (tag == kFormatExtensible) {
    // The sub-format GUID starts with the plain format tag.
    if (size < 40) return false;
    tag = Le16(p + 24);
  }
  if (tag != kFormatPcm && tag != kFormatFloat) return false;
  info.isFloat = tag == kFormatFloat;
  if (info.channels < 1 || info.channels > 2) return false;
  if (info.rate < 1000 || info.rate > 384000) return false;
  const uint16_t b = info.bitsPerSample;
  if (info.isFloat ? b != 32 : (b != 8 && b != 16 && b != 24 && b != 32)) return false;
  // Samples must be tightly packed: stereo 24-bit needs 2 * 24 / 8 = 6, and 24-bit samples in
  // 4-byte slots are refused. SampleAt and the frame arithmetic rely on this.
  return blockAlign == info.channels * b / 8;
}

// Scales each layout to the 16-bit range but keeps the fraction, leaving rounding and clamping to
// the caller.
float SampleAt(const uint8_t* p, const WavInfo& info) {
  switch (info.bitsPerSample) {
    // Eight-bit samples are unsigned around 128: 0 gives -32768 and 255 gives 32512.
    case 8: return (float(p[0]) - 128.0f) * 256.0f;
    case 16: return float(int16_t(Le16(p)));
    case 24: {
      // Flipping the top bit and subtracting it extends the sign: 0xFFFFFF becomes 0x7FFFFF, then
      // -1.
      const int32_t v = int32_t((p[0] | p[1] << 8 | p[2] << 16) ^ 0x800000) - 0x800000;
      return float(v) / 256.0f;
    }
    default:
      if (info.isFloat) {
        float f;
        uint32_t bits = Le32(p);
        std::memcpy(&f, &bits, 4);
        // NaN would pass through the clamp, and converting it to an integer is undefined;
        // infinities do clamp.
        return std::isnan(f) ? 0.0f : f * 32768.0f;
      }
      return float(int32_t(Le32(p))) / 65536.0f;
  }
}

}  // namespace

bool LooksLikeWav(const uint8_t* bytes, size_t size) {
  return size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WAVE", 4) == 0;
}

bool ParseWav(const ByteReader& reader, WavInfo& info) {
  info = WavInfo{};
  uint8_t head[12];
  if (reader.Read(0, head, sizeof head) != sizeof head || !LooksLikeWav(head, sizeof head)) return false;
  const uint64_t size = reader.size;
  bool haveFmt = false;
  uint64_t pos = 12;
  // The RIFF size is ignored: writers that stream leave it wrong; the file size rules.
  while (size - pos >= 8) {
    uint8_t chunk[8];
    if (reader.Read(pos, chunk, 8) != 8) return false;
    const uint64_t body = pos + 8;
    const uint64_t claimed = Le32(chunk + 4);
    const uint64_t available = std::min(claimed, size - body);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      uint8_t fmt[40];
      const size_t length = size_t(std::min<uint64_t>(available, sizeof fmt));
      if (reader.Read(body, fmt, length) != length || !ReadFmt(fmt, length, info)) return false;
      haveFmt = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // The frame size below comes from the format, and would be a zero divisor without it.
      if (!haveFmt) return false;
      const size_t frameBytes = size_t(info.channels) * info.bitsPerSample / 8;
      info.dataOffset = size_t(body);
      info.dataBytes = size_t(available - available % frameBytes);
      return true;
    }
    if (claimed > size - body) return false;  // a chunk before the samples runs off the end
    // Odd-sized chunks are followed by a pad byte: a claimed 5 advances 6.
    pos = body + claimed + (claimed & 1);
    // Keeps `size - pos` in the loop condition from wrapping.
    if (pos > size) return false;
  }
  return false;
}

bool ParseWav(const uint8_t* bytes, size_t size, WavInfo& info) {
  return ParseWav(ByteReader{bytes, nullptr, size}, info);
}

void ConvertWavSamples(const uint8_t* bytes, size_t count, const WavInfo& info, int16_t* out) {
  const size_t sampleBytes = info.bitsPerSample / 8;
  for (size_t i = 0; i < count; ++i, bytes += sampleBytes) {
    const float v = std::round(SampleAt(bytes, info));
    // Full-scale float 1.0 arrives as 32768 and is held to 32767.
    out[i] = int16_t(std::clamp(v, -32768.0f, 32767.0f));
  }
}

bool DecodeWav(const uint8_t* bytes, size_t size, Pcm& out) {
  WavInfo info;
  if (!ParseWav(bytes, size, info)) return false;
  const size_t sampleBytes = info.bitsPerSample / 8;
  size_t count = info.dataBytes / sampleBytes;
  // The limit counts frames, so scaling by channels keeps the cut on a frame boundary.
  count = std::min<uint64_t>(count, kMaxDecodedFrames * info.channels);
  out.rate = info.rate;
  out.channels = info.channels;
  out.samples.resize(count);
  ConvertWavSamples(bytes + info.dataOffset, count, info, out.samples.data());
  return true;
}
