// The sound device: WinMM waveOut at 44100 Hz, 16-bit stereo, fed by a thread
// of our own from a short ring of small buffers.
#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <vector>

#include "frame/audio/audio_output.h"

namespace {

// Three buffers of 5.8 ms: about 17 ms between the mixer and the listener.
constexpr int kBuffers = 3;
constexpr uint32_t kBufferFrames = 256;
// The thread also wakes this often without a finished buffer, to read the play count.
constexpr DWORD kWakeMs = 2;

HWAVEOUT device = nullptr;
HANDLE wake = nullptr;
WAVEHDR headers[kBuffers];
std::vector<int16_t> memory;
AudioOutput::Callbacks callbacks;
std::atomic<uint64_t> underruns{0};

double SecondsPerTick() {
  static const double value = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return 1.0 / double(f.QuadPart);
  }();
  return value;
}

// waveOut counts in 32 bits; our count goes on past the wrap (27 hours).
uint64_t PlayedFrames() {
  static uint64_t high = 0;
  static uint32_t last = 0;
  MMTIME t{};
  t.wType = TIME_SAMPLES;
  if (waveOutGetPosition(device, &t, sizeof t) != MMSYSERR_NOERROR) return high | last;
  uint32_t now = t.wType == TIME_SAMPLES ? t.u.sample : t.wType == TIME_BYTES ? t.u.cb / 4 : last;
  if (now < last) high += uint64_t(1) << 32;
  last = now;
  return high | now;
}

DWORD WINAPI Run(void*) {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  int next = 0;
  for (;;) {
    WaitForSingleObject(wake, kWakeMs);
    int free = 0;
    while (free < kBuffers && (headers[(next + free) % kBuffers].dwFlags & WHDR_DONE)) ++free;
    if (free == kBuffers) underruns.fetch_add(1, std::memory_order_relaxed);
    // Refill in play order, so the frames we count are the frames the device plays.
    for (; free > 0; --free, next = (next + 1) % kBuffers) {
      WAVEHDR& h = headers[next];
      callbacks.render(reinterpret_cast<int16_t*>(h.lpData), kBufferFrames);
      h.dwFlags &= ~WHDR_DONE;
      waveOutWrite(device, &h, sizeof h);
    }
    callbacks.observe(PlayedFrames(), AudioOutput::Now());
  }
}

}  // namespace

namespace AudioOutput {

bool Open(const Callbacks& cb) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = kRate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = kRate * 4;
  wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!wake) return false;
  if (waveOutOpen(&device, WAVE_MAPPER, &format, DWORD_PTR(wake), 0, CALLBACK_EVENT) != MMSYSERR_NOERROR) {
    CloseHandle(wake);
    wake = nullptr;
    device = nullptr;
    return false;
  }
  callbacks = cb;
  memory.assign(size_t(kBuffers) * kBufferFrames * 2, 0);
  for (int i = 0; i < kBuffers; ++i) {
    WAVEHDR& h = headers[i];
    h = WAVEHDR{};
    h.lpData = reinterpret_cast<LPSTR>(memory.data() + size_t(i) * kBufferFrames * 2);
    h.dwBufferLength = kBufferFrames * 4;
    waveOutPrepareHeader(device, &h, sizeof h);
    h.dwFlags |= WHDR_DONE;  // free for the thread's first round
  }
  HANDLE thread = CreateThread(nullptr, 0, &Run, nullptr, 0, nullptr);
  if (!thread) {
    for (WAVEHDR& h : headers) waveOutUnprepareHeader(device, &h, sizeof h);
    waveOutClose(device);
    CloseHandle(wake);
    device = nullptr;
    wake = nullptr;
    return false;
  }
  CloseHandle(thread);  // it runs for the life of the process, like the output
  return true;
}

double Now() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return double(c.QuadPart) * SecondsPerTick();
}

uint64_t UnderrunCount() { return underruns.load(std::memory_order_relaxed); }

}  // namespace AudioOutput
