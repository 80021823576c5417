#pragma once
// Executable slots for trampolines, and the copy of a function's first
// instructions into one, with relative branches relocated.
#include <cstdint>

// 4096 bytes of read-write-execute memory at a multiple of 4096: a 32-byte
// header, then 127 slots of 32 bytes. A free slot's first word links the next.
struct CodeBlock {
    CodeBlock* next;
    void* firstFree;
    uint32_t usedCount;
};
constexpr uint32_t CodeBlockSize = 4096;
constexpr uint32_t TrampolineSlotSize = 32;
constexpr uint32_t MaxMovedInstructions = 8;

struct TrampolineBuild {
    void* target;
    void* detour;
    void* trampoline;
    uint32_t patchAbove;  // the jump goes into the 5 filler bytes above the target
    uint32_t instructionCount;
    uint8_t oldOffsets[MaxMovedInstructions];
    uint8_t newOffsets[MaxMovedInstructions];
    // The entry was hot-patched by another tool (a short jump back onto a
    // near jump in the 5 bytes above): those 5 bytes are patched instead, and
    // the trampoline is one jump to where the other tool's jump went.
    uint32_t chainAbove;
};

bool IsExecutableAddress(const void* address);
bool IsCodeFiller(const void* address, uint32_t size);
void* AllocateTrampolineSlot();
void FreeTrampolineSlot(void* slot);
bool BuildTrampoline(TrampolineBuild& build);
