// The song decoder's thread: woken when a song needs it, and on a short timer
// so that songs stay decoded ahead of the output.
#include "audio/decode_thread.h"
#include "platform/win32/woken_thread.h"

namespace {
constexpr DWORD kWakeMs = 50;
WokenThread thread;
}  // namespace

namespace DecodeThread {

// Above the game's threads, below the output's: a song must never run dry.
bool Start(void (*work)()) { return thread.Start(work, kWakeMs, THREAD_PRIORITY_ABOVE_NORMAL); }

void Wake() { thread.Wake(); }

}  // namespace DecodeThread
