// The native hook system: real read-write-execute memory below 4 GiB, the
// process's real page map for queries, and a thread list of the test's making.
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hooks/fake/hook_system_fake.h"
#include "hooks/hook_system.h"

namespace FakeHookSystem {

// Built on first use, so it is ready even for code that runs before main. The tests and the
// functions below share this one state.
State& Fake() {
    static State state;
    return state;
}

void Reset() { Fake() = State{}; }

}  // namespace FakeHookSystem

using FakeHookSystem::Fake;

namespace HookSystem {

void* AllocateCode(size_t size) {
    if (Fake().failCodeAllocation) return nullptr;
    // MAP_32BIT asks for a low address, so that it fits the 32 bits to which the engine's
    // WritePatch cuts addresses when it works out the jump distance.
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    ++Fake().codeAllocations;
    return p;
}

void FreeCode(void* block) {
    ++Fake().codeReleases;
    // No size is passed in, so this counts on blocks of one 4096-byte page.
    munmap(block, 4096);
}

// Returns false only when the map can't be opened. An address in no mapping gives true with
// committed false. The end of each range is exclusive: 1000-2000 holds 0x1fff but not 0x2000.
bool QueryRegion(const void* address, Region& region) {
    // The page map of this process plays the part of VirtualQuery.
    region = Region{false, 0x01};
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return false;
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long start = 0, end = 0;
        char perms[5] = {};
        if (std::sscanf(line, "%lx-%lx %4s", &start, &end, perms) != 3) continue;
        if (a < start || a >= end) continue;
        const bool r = perms[0] == 'r', w = perms[1] == 'w', x = perms[2] == 'x';
        region.committed = true;
        if (x) region.protection = w ? ProtectExecuteReadWrite : r ? ProtectExecuteRead : ProtectExecute;
        else region.protection = w ? ProtectReadWrite : r ? 0x02 : 0x01;
        break;
    }
    std::fclose(maps);
    return true;
}

bool Protect(void* address, size_t size, uint32_t protection, uint32_t& oldProtection) {
    // The count starts at 0 and includes failing calls. WriteCode calls twice per patch, to open
    // the page and to restore it, and both count.
    if (Fake().protects++ == Fake().protectCallToFail) return false;
    // Only calls that cover the address use up a pass. With passes 1 the first such call goes
    // through, and the second and all later ones fail.
    for (auto& failure : Fake().protectFailuresAt) {
        const auto* at = static_cast<const uint8_t*>(failure.address);
        if (at >= static_cast<uint8_t*>(address) && at < static_cast<uint8_t*>(address) + size &&
            failure.passes-- <= 0)
            return false;
    }
    // Unlike the single call above, this countdown stays at 0 once it gets there, so every later
    // call fails too.
    int& left = Fake().protectCallsBeforeFailure;
    if (left == 0) return false;
    if (left > 0) --left;
    Region region{};
    QueryRegion(address, region);
    oldProtection = region.protection;
    int suspended = 0;
    for (auto& t : Fake().threads)
        if (t.ownerProcessId == Fake().processId && t.suspendCount > 0) ++suspended;
    if (protection == ProtectExecuteReadWrite) Fake().suspendedAtLastProtect = suspended;
    // Test code pages stay read-write-execute; nothing to change.
    return true;
}

void FlushCode(const void*, size_t) { ++Fake().flushes; }

namespace {
// Only its address matters: a heap handle that isn't null, since Initialize takes null as failure.
int heapToken;
// One countdown for allocations and reallocations together. At 0 it stays there and each further
// request fails.
bool HeapAllocationFails() {
    int& left = Fake().heapAllocationsBeforeFailure;
    if (left < 0) return false;
    if (left == 0) return true;
    --left;
    return false;
}
}  // namespace

void* CreateHeap() { return Fake().failCreateHeap ? nullptr : &heapToken; }
void* HeapAllocate(void*, size_t size) { return HeapAllocationFails() ? nullptr : std::malloc(size); }
// A simulated failure leaves the old block valid, as realloc does. The engine depends on that: it
// keeps its old pointer and releases it later.
void* HeapReallocate(void*, void* block, size_t size) {
    return HeapAllocationFails() ? nullptr : std::realloc(block, size);
}
void HeapRelease(void*, void* block) { std::free(block); }

