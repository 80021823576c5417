// MP3 through the Audio Compression Manager: the platform's own layer III
// decoder, described by the first frame header we found ourselves.
//
// Opening a conversion stream costs several milliseconds (under Wine 5 to 12:
// the manager asks every installed codec), and a song starts on the game's
// thread. So the codec's driver is held open once found, and a stream no
// longer needed waits idle for the next stream of its rate and channel count,
// which restarts it: the first conversion of each stream carries the start
// flag, which makes the codec drop all it held. The format's bitrate and block
// size are no part of that match: the codec reads each frame's own header, as
// it must for a stream of variable bitrate opened with its first frame's.
#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <msacm.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "audio/mp3_decoder.h"

namespace {
constexpr DWORD kChunkBytes = 4 * 1024;
// Idle streams kept: one a song being left, one made ready for the next, one of another kind.
constexpr size_t kIdleStreams = 3;
}  // namespace

struct Mp3Decoder {
  HACMSTREAM handle = nullptr;
  uint32_t rate = 0;
  uint16_t channels = 0;
  bool begin = true;
  bool refused = false;  // the codec refused a conversion: never reused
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
    if (acmStreamPrepareHeader(handle, &h, 0) != 0) {
      refused = true;
      return false;
    }
    DWORD flags = end ? ACM_STREAMCONVERTF_END : ACM_STREAMCONVERTF_BLOCKALIGN;
    if (begin) flags |= ACM_STREAMCONVERTF_START;
    const MMRESULT converted = acmStreamConvert(handle, &h, flags);
    acmStreamUnprepareHeader(handle, &h, 0);
    if (converted != 0) {
      refused = true;
      return false;
    }
    begin = false;
    produced = std::min<DWORD>(h.cbDstLengthUsed, DWORD(dst.size()));
    consumed = std::min<DWORD>(h.cbSrcLengthUsed, DWORD(length));
    const auto* samples = reinterpret_cast<const int16_t*>(dst.data());
    out.insert(out.end(), samples, samples + produced / 2);
    return true;
  }
};

namespace {

// Never destroyed: the decoder thread may close a stream while a program's
// static destructors run at its exit.
struct Pool {
  std::mutex lock;                 // covers the rest; nothing slow runs under it
  HACMDRIVER driver = nullptr;     // held open until the process ends, once a stream found it
  std::vector<Mp3Decoder*> idle;   // most recently left last
};
Pool& pool = *new Pool;
auto& poolLock = pool.lock;
auto& driver = pool.driver;
auto& idle = pool.idle;

void CloseNow(Mp3Decoder* d) {
  if (d->handle) acmStreamClose(d->handle, 0);
  delete d;
}

Mp3Decoder* TakeIdle(uint32_t rate, uint16_t channels) {
  std::lock_guard<std::mutex> guard(poolLock);
  for (size_t i = idle.size(); i-- > 0;) {
    Mp3Decoder* d = idle[i];
    if (d->rate == rate && d->channels == channels) {
      idle.erase(idle.begin() + ptrdiff_t(i));
      return d;
    }
  }
  return nullptr;
}

bool HasIdle(uint32_t rate, uint16_t channels) {
  std::lock_guard<std::mutex> guard(poolLock);
  return std::any_of(idle.begin(), idle.end(),
                     [&](const Mp3Decoder* d) { return d->rate == rate && d->channels == channels; });
}

// A new stream: through the driver found before, or else by asking every
// codec, after which their answer's driver is held for the next ones.
Mp3Decoder* OpenNew(const Mp3Frame& first) {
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
  HACMDRIVER known;
  {
    std::lock_guard<std::mutex> guard(poolLock);
    known = driver;
  }
  const DWORD flags = ACM_STREAMOPENF_NONREALTIME;
  if (!known || acmStreamOpen(&d->handle, known, &mp3.wfx, &pcm, nullptr, 0, 0, flags) != 0) {
    d->handle = nullptr;
    if (acmStreamOpen(&d->handle, nullptr, &mp3.wfx, &pcm, nullptr, 0, 0, flags) != 0) {
      delete d;
      return nullptr;
    }
    HACMDRIVERID id = nullptr;
    HACMDRIVER found = nullptr;
    if (!known && acmDriverID(reinterpret_cast<HACMOBJ>(d->handle), &id, 0) == 0 && acmDriverOpen(&found, id, 0) == 0) {
      std::lock_guard<std::mutex> guard(poolLock);
      if (!driver) {
        driver = found;
        found = nullptr;
      }
    }
    if (found) acmDriverClose(found, 0);  // another thread found it first
  }
  d->rate = first.rate;
  d->channels = first.channels;
  // Room for all a chunk can hold, whatever the bitrates of its frames: a
  // variable bitrate stream may start at its highest rate and fall to its
  // lowest, and what does not fit stays inside the codec.
  const uint32_t smallestFrame = (first.mpeg1 ? 144 * 32000 : 72 * 8000) / first.rate;
  const size_t framesPerChunk = kChunkBytes / smallestFrame + 2;
  try {
    d->dst.resize(framesPerChunk * first.samplesPerFrame * pcm.nBlockAlign);
  } catch (const std::bad_alloc&) {
    CloseNow(d);
    return nullptr;
  }
  return d;
}

}  // namespace

Mp3Decoder* OpenMp3Decoder(const Mp3Frame& first) {
  if (Mp3Decoder* d = TakeIdle(first.rate, first.channels)) return d;
  return OpenNew(first);
}

void KeepMp3DecoderReady(const Mp3Frame& like) {
  if (HasIdle(like.rate, like.channels)) return;
  CloseMp3Decoder(OpenNew(like));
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
  if (d->refused) {
    CloseNow(d);
    return;
  }
  d->begin = true;
  d->pending.clear();
  Mp3Decoder* surplus = nullptr;
  {
    std::lock_guard<std::mutex> guard(poolLock);
    try {
      idle.push_back(d);
    } catch (const std::bad_alloc&) {
      surplus = d;
    }
    if (!surplus && idle.size() > kIdleStreams) {
      surplus = idle.front();
      idle.erase(idle.begin());
    }
  }
  if (surplus) CloseNow(surplus);
}
