// The key sampler's real low-level keyboard hook: presses sent with SendInput
// come back stamped with the moment they were sent, whatever the frame rate of
// whoever takes them.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/key_sampler.h"
#include "platform/platform.h"

namespace {
constexpr WORD Key = VK_F13;  // bound to nothing

uint64_t Now() {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<uint64_t>(c.QuadPart);
}

void Send(WORD key, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
}

TEST(KeySampler, PressesSentBetweenSlowFramesAreStampedWhenSent) {
    ASSERT_TRUE(Platform::StartKeySampler());
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    const double perMs = static_cast<double>(f.QuadPart) / 1000.0;
    std::vector<Platform::KeyPress> presses;
    Platform::TakeKeyPresses(presses);  // whatever came before

    // 20 frames of 50 ms; in each, a press (and its release) at a different
    // moment, and in every fourth a second press that is only auto-repeat.
    std::vector<double> lateMs;
    for (int frame = 0; frame < 20; ++frame) {
        const DWORD before = 3 + static_cast<DWORD>(frame * 2);
        Sleep(before);
        const uint64_t sent = Now();
        Send(Key, true);
        if (frame % 4 == 0) Send(Key, true);  // held: a repeat, no second press
        Send(Key, false);
        Sleep(50 - before);
        const uint64_t taken = Now();
        Platform::TakeKeyPresses(presses);
        ASSERT_EQ(presses.size(), 1u) << "frame " << frame;
        EXPECT_EQ(presses[0].virtualKey, Key);
        EXPECT_GE(presses[0].counter, sent) << "frame " << frame;  // never before it happened
        EXPECT_LE(presses[0].counter, taken) << "frame " << frame;
        lateMs.push_back(static_cast<double>(presses[0].counter - sent) / perMs);
    }
    std::sort(lateMs.begin(), lateMs.end());
    // The frame that takes a press comes up to 50 ms later; its stamp does not.
    EXPECT_LE(lateMs[lateMs.size() / 2], 2.0) << "median ms after the send";

    // Stopped, it queues nothing and starts again on request.
    Platform::StopKeySampler();
    Send(Key, true);
    Send(Key, false);
    Sleep(20);
    Platform::TakeKeyPresses(presses);
    EXPECT_TRUE(presses.empty());
    EXPECT_EQ(Platform::KeySamplerCpuSeconds(), 0.0);
    ASSERT_TRUE(Platform::StartKeySampler());
    Send(Key, true);
    Send(Key, false);
    Sleep(20);
    Platform::TakeKeyPresses(presses);
    EXPECT_EQ(presses.size(), 1u);

    // Set again (the system removed it, say): the old hook is gone and the new one delivers, once.
    ASSERT_TRUE(Platform::RenewKeySampler());
    Send(Key, true);
    Send(Key, false);
    std::vector<Platform::KeyPress> renewed;
    for (int waited = 0; renewed.empty() && waited < 2000; waited += 10) {
        Sleep(10);
        Platform::TakeKeyPresses(renewed);
    }
    Sleep(50);  // a second hook, were the old one still set, would have answered by now
    Platform::TakeKeyPresses(presses);
    EXPECT_EQ(renewed.size() + presses.size(), 1u);
    Platform::StopKeySampler();
}

// [Input] OnlyWhenFocused: the hook keeps a press only while a window of this
// process is in front; the poll looks at the same window.
TEST(KeySampler, WithKeysOnlyInFrontAPressCountsOnlyWhileOurWindowIsInFront) {
    std::vector<Platform::KeyPress> presses;
    ASSERT_TRUE(Platform::StartKeySampler());
    Platform::SetKeysOnlyInFront(true);
    ASSERT_FALSE(Platform::GameWindowInFront()) << "this test program has no window yet";
    EXPECT_FALSE(Platform::KeysCountNow());
    Platform::TakeKeyPresses(presses);
    Send(Key, true);
    Send(Key, false);
    Sleep(20);
    Platform::TakeKeyPresses(presses);
    EXPECT_TRUE(presses.empty()) << "a press into another window was kept";

    HWND window = CreateWindowExW(0, L"STATIC", L"the game", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    SetForegroundWindow(window);
    MSG message;
    for (int i = 0; i < 20 && !Platform::GameWindowInFront(); ++i) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        Sleep(10);
    }
    ASSERT_TRUE(Platform::GameWindowInFront());
    EXPECT_TRUE(Platform::KeysCountNow());
    Send(Key, true);
    Send(Key, false);
    Sleep(20);
    Platform::TakeKeyPresses(presses);
    EXPECT_EQ(presses.size(), 1u);

    DestroyWindow(window);
    Platform::SetKeysOnlyInFront(false);
    Platform::StopKeySampler();
}
}  // namespace
