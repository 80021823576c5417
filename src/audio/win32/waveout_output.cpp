// The sound device: WinMM waveOut at 44100 Hz, 16-bit stereo, fed by a thread
// of our own from a short ring of small buffers.
#include <windows.h>
#include <mmsystem.h>

#include <atomic>

#include "audio/audio_output.h"
#include "audio/played_count.h"
#include "platform/platform.h"
#include "platform/win32/thread_stack.h"

namespace {

// Four buffers of 5 ms: 20 ms between the mixer and the listener.
constexpr int kBuffers = 4;
constexpr uint32_t kBufferFrames = 220;
// The device wakes the thread as buffers finish, which is also when its play
// count moves; the timeout only keeps the count read should that ever stall.
constexpr DWORD kWakeMs = 10;

HWAVEOUT device = nullptr;
HANDLE wake = nullptr;
WAVEHDR headers[kBuffers];
int16_t* memory = nullptr;  // never freed: the device may read it until the process ends
AudioOutput::Callbacks callbacks;
HANDLE thread = nullptr;
std::atomic<bool> closing{false};
std::atomic<uint64_t> underruns{0};
std::atomic<uint64_t> lastPlayed{0};
std::atomic<double> renderSeconds{0};

double SecondsPerTick() {
  static const double value = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return 1.0 / double(f.QuadPart);
  }();
  return value;
}

// waveOut counts in 32 bits, of frames or of bytes; ours goes on past the wrap.
PlayedCount playedCount;

uint64_t PlayedFrames() {
  MMTIME t{};
  t.wType = TIME_SAMPLES;
  if (waveOutGetPosition(device, &t, sizeof t) == MMSYSERR_NOERROR) {
    if (t.wType == TIME_SAMPLES) return UnwrapPlayed(playedCount, t.u.sample, 1);
    if (t.wType == TIME_BYTES) return UnwrapPlayed(playedCount, t.u.cb, 4);
  }
  return playedCount.total / playedCount.unitsPerFrame;  // no reading: the count as it stood
}

// Fills and queues every buffer the device has finished with, then reports its count.
void Refill(int& next) {
  int free = 0;
  while (free < kBuffers && (headers[(next + free) % kBuffers].dwFlags & WHDR_DONE)) ++free;
  if (free == kBuffers) underruns.fetch_add(1, std::memory_order_relaxed);
  // Refill in play order, so the frames we count are the frames the device plays.
  for (; free > 0; --free, next = (next + 1) % kBuffers) {
    WAVEHDR& h = headers[next];
    const double started = AudioOutput::Now();
    callbacks.render(reinterpret_cast<int16_t*>(h.lpData), kBufferFrames);
    renderSeconds.store(renderSeconds.load(std::memory_order_relaxed) + AudioOutput::Now() - started,
                        std::memory_order_relaxed);
    h.dwFlags &= ~WHDR_DONE;
    waveOutWrite(device, &h, sizeof h);
  }
  const uint64_t played = PlayedFrames();
  lastPlayed.store(played, std::memory_order_relaxed);
  callbacks.observe(played, AudioOutput::Now());
}

DWORD WINAPI Run(void*) {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  int next = 0;
  for (;;) {
    WaitForSingleObject(wake, kWakeMs);
    if (closing.load(std::memory_order_acquire)) return 0;
    try {
      Refill(next);
    } catch (...) {
      // Nothing may end the game from this thread; the next wake tries again.
    }
  }
}

// Stops what is queued, hands the buffers back and closes the device and its event.
void CloseDevice() {
  waveOutReset(device);
  for (WAVEHDR& h : headers) waveOutUnprepareHeader(device, &h, sizeof h);
  waveOutClose(device);
  CloseHandle(wake);
  device = nullptr;
  wake = nullptr;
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
  playedCount = PlayedCount{};  // a device just opened counts from 0
  if (!memory) memory = new int16_t[size_t(kBuffers) * kBufferFrames * 2]();
  for (int i = 0; i < kBuffers; ++i) {
    WAVEHDR& h = headers[i];
    h = WAVEHDR{};
    h.lpData = reinterpret_cast<LPSTR>(memory + size_t(i) * kBufferFrames * 2);
    h.dwBufferLength = kBufferFrames * 4;
    waveOutPrepareHeader(device, &h, sizeof h);
    h.dwFlags |= WHDR_DONE;  // free for the thread's first round
  }
  thread = StartThreadWithStack(&Run, nullptr, WorkerStackBytes);
  if (!thread) {
    CloseDevice();
    return false;
  }
  return true;  // the thread runs until Close, which the overlay never calls
}

void Close() {
  if (!thread) return;
  closing.store(true, std::memory_order_release);
  SetEvent(wake);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  thread = nullptr;
  CloseDevice();
  closing.store(false, std::memory_order_relaxed);
}

double Now() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return double(c.QuadPart) * SecondsPerTick();
}

void Note(const char* line) { Platform::DebugOutput(line); }  // the player's log gets it too

uint64_t LastPlayed() { return lastPlayed.load(std::memory_order_relaxed); }

Stats GetStats() {
  Stats s;
  s.played = lastPlayed.load(std::memory_order_relaxed);
  s.underruns = underruns.load(std::memory_order_relaxed);
  s.renderSeconds = renderSeconds.load(std::memory_order_relaxed);
  FILETIME created, exited, kernel, user;
  if (thread && GetThreadTimes(thread, &created, &exited, &kernel, &user)) {
    auto ticks = [](const FILETIME& f) { return double(uint64_t(f.dwHighDateTime) << 32 | f.dwLowDateTime); };
    s.threadCpuSeconds = (ticks(kernel) + ticks(user)) * 1e-7;
  }
  return s;
}

}  // namespace AudioOutput