namespace {
// Holds only a position, not a copy, so a walk reads the list as it is at each step.
struct Snapshot {
    size_t next = 0;
};
bool walkEndedNormally = false;

bool FillRecord(Snapshot* s, ThreadRecord& record) {
    auto& threads = Fake().threads;
    if (s->next == threads.size()) {
        // Set only on reaching the end, which is when ListOtherThreads asks NoMoreThreads whether
        // the walk was complete.
        walkEndedNormally = !Fake().walkEndsWithOtherError;
        return false;
    }
    const auto& t = threads[s->next++];
    record = ThreadRecord{t.recordSize, t.id, t.ownerProcessId};
    return true;
}

// A handle is the list index plus 1, so that the first thread's handle isn't null. A null handle
// wraps to the largest index and gives nullptr. Indexes stay valid when the vector grows, which
// pointers wouldn't.
FakeHookSystem::Thread* ThreadOf(void* handle) {
    const size_t index = reinterpret_cast<uintptr_t>(handle) - 1;
    return index < Fake().threads.size() ? &Fake().threads[index] : nullptr;
}
}  // namespace

void* OpenThreadSnapshot() {
    if (Fake().failSnapshot) return nullptr;
    ++Fake().snapshots;
    return new Snapshot;
}
bool FirstThread(void* snapshot, ThreadRecord& record) {
    static_cast<Snapshot*>(snapshot)->next = 0;
    walkEndedNormally = false;
    return FillRecord(static_cast<Snapshot*>(snapshot), record);
}
bool NextThread(void* snapshot, ThreadRecord& record) { return FillRecord(static_cast<Snapshot*>(snapshot), record); }
bool NoMoreThreads() { return walkEndedNormally; }
void CloseThreadSnapshot(void* snapshot) { delete static_cast<Snapshot*>(snapshot); }

ThreadQuery QueryProcessThreads(void*, size_t size, size_t& needed, void (*visit)(uint32_t, void*), void* context) {
    // Fails exactly one call, counted from 0; with -1 no call matches.
    if (Fake().threadQueriesBeforeFailure == Fake().threadQueries++) return ThreadQuery::Failed;
    // The size covers all listed threads, though only those of this process are visited. Three
    // threads at 64 bytes need 192; the engine then comes back with a buffer of 384.
    const size_t bytes = Fake().threads.size() * Fake().threadQueryBytesPerThread;
    if (size < bytes) {
        needed = bytes;
        return ThreadQuery::TooSmall;
    }
    for (const auto& t : Fake().threads)
        if (t.ownerProcessId == Fake().processId) visit(t.id, context);
    return ThreadQuery::Ok;
}

uint32_t CurrentProcessId() { return Fake().processId; }
uint32_t CurrentThreadId() { return Fake().callingThreadId; }

void* OpenThreadForPatching(uint32_t threadId) {
    auto& threads = Fake().threads;
    for (size_t i = 0; i < threads.size(); ++i)
        if (threads[i].id == threadId && threads[i].openable) return reinterpret_cast<void*>(i + 1);
    return nullptr;
}
void SuspendThread(void* thread) {
    ++Fake().suspends;
    // Must come before the insert, which may move the vector's elements.
    ++ThreadOf(thread)->suspendCount;
    auto& started = Fake().startedAtFirstSuspend;
    Fake().threads.insert(Fake().threads.end(), started.begin(), started.end());
    // Emptied so that the threads start only once. The engine's next query, made with the others
    // held, is what finds them.
    started.clear();
}
void ResumeThread(void* thread) {
    ++Fake().resumes;
    --ThreadOf(thread)->suspendCount;
}
bool GetInstructionPointer(void* thread, uintptr_t& ip) {
    if (!ThreadOf(thread)->contextReadable) return false;
    ip = ThreadOf(thread)->ip;
    return true;
}
bool SetInstructionPointer(void* thread, uintptr_t ip) {
    ThreadOf(thread)->ip = ip;
    return true;
}
// Handles are plain numbers, so there is nothing to release.
void CloseThread(void*) {}

void Sleep(uint32_t milliseconds) { usleep(milliseconds * 1000); }

// Nanoseconds, to match TicksPerSecond. The steady clock never runs backwards, so the engine's
// unsigned differences can't wrap.
uint64_t Ticks() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}
uint64_t TicksPerSecond() { return 1000000000; }

}  // namespace HookSystem
