// MP3 through the Audio Compression Manager: the platform's own layer III
// decoder, described by the first frame header we found ourselves.
#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <msacm.h>

#include <algorithm>
#include <vector>

#include "frame/audio/mp3_decoder.h"

namespace {

constexpr DWORD kChunkBytes = 4 * 1024;

struct AcmStream {
  HACMSTREAM handle = nullptr;
  ~AcmStream() {
    if (handle) acmStreamClose(handle, 0);
  }
};

}  // namespace

bool DecodeMp3(const uint8_t* bytes, size_t size, const Mp3Frame& first, Pcm& out) {
  if (first.offset >= size) return false;
  MPEGLAYER3WAVEFORMAT mp3{};
  mp3.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  mp3.wfx.nChannels = first.channels;
  mp3.wfx.nSamplesPerSec = first.rate;
  mp3.wfx.nAvgBytesPerSec = first.bitrate / 8;
  mp3.wfx.nBlockAlign = 1;
  mp3.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
  mp3.wID = MPEGLAYER3_ID_MPEG;
  mp3.fdwFlags = MPEGLAYER3_FLAG_PADDING_ISO;
  mp3.nBlockSize = WORD(first.frameBytes);
  mp3.nFramesPerBlock = 1;
  mp3.nCodecDelay = 0;

  WAVEFORMATEX pcm{};
  pcm.wFormatTag = WAVE_FORMAT_PCM;
  pcm.nChannels = first.channels;
  pcm.nSamplesPerSec = first.rate;
  pcm.wBitsPerSample = 16;
  pcm.nBlockAlign = WORD(first.channels * 2);
  pcm.nAvgBytesPerSec = first.rate * pcm.nBlockAlign;

  AcmStream stream;
  if (acmStreamOpen(&stream.handle, nullptr, &mp3.wfx, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != 0) {
    stream.handle = nullptr;
    return false;
  }
  // Room for all a chunk can hold, whatever the bitrates of its frames: a
  // variable bitrate stream may start at its highest rate and fall to its
  // lowest, and what does not fit stays inside the codec.
  const uint32_t smallestFrame = (first.mpeg1 ? 144 * 32000 : 72 * 8000) / first.rate;
  const size_t framesPerChunk = kChunkBytes / smallestFrame + 2;
  std::vector<uint8_t> dst(framesPerChunk * first.samplesPerFrame * pcm.nBlockAlign);

  out.rate = first.rate;
  out.channels = first.channels;
  out.samples.clear();
  const size_t maxSamples = size_t(kMaxDecodedFrames) * first.channels;
  bool begin = true;
  DWORD produced = 0, consumed = 0;
  // Converts `length` bytes at `src` (none: only what the codec still holds)
  // and keeps the output; false when the codec refuses.
  auto convert = [&](const uint8_t* src, size_t length, bool end) {
    static uint8_t none[1];
    ACMSTREAMHEADER h{};
    h.cbStruct = sizeof h;
    h.pbSrc = const_cast<LPBYTE>(length ? src : none);  // read only; the header wants a writable pointer
    h.cbSrcLength = DWORD(length);
    h.pbDst = dst.data();
    h.cbDstLength = DWORD(dst.size());
    if (acmStreamPrepareHeader(stream.handle, &h, 0) != 0) return false;
    DWORD flags = end ? ACM_STREAMCONVERTF_END : ACM_STREAMCONVERTF_BLOCKALIGN;
    if (begin) flags |= ACM_STREAMCONVERTF_START;
    const MMRESULT converted = acmStreamConvert(stream.handle, &h, flags);
    acmStreamUnprepareHeader(stream.handle, &h, 0);
    if (converted != 0) return false;
    begin = false;
    produced = std::min<DWORD>(h.cbDstLengthUsed, DWORD(dst.size()));
    consumed = std::min<DWORD>(h.cbSrcLengthUsed, DWORD(length));
    const auto* samples = reinterpret_cast<const int16_t*>(dst.data());
    out.samples.insert(out.samples.end(), samples,
                       samples + std::min<size_t>(produced / 2, maxSamples - out.samples.size()));
    return true;
  };

  size_t pos = first.offset;
  while (pos < size && out.samples.size() < maxSamples) {
    const size_t length = std::min<size_t>(size - pos, kChunkBytes);
    if (!convert(bytes + pos, length, pos + length == size)) break;  // keep what decoded before the damage
    pos += consumed;
    if (consumed == 0 && produced == 0) break;  // no progress: never spin
  }
  // Whatever a codec still holds comes out once it is told the stream ended
  // (Wine's gives everything at once; others may hold frames back).
  for (int i = 0; i < 64 && out.samples.size() < maxSamples; ++i)
    if (!convert(nullptr, 0, true) || produced == 0) break;
  out.samples.resize(out.samples.size() - out.samples.size() % first.channels);
  return !out.samples.empty();
}
