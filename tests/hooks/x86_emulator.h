#pragma once
// Runs x86-32 code in the Unicorn emulator, directly on the test's own pages
// (mapped at their real addresses), from a call with arguments until it returns.
#include <cstdint>
#include <string>
#include <vector>

struct X86Registers {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0, esp = 0;
    bool operator==(const X86Registers&) const = default;
};

struct X86Run {
    bool returned = false;  // reached the return address the call pushed
    std::string error;
    X86Registers registers;  // at the return
};

// Calls `entry` with `arguments` pushed right to left and a return address of
// the emulator's own, starting from `registers` (esp is the emulator's).
// `pages` are addresses inside the 4 KiB pages the code needs.
X86Run CallX86(uint32_t entry, const std::vector<uint32_t>& arguments, X86Registers registers,
               const std::vector<uint32_t>& pages, uint32_t startAt = 0);
