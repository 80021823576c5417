// Any bytes as a sound file: the WAV reader, the MP3 frame search and walk must
// answer without reading outside the input, and what they accept must play.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/mp3_frame.h"
#include "audio/mp3_stream.h"
#include "audio/resampler.h"
#include "audio/sound_file.h"
#include "audio/wav_format.h"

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
