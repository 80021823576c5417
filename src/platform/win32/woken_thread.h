#pragma once
// A thread of ours that runs one piece of work each time it is woken, and with
// a period at least that often, until the process ends. Nothing thrown by the
// work ends the game: the next round tries again.
#include <windows.h>

class WokenThread {
public:
    // Once; true when it runs (or already ran). `periodMs`: INFINITE for
    // wakes only. `priority`: a THREAD_PRIORITY_ value.
    bool Start(void (*work)(), DWORD periodMs, int priority);
    void Wake();

private:
    static DWORD WINAPI Run(void* self);
    HANDLE wake_ = nullptr;
    void (*work_)() = nullptr;
    DWORD periodMs_ = INFINITE;
    int priority_ = THREAD_PRIORITY_NORMAL;
};
