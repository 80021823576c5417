// MP3 through the Audio Compression Manager: the platform's own layer III
// decoder, described by the first frame header we found ourselves.
#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <msacm.h>

#include <algorithm>
#include <new>
#include <vector>

#include "frame/audio/mp3_decoder.h"

namespace {
constexpr DWORD kChunkBytes = 4 * 1024;
}  // namespace

struct Mp3Decoder {
  HACMSTREAM handle = nullptr;
  uint16_t channels = 0;
  bool begin = true;
  std::vector<uint8_t> pending;  // bytes the codec has not taken yet
  std::vector<uint8_t> dst;
  DWORD produced = 0, consumed = 0;

  // Converts `length` bytes at `src` (none: only what the codec still holds)
  // and keeps the output; false when the codec refuses.
  bool Convert(const uint8_t* src, size_t length, bool end, std::vector<int16_t>& out) {
    static uint8_t none[1];
    ACMSTREAMHEADER h{};
    h.cbStruct = sizeof h;
    h.pbSrc = const_cast<LPBYTE>(length ? src : none);  // read only; the header wants a writable pointer
    h.cbSrcLength = DWORD(length);
    h.pbDst = dst.data();
    h.cbDstLength = DWORD(dst.size());
    if (acmStreamPrepareHeader(handle, &h, 0) != 0) return false;
    DWORD flags = end ? ACM_STREAMCONVERTF_END : ACM_STREAMCONVERTF_BLOCKALIGN;
    if (begin) flags |= ACM_STREAMCONVERTF_START;
    const MMRESULT converted = acmStreamConvert(handle, &h, flags);
    acmStreamUnprepareHeader(handle, &h, 0);
    if (converted != 0) return false;
    begin = false;
    produced = std::min<DWORD>(h.cbDstLengthUsed, DWORD(dst.size()));
    consumed = std::min<DWORD>(h.cbSrcLengthUsed, DWORD(length));
    const auto* samples = reinterpret_cast<const int16_t*>(dst.data());
    out.insert(out.end(), samples, samples + produced / 2);
    return true;
  }
};

Mp3Decoder* OpenMp3Decoder(const Mp3Frame& first) {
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

  auto* d = new (std::nothrow) Mp3Decoder;
  if (!d) return nullptr;
  if (acmStreamOpen(&d->handle, nullptr, &mp3.wfx, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != 0) {
    delete d;
    return nullptr;
  }
  d->channels = first.channels;
  // Room for all a chunk can hold, whatever the bitrates of its frames: a
  // variable bitrate stream may start at its highest rate and fall to its
  // lowest, and what does not fit stays inside the codec.
  const uint32_t smallestFrame = (first.mpeg1 ? 144 * 32000 : 72 * 8000) / first.rate;
  const size_t framesPerChunk = kChunkBytes / smallestFrame + 2;
  try {
    d->dst.resize(framesPerChunk * first.samplesPerFrame * pcm.nBlockAlign);
  } catch (const std::bad_alloc&) {
    CloseMp3Decoder(d);
    return nullptr;
  }
  return d;
}

bool FeedMp3Decoder(Mp3Decoder* d, const uint8_t* bytes, size_t size, bool end, std::vector<int16_t>& out) {
  if (!d) return false;
  auto& pending = d->pending;
  pending.insert(pending.end(), bytes, bytes + size);
  size_t pos = 0;
  bool ok = true;
  while (pos < pending.size()) {
    const size_t length = std::min<size_t>(pending.size() - pos, kChunkBytes);
    if (!d->Convert(pending.data() + pos, length, end && pos + length == pending.size(), out)) {
      ok = false;
      break;
    }
    pos += d->consumed;
    if (d->consumed == 0 && d->produced == 0) break;  // no progress: wait for more, never spin
  }
  pending.erase(pending.begin(), pending.begin() + pos);
  // Whatever a codec still holds comes out once it is told the stream ended
  // (Wine's gives everything at once; others may hold frames back).
  if (end || !ok) {
    for (int i = 0; i < 64; ++i)
      if (!d->Convert(nullptr, 0, true, out) || d->produced == 0) break;
  }
  return ok;
}

void CloseMp3Decoder(Mp3Decoder* d) {
  if (!d) return;
  if (d->handle) acmStreamClose(d->handle, 0);
  delete d;
}
