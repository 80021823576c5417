// Random bytes as a hooked function: building its trampoline never crashes
// and never reads past the function's page (an unreadable page follows it),
// and every trampoline built re-decodes into whole, valid instructions that
// fit the slot, one per recorded offset; an entry hot-patched by another tool
// gets one jump to where that tool's jump went.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hooks/decoder.h"
#include "hooks/trampoline.h"

namespace {

constexpr size_t Page = 4096;
constexpr size_t FunctionSize = 64;

uint8_t* CodePages() {
    static uint8_t* pages = [] {
        void* p = mmap(nullptr, 2 * Page, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT,
                       -1, 0);
        if (p == MAP_FAILED) std::abort();
        mprotect(static_cast<uint8_t*>(p) + Page, Page, PROT_NONE);
        return static_cast<uint8_t*>(p);
    }();
    return pages;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // First byte: what lies above the function (filler of each kind, or code,
    // or another tool's near jump to the page's start).
    static const uint8_t aboveKinds[4] = {0xCC, 0x90, 0x00, 0xC3};
    uint8_t* function = CodePages() + Page - FunctionSize;
    std::memset(function - 5, aboveKinds[data[0] & 3], 5);
    const bool jumpAbove = data[0] & 4;
    if (jumpAbove) {
        const uint32_t displacement = uint32_t(reinterpret_cast<uintptr_t>(CodePages())) -
                                      uint32_t(reinterpret_cast<uintptr_t>(function));
        function[-5] = 0xE9;
        std::memcpy(function - 4, &displacement, 4);
    }
    std::memset(function, 0xCC, FunctionSize);
    std::memcpy(function, data + 1, size - 1 < FunctionSize ? size - 1 : FunctionSize);

    void* slot = AllocateTrampolineSlot();
    if (!slot) std::abort();
    TrampolineBuild build{};
    build.target = function;
    build.detour = CodePages();
    build.trampoline = slot;
    const bool built = BuildTrampoline(build);
    if (built && build.chainAbove) {
        // One jump, from the slot to where the jump above went.
        const uint8_t* code = static_cast<const uint8_t*>(slot);
        uint32_t displacement = 0;
        std::memcpy(&displacement, code + 1, 4);
        if (!jumpAbove || function[0] != 0xEB || function[1] != 0xF9 || build.instructionCount != 0 ||
            build.patchAbove || code[0] != 0xE9 ||
            uint32_t(reinterpret_cast<uintptr_t>(code)) + 5 + displacement !=
                uint32_t(reinterpret_cast<uintptr_t>(CodePages())))
            std::abort();
    } else if (built) {
        if (build.instructionCount < 1 || build.instructionCount > MaxMovedInstructions) std::abort();
        const uint8_t* code = static_cast<const uint8_t*>(slot);
        uint32_t at = 0;
        for (uint32_t i = 0; i < build.instructionCount; ++i) {
            if (build.newOffsets[i] != at) std::abort();
            if (i > 0 && build.oldOffsets[i] <= build.oldOffsets[i - 1]) std::abort();
            DecodedInstruction d;
            at += DecodeInstruction(code + at, d);
            if (d.flags & Error) std::abort();
        }
        if (at > TrampolineSlotSize) std::abort();
        if (build.patchAbove && !(function[-5] == function[-1] && build.oldOffsets[build.instructionCount - 1] < 5))
            std::abort();
    }
    FreeTrampolineSlot(slot);
    return 0;
}
