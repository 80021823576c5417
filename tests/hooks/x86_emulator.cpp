/*
 * Each call opens a fresh 32-bit engine, maps host pages into it at their own addresses, builds a
 * call frame and runs until EIP reaches the return page. Pages are mapped by pointer, not copied,
 * so what the emulated code writes lands in the test's own memory. The stack and return page are
 * static, so stack contents carry over between calls, while the engine and its mappings do not.
 */
#include "hooks/x86_emulator.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <set>

#include "hooks/code_page.h"

namespace {
constexpr uint32_t StackSize = 64 * 1024;
}

X86Run CallX86(uint32_t entry, const std::vector<uint32_t>& arguments, X86Registers registers,
               const std::vector<uint32_t>& pages, uint32_t startAt) {
    static CodePage stack(StackSize, 0);
    static CodePage returnPage(4096, 0xF4);  // hlt: never executed, the run stops at its address
    X86Run run;
    uc_engine* uc = nullptr;
    if (uc_open(UC_ARCH_X86, UC_MODE_32, &uc) != UC_ERR_OK) {
        run.error = "uc_open failed";
        return run;
    }
    std::set<uint32_t> mapped;
    auto map = [&](uint32_t address, uint32_t size) {
        const uint32_t page = address & ~0xFFFu;
        // Unicorn refuses to map a page twice, so a repeated page counts as success: 0x12345 and
        // 0x12FF0 both round to 0x12000.
        if (!mapped.insert(page).second) return true;
        return uc_mem_map_ptr(uc, page, size, UC_PROT_ALL, reinterpret_cast<void*>(uintptr_t(page))) == UC_ERR_OK;
    };
    bool ok = map(stack.Address(0), StackSize) && map(returnPage.Address(0), 4096);
    for (uint32_t p : pages) ok = ok && map(p, 4096);
    if (!ok) {
        run.error = "mapping failed";
        uc_close(uc);
        return run;
    }

    uint32_t esp = stack.Address(StackSize - 256);
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) {
        esp -= 4;
        std::memcpy(stack.At(esp - stack.Address(0)), &*it, 4);
    }
    const uint32_t returnAddress = returnPage.Address(0);
    esp -= 4;
    // With two arguments ESP has dropped by 12: return address at ESP, first argument at ESP+4.
    std::memcpy(stack.At(esp - stack.Address(0)), &returnAddress, 4);
    registers.esp = esp;

    const std::pair<int, uint32_t*> regs[] = {
        {UC_X86_REG_EAX, &registers.eax}, {UC_X86_REG_EBX, &registers.ebx}, {UC_X86_REG_ECX, &registers.ecx},
        {UC_X86_REG_EDX, &registers.edx}, {UC_X86_REG_ESI, &registers.esi}, {UC_X86_REG_EDI, &registers.edi},
        {UC_X86_REG_EBP, &registers.ebp}, {UC_X86_REG_ESP, &registers.esp}};
    for (auto& [id, value] : regs) uc_reg_write(uc, id, value);

    const uc_err err = uc_emu_start(uc, startAt ? startAt : entry, returnAddress, 0, 100000);
    uint32_t eip = 0;
    uc_reg_read(uc, UC_X86_REG_EIP, &eip);
    for (auto& [id, value] : regs) uc_reg_read(uc, id, value);
    run.registers = registers;
    // Hitting the 100000-instruction limit also gives UC_ERR_OK, so only EIP tells a return from a
    // runaway loop.
    run.returned = err == UC_ERR_OK && eip == returnAddress;
    if (err != UC_ERR_OK) run.error = uc_strerror(err);
    else if (!run.returned) run.error = "did not return";
    uc_close(uc);
    return run;
}
