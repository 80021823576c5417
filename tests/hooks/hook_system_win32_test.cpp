// The hook engine on the real Win32 calls (64-bit Wine): a thread spinning at
// an instruction inside the bytes being patched is suspended, moved to the
// same instruction in the trampoline, and resumed there.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "hooks/hook_engine.h"

namespace {

DWORD WINAPI Spin(void* at) {
    reinterpret_cast<void (*)()>(at)();  // never returns: jmp $
    return 0;
}

uintptr_t InstructionPointer(HANDLE thread) {
    SuspendThread(thread);
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(thread, &context);
    ResumeThread(thread);
    return context.Rip;
}

TEST(HookEngineWin32, AThreadInsideThePatchedBytesMovesToTheTrampoline) {
    ASSERT_EQ(HookEngine::Initialize(), HookStatus::Ok);
    auto* code = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
    ASSERT_NE(code, nullptr);
    // nop; nop; jmp $; nop; ret -- the same instructions in 32-bit and 64-bit code.
    const uint8_t function[] = {0x90, 0x90, 0xEB, 0xFE, 0x90, 0xC3};
    std::fill(code, code + 4096, 0xCC);
    std::copy(function, function + sizeof function, code + 64);
    uint8_t* target = code + 64;
    uint8_t* detour = code + 1024;

    HANDLE thread = CreateThread(nullptr, 0, Spin, target + 2, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    for (int i = 0; i < 200 && InstructionPointer(thread) != uintptr_t(target + 2); ++i) Sleep(5);
    ASSERT_EQ(InstructionPointer(thread), uintptr_t(target + 2));

    void* trampoline = nullptr;
    ASSERT_EQ(HookEngine::CreateHook(target, detour, &trampoline), HookStatus::Ok);
    ASSERT_EQ(HookEngine::EnableHook(target), HookStatus::Ok);
    EXPECT_EQ(target[0], 0xE9);
    EXPECT_EQ(static_cast<uint8_t*>(trampoline)[2], 0xEB);

    // Still spinning, now in the copy; resumed, so it keeps running there.
    Sleep(20);
    EXPECT_EQ(InstructionPointer(thread), reinterpret_cast<uintptr_t>(trampoline) + 2);
    DWORD suspendCount = SuspendThread(thread);
    EXPECT_EQ(suspendCount, 0u);  // the engine left it running
    TerminateThread(thread, 0);
    CloseHandle(thread);

    // Everything enabled: nothing to do, no thread touched.
    EXPECT_EQ(HookEngine::EnableHook(nullptr), HookStatus::Ok);
    EXPECT_EQ(HookEngine::EnableHook(target), HookStatus::AlreadyEnabled);
}

}  // namespace
