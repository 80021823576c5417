#pragma once
// Redirects a function of this process to a detour while keeping the original
// callable through a trampoline. 32-bit x86 code only. Hooks are created
// disabled and never removed; an enabled hook can be disabled again, which
// gives the target back its own bytes.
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
    NotEnabled = 11,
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
    HookChainAbove = 0x8,  // the 5 bytes above hold the patch: the entry was another tool's hot patch
};

// The last time the other threads were held for a patch.
struct HookSuspension {
    uint32_t threads = 0;  // held and checked
    uint32_t walks = 0;    // looks for new threads (process-list queries) made while they were held
    uint64_t ticks = 0;    // from the first suspension to the last resumption
    // The steps inside, in ticks from the first suspension: all known threads suspended, no new
    // thread left, every thread's instruction pointer checked, the patches written.
    uint64_t suspended = 0, complete = 0, checked = 0, patched = 0;
};

namespace HookEngine {

HookStatus Initialize();
// On Ok, *trampoline (when given) holds the address that runs the original code.
HookStatus CreateHook(void* target, void* detour, void** trampoline);
// A null target enables every hook not yet enabled.
HookStatus EnableHook(void* target);
// Writes the saved bytes back over an enabled hook's patch, with the other
// threads suspended as for enabling. The hook stays created.
HookStatus DisableHook(void* target);

// "Ok", "ProtectFailed" and so on, for messages.
const char* HookStatusName(HookStatus status);

HookSuspension LastSuspension();

// The hook table, for inspection.
uint32_t GetHookCount();
uint32_t GetHookCapacity();
const HookEntry* GetHook(uint32_t index);

}  // namespace HookEngine
