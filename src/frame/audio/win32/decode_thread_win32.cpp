// The song decoder's thread: woken when a song needs it, and on a short timer
// so that songs stay decoded ahead of the output.
#include <windows.h>

#include "frame/audio/decode_thread.h"

namespace {

constexpr DWORD kWakeMs = 50;
HANDLE wake = nullptr;
void (*job)() = nullptr;

DWORD WINAPI Run(void*) {
  // Above the game's threads, below the output's: a song must never run dry.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
  for (;;) {
    WaitForSingleObject(wake, kWakeMs);
    try {
      job();
    } catch (...) {
      // Nothing may end the game from this thread; the next round tries again.
    }
  }
}

}  // namespace

namespace DecodeThread {

bool Start(void (*work)()) {
  if (wake) return true;
  job = work;
  wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!wake) return false;
  HANDLE thread = CreateThread(nullptr, 0, &Run, nullptr, 0, nullptr);
  if (!thread) {
    CloseHandle(wake);
    wake = nullptr;
    return false;
  }
  CloseHandle(thread);  // it runs until the process ends
  return true;
}

void Wake() {
  if (wake) SetEvent(wake);
}

}  // namespace DecodeThread
