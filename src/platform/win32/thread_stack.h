#pragma once
// Our threads with a stack reservation of their own rather than the game's
// default (a megabyte or more each, out of a 32-bit game's address space),
// counted in the overlay's memory while the thread may run.
#include <windows.h>

#include "platform/memory_count.h"

inline HANDLE StartThreadWithStack(LPTHREAD_START_ROUTINE proc, void* arg, SIZE_T reserve, DWORD* id = nullptr) {
    HANDLE thread = CreateThread(nullptr, reserve, proc, arg, STACK_SIZE_PARAM_IS_A_RESERVATION, id);
    if (thread) MemoryCount::Add(MemoryCount::Kind::ThreadStacks, static_cast<int64_t>(reserve));
    return thread;
}

// What each kind of thread reserves: enough for the system calls it makes
// (waveOut, the MP3 codec, file and folder calls, a message loop).
constexpr SIZE_T WorkerStackBytes = 256 * 1024;
constexpr SIZE_T KeyThreadStackBytes = 128 * 1024;
