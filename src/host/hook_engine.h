#pragma once
// Redirects a function of this process to a detour while keeping the original
// callable through a trampoline. 32-bit x86 code only. Hooks are created
// disabled, enabled once, and never removed.
#include <cstdint>

enum class HookStatus : int32_t {
    Ok = 0,
    AlreadyInitialised = 1,
    NotInitialised = 2,
    AlreadyHooked = 3,
    NotHooked = 4,
    AlreadyEnabled = 5,
    NotExecutable = 7,
    UnsupportedCode = 8,
    OutOfMemory = 9,
    ProtectFailed = 10,
};

struct HookEntry {
    void* target;
    void* detour;
    void* trampoline;
    uint8_t savedBytes[8];
    uint8_t flags;  // HookFlag bits
    uint32_t : 0;  // the count sits in a 32-bit unit of its own
    uint32_t instructionCount : 4;
    uint8_t oldOffsets[8];
    uint8_t newOffsets[8];
};

enum HookFlag : uint8_t {
    HookPatchAbove = 0x1,
    HookEnabled = 0x2,
    HookQueuedEnable = 0x4,
};

namespace HookEngine {

HookStatus Initialize();
// On Ok, *trampoline (when given) holds the address that runs the original code.
HookStatus CreateHook(void* target, void* detour, void** trampoline);
// A null target enables every hook not yet enabled.
HookStatus EnableHook(void* target);

// The hook table, for inspection.
uint32_t GetHookCount();
uint32_t GetHookCapacity();
const HookEntry* GetHook(uint32_t index);

}  // namespace HookEngine
