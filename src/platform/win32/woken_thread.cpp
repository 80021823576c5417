/*
 * Runs the work on one thread that waits on an event or the period. Start stores the work, period
 * and priority before creating the thread, because Run reads them without a lock.
 */
#include "platform/win32/woken_thread.h"

#include "platform/win32/thread_stack.h"

DWORD WINAPI WokenThread::Run(void* self) {
    auto& t = *static_cast<WokenThread*>(self);
    SetThreadPriority(GetCurrentThread(), t.priority_);
    for (;;) {
        WaitForSingleObject(t.wake_, t.periodMs_);
        try {
            t.work_();
        } catch (...) {
        }
    }
}

bool WokenThread::Start(void (*work)(), DWORD periodMs, int priority) {
    if (wake_) return true;
    work_ = work;
    periodMs_ = periodMs;
    priority_ = priority;
    // The event resets itself, so several wakes during one round merge into one further round.
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!wake_) return false;
    HANDLE thread = StartThreadWithStack(&Run, this, WorkerStackBytes);
    if (!thread) {
        CloseHandle(wake_);
        wake_ = nullptr;
        return false;
    }
    CloseHandle(thread);  // it runs until the process ends
    return true;
}

void WokenThread::Wake() {
    if (wake_) SetEvent(wake_);
}
