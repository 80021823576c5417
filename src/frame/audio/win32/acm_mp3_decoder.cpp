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

constexpr DWORD kChunkBytes = 16 * 1024;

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
  DWORD dstBytes = 0;
  if (acmStreamSize(stream.handle, kChunkBytes, &dstBytes, ACM_STREAMSIZEF_SOURCE) != 0 || dstBytes == 0) return false;
  // Room for a whole frame more than the chunk holds, whatever the decoder buffers.
  dstBytes = std::max<DWORD>(dstBytes, 64 * 1024) + 1152 * 4;
  std::vector<uint8_t> dst(dstBytes);

  out.rate = first.rate;
  out.channels = first.channels;
  out.samples.clear();
  const size_t maxSamples = size_t(kMaxDecodedFrames) * first.channels;
  size_t pos = first.offset;
  bool begin = true;
  for (;;) {
    const bool last = size - pos <= kChunkBytes;
    ACMSTREAMHEADER h{};
    h.cbStruct = sizeof h;
    h.pbSrc = const_cast<LPBYTE>(bytes + pos);  // read only; the header wants a writable pointer
    h.cbSrcLength = DWORD(std::min<size_t>(size - pos, kChunkBytes));
    h.pbDst = dst.data();
    h.cbDstLength = DWORD(dst.size());
    if (acmStreamPrepareHeader(stream.handle, &h, 0) != 0) return false;
    DWORD flags = last ? ACM_STREAMCONVERTF_END : ACM_STREAMCONVERTF_BLOCKALIGN;
    if (begin) flags |= ACM_STREAMCONVERTF_START;
    const MMRESULT converted = acmStreamConvert(stream.handle, &h, flags);
    acmStreamUnprepareHeader(stream.handle, &h, 0);
    if (converted != 0) break;  // keep what decoded before the damage
    const size_t produced = std::min<size_t>(h.cbDstLengthUsed, dst.size()) / 2;
    const auto* samples = reinterpret_cast<const int16_t*>(dst.data());
    out.samples.insert(out.samples.end(), samples, samples + std::min(produced, maxSamples - out.samples.size()));
    begin = false;
    pos += std::min<size_t>(h.cbSrcLengthUsed, size - pos);
    if (last || out.samples.size() >= maxSamples) break;
    if (h.cbSrcLengthUsed == 0 && h.cbDstLengthUsed == 0) break;  // no progress: never spin
  }
  out.samples.resize(out.samples.size() - out.samples.size() % first.channels);
  return !out.samples.empty();
}
