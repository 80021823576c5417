#pragma once
// Length and parts of one 32-bit x86 instruction, for moving a function's first
// instructions into a trampoline.
#include <cstdint>

enum DecodeFlags : uint32_t {
    HasModRm = 0x1,
    HasSib = 0x2,
    HasImm8 = 0x4,
    HasImm16 = 0x8,
    HasImm32 = 0x10,
    HasDisp8 = 0x20,
    HasDisp16 = 0x40,
    HasDisp32 = 0x80,
    IsRelative = 0x100,
    HasSecondImm16 = 0x800,
    Error = 0x1000,
    ErrorOpcode = 0x2000,
    ErrorLength = 0x4000,
    ErrorLock = 0x8000,
    ErrorOperand = 0x10000,
    PrefixRepne = 1u << 24,
    PrefixRep = 1u << 25,
    PrefixOperandSize = 1u << 26,
    PrefixAddressSize = 1u << 27,
    PrefixLock = 1u << 28,
    PrefixSegment = 1u << 29,
};

struct DecodedInstruction {
    uint8_t length;
    uint8_t repPrefix;
    uint8_t lockPrefix;
    uint8_t segmentPrefix;
    uint8_t operandSizePrefix;
    uint8_t addressSizePrefix;
    uint8_t opcode;
    uint8_t opcode2;
    uint8_t modrm;
    uint8_t mod, reg, rm;
    uint8_t sib;
    uint8_t scale, index, base;
    uint32_t immediate;
    uint32_t displacement;
    uint32_t flags;
};

// Decodes the instruction at `code` into `out` and returns its length (1 to 15).
// Never fails: invalid encodings are marked in out.flags. Reads only the bytes
// the instruction consists of.
uint32_t DecodeInstruction(const void* code, DecodedInstruction& out);
