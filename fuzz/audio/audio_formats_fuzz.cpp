// Any bytes as a sound file: the WAV reader and the MP3 frame search must
// answer without reading outside the input, and what they accept must play.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "frame/audio/mp3_frame.h"
#include "frame/audio/resampler.h"
#include "frame/audio/sound_file.h"
#include "frame/audio/wav_format.h"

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
