#pragma once
// Control of the native hook system for tests: a thread list of the test's
// making, counters, and switches that make single calls fail.
#include <cstdint>
#include <vector>

namespace FakeHookSystem {

struct Thread {
    uint32_t id = 0;
    uint32_t ownerProcessId = 0;
    uintptr_t ip = 0;
    int suspendCount = 0;
    uint32_t recordSize = 28;
    bool openable = true;
    bool contextReadable = true;
};

struct State {
    uint32_t processId = 4000;
    uint32_t callingThreadId = 1;
    std::vector<Thread> threads{{1, 4000}};  // a process always has the calling thread
    // Threads that start just as the first thread is suspended: after every look at the list
    // made before anything was held.
    std::vector<Thread> startedAtFirstSuspend;

    bool failCodeAllocation = false;
    bool failCreateHeap = false;
    int heapAllocationsBeforeFailure = -1;  // -1: never fail
    bool failSnapshot = false;
    int threadQueriesBeforeFailure = -1;  // -1: never fail
    size_t threadQueryBytesPerThread = 64;  // what the process-list query needs per listed thread
    bool walkEndsWithOtherError = false;
    int protectCallsBeforeFailure = -1;  // -1: never fail
    int protectCallToFail = -1;          // this one call alone fails (counted from 0 like `protects`)
    // Calls whose range covers `address` fail, after the first `passes` such calls succeeded.
    struct ProtectFailure {
        const void* address;
        int passes;
    };
    std::vector<ProtectFailure> protectFailuresAt;

    int snapshots = 0;
    int threadQueries = 0;
    int suspends = 0;
    int resumes = 0;
    int protects = 0;
    int flushes = 0;
    int codeAllocations = 0;
    int codeReleases = 0;
    // Threads of this process still suspended when the last patch was made writable.
    int suspendedAtLastProtect = 0;
};

State& Fake();
// Clears threads, counters and switches (allocated memory stays).
void Reset();

}  // namespace FakeHookSystem
