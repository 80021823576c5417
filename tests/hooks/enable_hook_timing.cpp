// Timing program (win64 lane, under Wine): the cost of HookEngine::EnableHook
// with a null target, the real Win32 thread snapshot, suspension, context and
// resumption, with 64 other threads in the process. Each round creates one
// new hook (untimed) and times the call that enables it.
//
// The other threads stand for a game's: each wakes every millisecond and
// keeps the longest gap between two of its wake-ups. While a round's call
// runs, that gap is the time the thread was held; the longest gap of all
// threads is the game's freeze. The same gaps over an idle stretch of the
// same length are the floor set by the scheduler alone.
// Usage: host_enable_hook_timing [rounds]
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hooks/hook_engine.h"

namespace {

constexpr int OtherThreads = 64;
std::atomic<bool> stop{false};
std::atomic<int64_t> longestGap[OtherThreads];

int64_t Now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

DWORD WINAPI GameThread(void* index) {
    auto& gap = longestGap[reinterpret_cast<intptr_t>(index)];
    int64_t previous = Now();
    while (!stop.load(std::memory_order_relaxed)) {
        Sleep(1);
        const int64_t now = Now();
        int64_t seen = gap.load(std::memory_order_relaxed);
        while (now - previous > seen && !gap.compare_exchange_weak(seen, now - previous)) {
        }
        previous = now;
    }
    return 0;
}

// The longest gap any thread had since the last call.
int64_t TakeLongestGap() {
    int64_t longest = 0;
    for (auto& gap : longestGap) longest = std::max(longest, gap.exchange(0));
    return longest;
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

struct Summary {
    double median, p90, max;
};
Summary Summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[v.size() * 9 / 10], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const auto ms = [&](int64_t ticks) { return 1000.0 * double(ticks) / double(frequency.QuadPart); };

    std::vector<HANDLE> threads;
    for (intptr_t i = 0; i < OtherThreads; ++i)
        threads.push_back(CreateThread(nullptr, 0, GameThread, reinterpret_cast<void*>(i), 0, nullptr));
    Sleep(200);  // let them all run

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

    std::vector<double> calls, held, inside, idle, snapshots, suspensions;
    std::vector<double> steps[5];  // suspend, new threads, checks, patches, resumes
    for (int i = 0; i < rounds; ++i) {
        const int64_t s0 = Now();
        BareSnapshotWalk();
        const int64_t s1 = Now();
        BareSuspendResume(threads);
        const int64_t s2 = Now();
        snapshots.push_back(ms(s1 - s0));
        suspensions.push_back(ms(s2 - s1));

        if (HookEngine::CreateHook(code + i * 64, detour, nullptr) != HookStatus::Ok) {
            std::puts("CreateHook failed");
            return 1;
        }
        Sleep(20);  // the bare suspensions above are not this round's
        TakeLongestGap();
        const int64_t a = Now();
        const HookStatus status = HookEngine::EnableHook(nullptr);
        const int64_t b = Now();
        if (status != HookStatus::Ok || code[i * 64] != 0xE9) {
            std::printf("EnableHook failed: %d\n", int(status));
            return 1;
        }
        Sleep(20);  // every thread wakes once more and counts the gap it was held in
        held.push_back(ms(TakeLongestGap()));
        calls.push_back(ms(b - a));
        const HookSuspension h = HookEngine::LastSuspension();
        inside.push_back(ms(int64_t(h.ticks)));
        const uint64_t marks[] = {0, h.suspended, h.complete, h.checked, h.patched, h.ticks};
        for (int k = 0; k < 5; ++k) steps[k].push_back(ms(int64_t(marks[k + 1] - marks[k])));

        // The same stretch without a call: what the scheduler alone makes of the gaps.
        Sleep(DWORD(ms(b - a)) + 20);
        idle.push_back(ms(TakeLongestGap()));
    }
    stop = true;
    WaitForMultipleObjects(DWORD(threads.size()), threads.data(), TRUE, INFINITE);

    const Summary call = Summarise(calls), freeze = Summarise(held), floor = Summarise(idle);
    std::printf("EnableHook(null) with %d other threads, %d rounds: call median %.3f ms, 90th %.3f ms, "
                "max %.3f ms\n",
                OtherThreads, rounds, call.median, call.p90, call.max);
    std::printf("longest time a thread was held (its longest gap between 1 ms wake-ups) during the call: "
                "median %.3f ms, 90th %.3f ms, max %.3f ms\n",
                freeze.median, freeze.p90, freeze.max);
    const Summary count = Summarise(inside);
    std::printf("the engine's own count, first suspension to last resumption: median %.3f ms, 90th %.3f ms, "
                "max %.3f ms\n",
                count.median, count.p90, count.max);
    std::printf("  its steps, medians: suspending %.3f ms, looking for new threads %.3f ms, checking where each "
                "thread stopped %.3f ms, writing the patch %.3f ms, resuming %.3f ms\n",
                Summarise(steps[0]).median, Summarise(steps[1]).median, Summarise(steps[2]).median,
                Summarise(steps[3]).median, Summarise(steps[4]).median);
    std::printf("the same gap over an idle stretch as long: median %.3f ms, 90th %.3f ms, max %.3f ms\n",
                floor.median, floor.p90, floor.max);
    std::printf("same run, platform alone: thread snapshot walk median %.3f ms; suspend and resume of the %d "
                "threads median %.3f ms\n",
                Summarise(snapshots).median, OtherThreads, Summarise(suspensions).median);
    return 0;
}
