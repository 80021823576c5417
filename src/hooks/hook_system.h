#pragma once
// What the hook engine and the trampoline builder need from the operating
// system: executable memory, a private heap and the threads of this process.
// The Win32 implementation is hook_system_win32.cpp; native tests link
// fake/hook_system_fake.cpp, which hands out real memory below 4 GiB (so the
// 32-bit displacements written there are the ones an emulator sees) and a
// thread list of the test's making.
#include <cstddef>
#include <cstdint>

namespace HookSystem {

// Page protection values, as Win32 numbers them.
constexpr uint32_t ProtectExecute = 0x10;
constexpr uint32_t ProtectExecuteRead = 0x20;
constexpr uint32_t ProtectExecuteReadWrite = 0x40;
constexpr uint32_t ProtectExecuteWriteCopy = 0x80;
constexpr uint32_t ProtectReadWrite = 0x04;

// VirtualAlloc reserve and commit, read-write-execute. Null on failure.
void* AllocateCode(size_t size);
// VirtualFree, release.
void FreeCode(void* block);

struct Region {
    bool committed;
    uint32_t protection;
};
// VirtualQuery of the region holding `address`. False when the query failed.
bool QueryRegion(const void* address, Region& region);
// VirtualProtect. False on failure.
bool Protect(void* address, size_t size, uint32_t protection, uint32_t& oldProtection);
// FlushInstructionCache of this process.
void FlushCode(const void* address, size_t size);

// The engine's private heap (HeapCreate with no options and no sizes).
void* CreateHeap();
void* HeapAllocate(void* heap, size_t size);
void* HeapReallocate(void* heap, void* block, size_t size);
void HeapRelease(void* heap, void* block);

// A system thread snapshot walked record by record (CreateToolhelp32Snapshot,
// Thread32First, Thread32Next). `size` is the record's filled size in bytes,
// the owner process id sits at bytes 12 to 15.
struct ThreadRecord {
    uint32_t size;
    uint32_t threadId;
    uint32_t ownerProcessId;
};
void* OpenThreadSnapshot();  // null on failure
bool FirstThread(void* snapshot, ThreadRecord& record);
bool NextThread(void* snapshot, ThreadRecord& record);
// After a failed First/NextThread: whether the walk ended because there were no more records.
bool NoMoreThreads();
void CloseThreadSnapshot(void* snapshot);

// The threads of this process from one query of the system's process list
// (NtQuerySystemInformation) into the caller's `buffer`: `visit` is called
// with each thread id. No heap is touched, so this can run while the other
// threads are held. TooSmall sets `needed` to the size the buffer must have.
enum class ThreadQuery { Ok, TooSmall, Failed };
ThreadQuery QueryProcessThreads(void* buffer, size_t size, size_t& needed, void (*visit)(uint32_t id, void* context),
                                void* context);

uint32_t CurrentProcessId();
uint32_t CurrentThreadId();

// Opens a thread with the rights to suspend, resume, get and set its context
// and query it. Null when it cannot be opened.
void* OpenThreadForPatching(uint32_t threadId);
void SuspendThread(void* thread);
void ResumeThread(void* thread);
bool GetInstructionPointer(void* thread, uintptr_t& ip);
bool SetInstructionPointer(void* thread, uintptr_t ip);
void CloseThread(void* thread);

void Sleep(uint32_t milliseconds);
// A monotonic clock (the performance counter) and its ticks per second.
uint64_t Ticks();
uint64_t TicksPerSecond();

}  // namespace HookSystem
