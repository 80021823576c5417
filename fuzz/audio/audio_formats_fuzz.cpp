// Any bytes as a sound file: the WAV reader, the MP3 frame search and walk, and
// the Ogg page reader and Vorbis decoder must answer without reading outside
// the input, and what they accept must play.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/mp3_frame.h"
#include "audio/mp3_stream.h"
#include "audio/ogg_page.h"
#include "audio/ogg_vorbis_stream.h"
#include "audio/resampler.h"
#include "audio/sound_file.h"
#include "audio/wav_format.h"

namespace {

// Gives every whole Ogg page a matching checksum, so that changed bytes reach
// the Vorbis decoder instead of stopping at the page check.
void Reseal(std::vector<uint8_t>& b) {
  for (size_t at = 0; at + 27 <= b.size() && std::memcmp(&b[at], "OggS", 4) == 0;) {
    size_t size = 27 + b[at + 26];
    if (at + size > b.size()) return;
    for (size_t i = 0; i < b[at + 26]; ++i) size += b[at + 27 + i];
    if (at + size > b.size()) return;
    std::memset(&b[at + 22], 0, 4);
    const uint32_t crc = OggCrc(0, &b[at], size);
    for (int i = 0; i < 4; ++i) b[at + 22 + i] = uint8_t(crc >> (8 * i));
    at += size;
  }
}

// An Ogg Vorbis stream decoded to its end gives whole frames of one or two
// channels, no more than its bound.
void DecodeOgg(const std::vector<uint8_t>& bytes) {
  ByteReader reader{bytes.data(), nullptr, bytes.size()};
  OggVorbisStream ogg;
  if (ogg.Begin(reader) != SoundFailure::None) return;
  if (ogg.Channels() != 1 && ogg.Channels() != 2) std::abort();
  std::vector<int16_t> out;
  uint64_t frames = 0;
  for (bool more = true; more;) {
    out.clear();
    more = ogg.Next(out);
    if (out.size() % ogg.Channels() != 0) std::abort();
    frames += out.size() / ogg.Channels();
    if (frames > kMaxDecodedFrames) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Copied so that the sanitizer sees the exact end of the input.
  const std::vector<uint8_t> bytes(data, data + size);
  const uint8_t* p = bytes.data();

  WavInfo info;
  if (ParseWav(p, size, info)) {
    if (info.dataOffset > size || info.dataBytes > size - info.dataOffset) std::abort();
    if (info.dataBytes % (info.channels * info.bitsPerSample / 8) != 0) std::abort();
  }

  Mp3Frame frame;
  if (FindFirstMp3Frame(p, size, frame)) {
    if (frame.offset + 4 > size || frame.frameBytes < 4) std::abort();
    // Walk the frames that follow, as a decoder would.
    for (size_t pos = frame.offset; pos + 4 <= size;) {
      Mp3Frame next;
      if (!ParseMp3Header(p + pos, next)) break;
      pos += next.frameBytes;
    }
  }
  if (Id3v2Size(p, size) > size) std::abort();

  // The frame walk hands a decoder whole frames of one stream only, and the
  // trim keeps within what the tag and the frames allow.
  Mp3Stream stream;
  if (ScanMp3(p, size, stream)) {
    size_t pos = 0;
    for (uint32_t i = 0; i < stream.frames; ++i) {
      Mp3Frame f;
      if (pos + 4 > stream.bytes.size() || !ParseMp3Header(stream.bytes.data() + pos, f)) std::abort();
      if (f.rate != stream.first.rate || f.channels != stream.first.channels) std::abort();
      pos += f.frameBytes;
    }
    if (pos != stream.bytes.size() || stream.damaged > stream.frames) std::abort();
    Pcm decoded;
    decoded.rate = stream.first.rate;
    decoded.channels = stream.first.channels;
    decoded.samples.assign(std::min<size_t>(size_t(stream.frames) * stream.first.samplesPerFrame, 1 << 16) *
                               decoded.channels, 1);
    const int32_t decoderDelay = size ? int32_t(p[0]) * 8 - 1024 : 0;
    TrimToSong(stream, decoderDelay, decoded);
    const uint64_t total = uint64_t(stream.frames) * stream.first.samplesPerFrame;
    if (decoded.Frames() > total || decoded.samples.size() % decoded.channels != 0) std::abort();
  }

  if (LooksLikeOgg(p, size)) {
    DecodeOgg(bytes);
    std::vector<uint8_t> sealed = bytes;
    Reseal(sealed);
    DecodeOgg(sealed);
  }

  Pcm pcm;
  if (DecodeSound(p, size, pcm)) {
    if (pcm.samples.size() % pcm.channels != 0) std::abort();
    std::vector<float> mix(2 * 256);
    uint64_t position = 0;
    const uint64_t step = ResampleStep(pcm.rate, 44100);
    for (int i = 0; i < 4 && MixResampled(pcm, position, step, 0.5f, mix.data(), 256) == 256; ++i) {
    }
  }
  return 0;
}
