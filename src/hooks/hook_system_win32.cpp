// The hook system on Win32.
#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>

#include "hooks/hook_system.h"

namespace HookSystem {

// Thin wrappers turn the hook engine's requests into Win32 calls, reporting failures as null,
// false or a status, so callers never see Win32 types. Threads can be found in two ways: a
// snapshot walked record by record, or a single process-list query into a caller's buffer. The ids
// found are opened as handles, through which a thread is suspended, its instruction pointer read
// or moved, and then resumed and closed.
void* AllocateCode(size_t size) {
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE);
}

// MEM_RELEASE demands a size of 0 and the exact address AllocateCode returned; the whole block
// goes at once.
void FreeCode(void* block) { VirtualFree(block, 0, MEM_RELEASE); }

bool QueryRegion(const void* address, Region& region) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(address, &info, sizeof info) == 0) return false;
    region.committed = info.State == MEM_COMMIT;
    region.protection = info.Protect;
    return true;
}

bool Protect(void* address, size_t size, uint32_t protection, uint32_t& oldProtection) {
    DWORD old = 0;
    if (!VirtualProtect(address, size, protection, &old)) return false;
    oldProtection = old;
    return true;
}

void FlushCode(const void* address, size_t size) { FlushInstructionCache(GetCurrentProcess(), address, size); }

void* CreateHeap() { return HeapCreate(0, 0, 0); }
void* HeapAllocate(void* heap, size_t size) { return HeapAlloc(static_cast<HANDLE>(heap), 0, size); }
// On failure this returns null and the old block stays valid, so keep the old pointer until the
// result is checked.
void* HeapReallocate(void* heap, void* block, size_t size) {
    return HeapReAlloc(static_cast<HANDLE>(heap), 0, block, size);
}
void HeapRelease(void* heap, void* block) { HeapFree(static_cast<HANDLE>(heap), 0, block); }

namespace {
bool ReadRecord(BOOL(WINAPI* step)(HANDLE, LPTHREADENTRY32), void* snapshot, ThreadRecord& record) {
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is filled in beforehand.
    entry.dwSize = sizeof entry;
    if (!step(static_cast<HANDLE>(snapshot), &entry)) return false;
    record.size = entry.dwSize;
    record.threadId = entry.th32ThreadID;
    record.ownerProcessId = entry.th32OwnerProcessID;
    return true;
}
}  // namespace

void* OpenThreadSnapshot() {
    // The process id is ignored for thread snapshots: threads of the whole system are listed, so
    // callers must compare ownerProcessId.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    return snapshot == INVALID_HANDLE_VALUE ? nullptr : snapshot;
}
bool FirstThread(void* snapshot, ThreadRecord& record) { return ReadRecord(Thread32First, snapshot, record); }
bool NextThread(void* snapshot, ThreadRecord& record) { return ReadRecord(Thread32Next, snapshot, record); }
// Reads the thread's last error, so ask straight after the failed step, before another call
// overwrites it.
bool NoMoreThreads() { return GetLastError() == ERROR_NO_MORE_FILES; }
void CloseThreadSnapshot(void* snapshot) { CloseHandle(static_cast<HANDLE>(snapshot)); }

ThreadQuery QueryProcessThreads(void* buffer, size_t size, size_t& needed, void (*visit)(uint32_t, void*),
                                void* context) {
    using QueryFunction = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
    static const auto query = reinterpret_cast<QueryFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    constexpr ULONG ProcessList = 5;  // SystemProcessInformation
    constexpr LONG LengthMismatch = LONG(0xC0000004);
    if (!query) return ThreadQuery::Failed;
    ULONG length = 0;
    const LONG status = query(ProcessList, buffer, ULONG(size), &length);
    if (status == LengthMismatch) {
        // With a 0x10000 buffer, a reported length of 0x12000 is passed on; a length no larger
        // than the buffer gives 0x20000 instead, so a retry still grows.
        needed = length > size ? length : size * 2;
        return ThreadQuery::TooSmall;
    }
    if (status < 0) return ThreadQuery::Failed;
    const uintptr_t self = GetCurrentProcessId();
    auto* at = static_cast<unsigned char*>(buffer);
    for (;;) {
        const auto* process = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(at);
        if (reinterpret_cast<uintptr_t>(process->UniqueProcessId) == self) {
            // The thread array directly follows its process's fixed-size record.
            const auto* threads = reinterpret_cast<const SYSTEM_THREAD_INFORMATION*>(process + 1);
            for (ULONG i = 0; i < process->NumberOfThreads; ++i)
                visit(uint32_t(reinterpret_cast<uintptr_t>(threads[i].ClientId.UniqueThread)), context);
            return ThreadQuery::Ok;
        }
        if (process->NextEntryOffset == 0) return ThreadQuery::Failed;  // this process is always listed
        at += process->NextEntryOffset;
    }
}

uint32_t CurrentProcessId() { return GetCurrentProcessId(); }
uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

void* OpenThreadForPatching(uint32_t threadId) {
    constexpr DWORD Access = THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT |
                             THREAD_QUERY_INFORMATION;  // 0x5A
    return OpenThread(Access, FALSE, threadId);
}
// The leading :: reaches the Win32 function; without it this would call itself. Suspensions are
// counted, so each needs its own resume.
void SuspendThread(void* thread) { ::SuspendThread(static_cast<HANDLE>(thread)); }
void ResumeThread(void* thread) { ::ResumeThread(static_cast<HANDLE>(thread)); }

// The thread must be suspended, or the value read is meaningless.
bool GetInstructionPointer(void* thread, uintptr_t& ip) {
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    if (!GetThreadContext(static_cast<HANDLE>(thread), &context)) return false;
#ifdef _WIN64
    ip = context.Rip;
#else
    ip = context.Eip;
#endif
    return true;
}

bool SetInstructionPointer(void* thread, uintptr_t ip) {
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    // CONTEXT_CONTROL also covers the stack pointer and flags, so the current values are read
    // first; writing back a zeroed context would destroy them.
    if (!GetThreadContext(static_cast<HANDLE>(thread), &context)) return false;
#ifdef _WIN64
    context.Rip = ip;
#else
    context.Eip = ip;
#endif
    return SetThreadContext(static_cast<HANDLE>(thread), &context) != 0;
}

void CloseThread(void* thread) { CloseHandle(static_cast<HANDLE>(thread)); }

void Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

uint64_t Ticks() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return uint64_t(now.QuadPart);
}
// Divides Ticks differences into seconds: 25,000 ticks at 10,000,000 per second are 2.5 ms.
uint64_t TicksPerSecond() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return uint64_t(frequency.QuadPart);
}

}  // namespace HookSystem
