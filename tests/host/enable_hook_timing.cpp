// Timing program (win64 lane, under Wine): the cost of HookEngine::EnableHook
// with a null target, the real Win32 thread snapshot, suspension, context and
// resumption, with 64 other threads in the process. Each round creates one
// new hook (untimed) and times the call that enables it.
// Usage: host_enable_hook_timing [rounds]
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/hook_engine.h"

namespace {

HANDLE stop;

DWORD WINAPI Waiter(void*) {
    WaitForSingleObject(stop, INFINITE);
    return 0;
}

// The platform's share, for comparison in the same run: a bare walk of a
// thread snapshot, and a bare suspend and resume of the other threads.
void BareSnapshotWalk() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Thread32First(snapshot, &entry); ok; ok = Thread32Next(snapshot, &entry)) {
    }
    CloseHandle(snapshot);
}

void BareSuspendResume(const std::vector<HANDLE>& threads) {
    for (HANDLE t : threads) SuspendThread(t);
    for (HANDLE t : threads) ResumeThread(t);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Ms(LARGE_INTEGER a, LARGE_INTEGER b, LARGE_INTEGER frequency) {
    return 1000.0 * double(b.QuadPart - a.QuadPart) / double(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    constexpr int OtherThreads = 64;

    stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<HANDLE> threads;
    for (int i = 0; i < OtherThreads; ++i) threads.push_back(CreateThread(nullptr, 0, Waiter, nullptr, 0, nullptr));
    Sleep(200);  // let them all reach their wait

    if (HookEngine::Initialize() != HookStatus::Ok) {
        std::puts("HookEngine::Initialize failed");
        return 1;
    }
    // Targets: hot-patchable entries, 64 bytes apart; one detour for all.
    auto* code = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, size_t(rounds + 1) * 64, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
    const uint8_t entry[] = {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x5D, 0xC3};
    for (int i = 0; i <= rounds; ++i) {
        std::fill(code + i * 64, code + i * 64 + 64, 0xCC);
        std::copy(entry, entry + sizeof entry, code + i * 64);
    }
    void* detour = code + size_t(rounds) * 64;

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> times, snapshots, suspensions;
    for (int i = 0; i < rounds; ++i) {
        LARGE_INTEGER s0, s1, s2;
        QueryPerformanceCounter(&s0);
        BareSnapshotWalk();
        QueryPerformanceCounter(&s1);
        BareSuspendResume(threads);
        QueryPerformanceCounter(&s2);
        snapshots.push_back(Ms(s0, s1, frequency));
        suspensions.push_back(Ms(s1, s2, frequency));

        if (HookEngine::CreateHook(code + i * 64, detour, nullptr) != HookStatus::Ok) {
            std::puts("CreateHook failed");
            return 1;
        }
        LARGE_INTEGER a, b;
        QueryPerformanceCounter(&a);
        const HookStatus status = HookEngine::EnableHook(nullptr);
        QueryPerformanceCounter(&b);
        if (status != HookStatus::Ok || code[i * 64] != 0xE9) {
            std::printf("EnableHook failed: %d\n", int(status));
            return 1;
        }
        times.push_back(Ms(a, b, frequency));
    }
    SetEvent(stop);
    WaitForMultipleObjects(DWORD(threads.size()), threads.data(), TRUE, INFINITE);

    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times) sum += t;
    std::printf("EnableHook(null) with %d other threads, %d rounds: median %.3f ms, mean %.3f ms, "
                "min %.3f ms, 90th %.3f ms, max %.3f ms (goal: under 5 ms)\n",
                OtherThreads, rounds, times[times.size() / 2], sum / double(times.size()), times.front(),
                times[times.size() * 9 / 10], times.back());
    std::printf("same run, platform alone: thread snapshot walk median %.3f ms; suspend and resume of the %d "
                "threads median %.3f ms\n",
                Median(snapshots), OtherThreads, Median(suspensions));
    return 0;
}
