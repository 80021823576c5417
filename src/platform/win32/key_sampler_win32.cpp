// The key sampler on Win32: a low-level keyboard hook on a thread of our own.
// Polling GetAsyncKeyState from a thread would see a press only at the next
// poll (and Wine caches that state for tens of milliseconds); the hook is called
// as the press enters the system's input queue. A low-level hook holds up every
// key press of the desktop until its thread answers, so the callback only
// stamps and queues, and the thread runs at high priority doing nothing else.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "platform/key_sampler.h"
#include "platform/win32/thread_stack.h"
#include "platform/platform.h"

namespace {
// One writer (the hook thread), one reader (the render thread): a ring whose
// indices only grow. A press that finds it full is dropped, never blocks.
constexpr uint32_t RingSize = 256;
Platform::KeyPress ring[RingSize];
std::atomic<uint32_t> written{0};
std::atomic<uint32_t> taken{0};

bool keyDown[256];  // the hook thread's own: a repeat of a held key is no press

std::mutex control;  // start and stop
HANDLE thread = nullptr;
DWORD threadId = 0;
bool failed = false;  // the hook could not be set: never tried again

int GenericKey(DWORD vk) {
    switch (vk) {
    case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU: case VK_RMENU: return VK_MENU;
    default: return static_cast<int>(vk);
    }
}

LRESULT CALLBACK KeyboardHook(int code, WPARAM message, LPARAM data) {
    if (code == HC_ACTION) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
        const DWORD vk = key->vkCode & 0xFF;
        const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
        // A press into another window counts only when keys count without the game in front.
        if (down && !keyDown[vk] && Platform::KeysCountNow()) {
            const uint32_t w = written.load(std::memory_order_relaxed);
            if (w - taken.load(std::memory_order_acquire) < RingSize) {
                ring[w % RingSize] = {GenericKey(vk), static_cast<uint64_t>(now.QuadPart)};
                written.store(w + 1, std::memory_order_release);
            }
        }
        keyDown[vk] = down;
    }
    return CallNextHookEx(nullptr, code, message, data);
}

struct Start {
    HANDLE ready;
    bool hooked;
};

DWORD WINAPI SamplerThread(void* parameter) {
    auto* start = static_cast<Start*>(parameter);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    MSG message;
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the thread's queue, for WM_QUIT
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&KeyboardHook), &self);
    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardHook, self, 0);
    start->hooked = hook != nullptr;
    SetEvent(start->ready);  // `start` is gone after this
    if (!hook) return 1;
    // The hook is called from inside this loop's message retrieval.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    }
    UnhookWindowsHookEx(hook);
    return 0;
}
// Starts the hook's thread and waits for the hook to be set (a few
// milliseconds), so a failure is known here. The caller holds `control`.
bool StartThread() {
    Start start{CreateEventW(nullptr, TRUE, FALSE, nullptr), false};
    if (!start.ready) {
        failed = true;
        return false;
    }
    for (bool& down : keyDown) down = false;
    HANDLE created = StartThreadWithStack(SamplerThread, &start, KeyThreadStackBytes, &threadId);
    if (created) WaitForSingleObject(start.ready, INFINITE);
    CloseHandle(start.ready);
    if (!created || !start.hooked) {
        if (created) {
            WaitForSingleObject(created, INFINITE);
            CloseHandle(created);
            MemoryCount::Add(MemoryCount::Kind::ThreadStacks, -static_cast<int64_t>(KeyThreadStackBytes));
        }
        failed = true;
        return false;
    }
    thread = created;
    return true;
}

// The caller holds `control`.
void EndThread() {
    PostThreadMessageW(threadId, WM_QUIT, 0, 0);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    thread = nullptr;
    MemoryCount::Add(MemoryCount::Kind::ThreadStacks, -static_cast<int64_t>(KeyThreadStackBytes));
}
}  // namespace

namespace Platform {

bool StartKeySampler() {
    std::lock_guard<std::mutex> lock(control);
    if (thread) return true;
    if (failed) return false;
    return StartThread();
}

void StopKeySampler() {
    std::lock_guard<std::mutex> lock(control);
    if (!thread) return;
    EndThread();
    taken.store(written.load(std::memory_order_acquire), std::memory_order_release);
}

bool RenewKeySampler() {
    std::lock_guard<std::mutex> lock(control);
    if (thread) EndThread();
    failed = false;
    return StartThread();
}

void TakeKeyPresses(std::vector<KeyPress>& presses) {
    presses.clear();
    const uint32_t end = written.load(std::memory_order_acquire);
    uint32_t t = taken.load(std::memory_order_relaxed);
    for (; t != end; ++t) presses.push_back(ring[t % RingSize]);
    taken.store(t, std::memory_order_release);
}

double KeySamplerCpuSeconds() {
    std::lock_guard<std::mutex> lock(control);
    FILETIME created, exited, kernel, user;
    if (!thread || !GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0.0;
    auto ticks = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return double(ticks(kernel) + ticks(user)) * 1e-7;
}

}  // namespace Platform
