// Timing program for the key sampler (run under Wine with a display, or on
// Windows). Not a test: it prints what it measured.
//   key_bench [presses]
// A "game" takes presses once a frame at 20 frames/s while another thread sends
// key presses with SendInput at random moments. For each press: how long after
// the send its stamp is (precise input), and how long after the send the frame
// that takes it comes (what frame polling would judge). Then the sampling
// thread's CPU time as a share of one core, over the run and over 10 s idle.
// Goals: stamp p99 within 2 ms, CPU below 0.5 % of a core.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "platform/key_sampler.h"

namespace {
constexpr WORD Key = VK_F13;

uint64_t Now() {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<uint64_t>(c.QuadPart);
}

void Send(bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = Key;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}
}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    const double perMs = static_cast<double>(f.QuadPart) / 1000.0;
    if (!Platform::StartKeySampler()) {
        std::printf("key sampler did not start\n");
        return 1;
    }
    std::vector<Platform::KeyPress> presses;
    Platform::TakeKeyPresses(presses);

    std::vector<uint64_t> sent(static_cast<size_t>(count));
    std::atomic<int> done{0};
    const double cpu0 = Platform::KeySamplerCpuSeconds();
    const uint64_t start = Now();
    std::thread sender([&] {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> gap(20, 90);
        for (int i = 0; i < count; ++i) {
            Sleep(static_cast<DWORD>(gap(random)));
            sent[static_cast<size_t>(i)] = Now();
            done.store(i + 1);  // before the press can be taken
            Send(true);
            Send(false);
        }
    });
    std::vector<double> stampMs, frameMs;
    size_t next = 0;
    while (next < static_cast<size_t>(count)) {
        Sleep(50);  // one frame at 20 frames/s
        const uint64_t taken = Now();
        Platform::TakeKeyPresses(presses);
        for (const Platform::KeyPress& p : presses) {
            if (next >= static_cast<size_t>(done.load())) break;  // its send is recorded before it is sent
            stampMs.push_back(static_cast<double>(static_cast<int64_t>(p.counter - sent[next])) / perMs);
            frameMs.push_back(static_cast<double>(taken - sent[next]) / perMs);
            ++next;
        }
        if (static_cast<double>(Now() - start) / perMs > 120000.0) break;
    }
    sender.join();
    const double wall = static_cast<double>(Now() - start) / perMs / 1000.0;
    const double busy = Platform::KeySamplerCpuSeconds() - cpu0;

    const double idle0 = Platform::KeySamplerCpuSeconds();
    Sleep(10000);
    const double idle = Platform::KeySamplerCpuSeconds() - idle0;

    std::printf("key sampler: %zu of %d presses taken over %.1f s\n", stampMs.size(), count, wall);
    std::printf("  stamp after send:        p50 %.3f ms, p99 %.3f ms, max %.3f ms (goal p99 <= 2 ms)\n",
                Percentile(stampMs, 0.5), Percentile(stampMs, 0.99), Percentile(stampMs, 1.0));
    std::printf("  frame polling (20 fps):  p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", Percentile(frameMs, 0.5),
                Percentile(frameMs, 0.99), Percentile(frameMs, 1.0));
    std::printf("  sampler thread CPU: %.3f %% of one core while pressing, %.3f %% idle (goal < 0.5 %%)\n",
                busy / wall * 100.0, idle / 10.0 * 100.0);
    Platform::StopKeySampler();
    return 0;
}
