/*
 * Decodes one 32-bit x86 instruction into its length, its fields and a set of flags. Two opcode
 * tables, built at compile time, say which bytes follow each opcode and which prefixes, reg values
 * and register forms are invalid; a third table covers x87. DecodeInstruction moves one pointer
 * through prefixes, opcode, ModRM, SIB, displacement and immediates, so its steps must stay in the
 * order the bytes have in memory. An invalid encoding only adds error flags and the walk goes on,
 * so a length comes back in any case. Nothing mutable is shared between calls.
 */
#include "hooks/decoder.h"

#include <cstring>
#include <initializer_list>

namespace {

// What an opcode takes after itself.
enum : uint8_t {
    ModRm = 0x01,
    Imm8 = 0x02,
    Imm16 = 0x04,
    ImmOperand = 0x08,  // 16 bits with 0x66, else 32
    Rel8 = 0x10,
    RelOperand = 0x20,  // together with ImmOperand: a branch of the operand size
    Group = 0x40,       // the reg field is checked against the opcode's mask
    Invalid = 0x80,
};

// The prefix set the checks test against.
enum : uint8_t {
    SetF2 = 0x01,
    SetF3 = 0x02,
    Set66 = 0x04,
    Set67 = 0x08,
    SetLock = 0x10,
    SetSeg = 0x20,
    // Stands for "no prefix at all", so that a mask can also reject or match the bare form of an
    // opcode. An empty set would meet no mask.
    SetNone = 0x40,
    SetAny = 0x7F,
};

constexpr uint8_t AllRegs = 0xFF;
// Turns reg values into a bit mask: Regs({0, 1}) is 0x03, and the complement of Regs({7}) is 0x7F,
// every reg but 7.
constexpr uint8_t Regs(std::initializer_list<int> regs) {
    uint8_t mask = 0;
    for (int r : regs) mask = uint8_t(mask | (1u << r));
    return mask;
}

// Zero is the default everywhere: no bytes after the opcode, no forbidden prefix, no memory-only
// form. Only lockRegs is strict by default, since 0 there rejects lock.
struct OpcodeMap {
    uint8_t attributes[256] = {};
    uint8_t validRegs[256] = {};         // for Group opcodes
    uint8_t disallowedPrefixes[256] = {};
    uint8_t lockRegs[256] = {};          // regs that may take a lock prefix, 0: none
    uint8_t memoryOnlyRegs[256] = {};    // regs whose register form is invalid...
    uint8_t memoryOnlyPrefixes[256] = {};  // ...when the prefix set meets these

    // Both ends are included. It overwrites what was set before, so where ranges overlap the later
    // call wins.
    constexpr void Set(int first, int last, uint8_t a) {
        for (int op = first; op <= last; ++op) attributes[op] = a;
    }
    constexpr void Set(std::initializer_list<int> ops, uint8_t a) {
        for (int op : ops) attributes[op] = a;
    }
    // Adds Group itself; without that bit the decoder doesn't look at validRegs.
    constexpr void SetGroup(int op, uint8_t a, uint8_t regs) {
        attributes[op] = uint8_t(a | Group);
        validRegs[op] = regs;
    }
    // Replaces the mask instead of adding to it, so one call must name every prefix forbidden for
    // the opcode.
    constexpr void Disallow(std::initializer_list<int> ops, uint8_t prefixes) {
        for (int op : ops) disallowedPrefixes[op] = prefixes;
    }
    constexpr void Disallow(int first, int last, uint8_t prefixes) {
        for (int op = first; op <= last; ++op) disallowedPrefixes[op] = prefixes;
    }
    constexpr void MemoryOnly(std::initializer_list<int> ops, uint8_t regs, uint8_t prefixes) {
        for (int op : ops) {
            memoryOnlyRegs[op] = regs;
            memoryOnlyPrefixes[op] = prefixes;
        }
    }
};

constexpr OpcodeMap MakeOneByteMap() {
    OpcodeMap m;
    // The eight arithmetic operations share one layout. For base 0x08, opcodes 0x08-0x0B take a
    // ModRM byte, 0x0C an 8-bit immediate and 0x0D an operand-sized one.
    for (int base = 0x00; base <= 0x38; base += 8) {
        m.Set(base, base + 3, ModRm);
        m.Set(base + 4, base + 4, Imm8);
        m.Set(base + 5, base + 5, ImmOperand);
    }
    // For 0xF6 and 0xF7 the immediate depends on the reg field, so the decoder adds it after
    // reading the ModRM byte.
    m.Set({0x62, 0x63, 0xC4, 0xC5, 0xF6, 0xF7}, ModRm);
    m.Set(0x84, 0x8E, ModRm);
    m.Set(0xD0, 0xD3, ModRm);
    m.Set(0xD8, 0xDF, ModRm);
    m.SetGroup(0x8F, ModRm, Regs({0}));
    m.SetGroup(0xFE, ModRm, Regs({0, 1}));
    m.SetGroup(0xFF, ModRm, uint8_t(~Regs({7})));
    m.Set({0x6B, 0x80, 0x82, 0x83, 0xC0, 0xC1}, ModRm | Imm8);
    m.SetGroup(0xC6, ModRm | Imm8, Regs({0}));
    m.Set({0x69, 0x81}, ModRm | ImmOperand);
    m.SetGroup(0xC7, ModRm | ImmOperand, Regs({0}));
    m.Set({0x6A, 0xA8, 0xCD, 0xD4, 0xD5}, Imm8);
    m.Set(0xB0, 0xB7, Imm8);
    m.Set(0xE4, 0xE7, Imm8);
    m.Set({0x68, 0xA9}, ImmOperand);
    m.Set(0xA0, 0xA3, ImmOperand);  // the immediate is an address: sized by 0x67
    m.Set(0xB8, 0xBF, ImmOperand);
    m.Set({0xC2, 0xCA}, Imm16);
    m.Set({0xC8}, Imm16 | Imm8);
    // Far call and jump: the offset comes first, then the 16-bit selector, which makes 1 + 4 + 2 =
    // 7 bytes without prefixes.
    m.Set({0x9A, 0xEA}, ImmOperand | Imm16);
    m.Set(0x70, 0x7F, Rel8);
    m.Set(0xE0, 0xE3, Rel8);
    m.Set({0xEB}, Rel8);
    m.Set({0xE8, 0xE9}, ImmOperand | RelOperand);

    // Compared with the lowest opcode bit cleared.
    for (int op : {0x00, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x86}) m.lockRegs[op] = AllRegs;
    // Reg 7 is cmp, which doesn't write its memory operand and so can't be locked. 0x83 is looked
    // up as 0x82.
    m.lockRegs[0x80] = m.lockRegs[0x82] = uint8_t(~Regs({7}));
    m.lockRegs[0xF6] = Regs({2, 3});
    m.lockRegs[0xFE] = Regs({0, 1});

    m.MemoryOnly({0x62, 0x8D, 0xC4, 0xC5}, AllRegs, SetAny);
    m.MemoryOnly({0xFF}, Regs({3, 5}), SetAny);
    return m;
}

constexpr OpcodeMap MakeTwoByteMap() {
    OpcodeMap m;
    // Most of this map takes a ModRM byte, so that is the base. This call must stay first, or it
    // would wipe out the exceptions below.
    m.Set(0x00, 0xFF, ModRm);
    m.Set({0x04, 0x0A, 0x0B, 0x0C, 0x25, 0x27, 0x7A, 0x7B, 0xA6, 0xA7, 0xB9, 0xFF}, Invalid);
    m.Set({0x24, 0x26}, Invalid | ModRm);  // undefined, but still followed by a ModRM byte
    m.Set(0x36, 0x3F, Invalid);
    m.Set(0x05, 0x09, 0);
    m.Set({0x0E, 0x77, 0xA0, 0xA1, 0xA2, 0xA8, 0xA9, 0xAA}, 0);
    m.Set(0x30, 0x35, 0);
    m.Set(0xC8, 0xCF, 0);
    m.Set(0x80, 0x8F, ImmOperand | RelOperand);
    m.Set({0x0F, 0x70, 0xA4, 0xAC, 0xC2, 0xC4, 0xC5, 0xC6}, ModRm | Imm8);
    m.SetGroup(0x71, ModRm | Imm8, Regs({2, 4, 6}));
    m.SetGroup(0x72, ModRm | Imm8, Regs({2, 4, 6}));
    m.SetGroup(0x73, ModRm | Imm8, Regs({2, 3, 6, 7}));
    m.SetGroup(0xBA, ModRm | Imm8, Regs({4, 5, 6, 7}));
    m.SetGroup(0x00, ModRm, uint8_t(~Regs({6, 7})));
    m.SetGroup(0x01, ModRm, uint8_t(~Regs({5})));
    m.SetGroup(0xC7, ModRm, Regs({1, 6, 7}));

    const uint8_t F2F3 = SetF2 | SetF3;
    m.Disallow({0x13, 0x14, 0x15, 0x17, 0x28, 0x29, 0x2B, 0x2E, 0x2F, 0x50, 0x6E, 0xC4, 0xC5, 0xC6, 0xD7, 0xE7},
               F2F3);
    m.Disallow(0x54, 0x57, F2F3);
    m.Disallow(0x68, 0x6B, F2F3);
    m.Disallow(0x71, 0x76, F2F3);
    m.Disallow(0xD1, 0xD5, F2F3);
    m.Disallow(0xE0, 0xE5, F2F3);
    m.Disallow(0xF1, 0xF7, F2F3);
    m.Disallow({0x16, 0x5B, 0x6F, 0x7E, 0x7F}, SetF2);
    m.Disallow({0x52, 0x53}, SetF2 | Set66);
    // Together with SetNone this leaves only forms that carry some other prefix, here 0x66: the
    // bare opcode is rejected as well.
    m.Disallow({0x6C, 0x6D}, SetNone | F2F3);
    m.Disallow({0x77, 0xC3}, F2F3 | Set66);
    m.Disallow({0x7C, 0x7D, 0xD0}, SetNone | SetF3);
    m.Disallow(0xBA, 0xBF, SetF3);
    m.Disallow({0xD6, 0xE6}, SetNone);
    m.Disallow({0xF0}, SetNone | SetF3 | Set66);
    // vmread takes a ModRM byte; with 66 or F2 the same opcode is extrq or
    // insertq, which add two immediates the table cannot give per prefix.
    m.Disallow({0x78}, SetF2 | Set66);
    // popcnt exists only with F3; without it the opcode is undefined here.
    m.Disallow({0xB8}, SetNone | SetF2 | Set66);

    // Two-byte opcodes are looked up exactly, without clearing the lowest bit, so both of a pair
    // such as 0xB0 and 0xB1 must be listed.
    for (int op : {0xAB, 0xB0, 0xB1, 0xB3, 0xBB, 0xC0, 0xC1}) m.lockRegs[op] = AllRegs;
    // Reg 4 is bt, which only reads; 5, 6 and 7 write the bit back and may be locked.
    m.lockRegs[0xBA] = Regs({5, 6, 7});
    m.lockRegs[0xC7] = Regs({1});

    m.MemoryOnly({0x01}, Regs({0, 1, 2, 3, 7}), SetAny);
    // With 0x66 these are moves between memory and half a register. Without it the register form
    // is a valid instruction of its own.
    m.MemoryOnly({0x12, 0x16}, AllRegs, Set66);
    m.MemoryOnly({0x13, 0x17, 0x2B}, AllRegs, SetNone | Set66);
    m.MemoryOnly({0xAE}, Regs({0, 1, 2, 3, 4}), SetAny);
    m.MemoryOnly({0xB2, 0xB4, 0xB5}, AllRegs, SetAny);
    m.MemoryOnly({0xC3}, AllRegs, SetNone);
    m.MemoryOnly({0xC7}, Regs({1}), SetAny);
    m.MemoryOnly({0xE7}, AllRegs, Set66);
    m.MemoryOnly({0xF0}, AllRegs, SetF2);
    return m;
}

// x87 (0xD8-0xDF): invalid reg values of the memory forms, and invalid register
// forms as bits 0-63 for the ModRM bytes 0xC0-0xFF.
struct X87Forms {
    uint8_t invalidMemoryRegs[8] = {};
    uint64_t invalidRegisterForms[8] = {};

    // Marks ModRM bytes first to last, both included, as invalid. Forms(0xD9, 0xD1, 0xD7) sets
    // bits 17 to 23 of element 1. The shifted 1 must be 64 bits wide because the shift reaches 63.
    constexpr void Forms(int opcode, int first, int last) {
        for (int b = first; b <= last; ++b) invalidRegisterForms[opcode - 0xD8] |= uint64_t(1) << (b - 0xC0);
    }
};

constexpr X87Forms MakeX87Forms() {
    X87Forms x;
    x.invalidMemoryRegs[0xD9 - 0xD8] = Regs({1});
    x.invalidMemoryRegs[0xDB - 0xD8] = Regs({4, 6});
    x.invalidMemoryRegs[0xDD - 0xD8] = Regs({5});
    x.Forms(0xD9, 0xD1, 0xD7);
    x.Forms(0xD9, 0xE2, 0xE3);
    x.Forms(0xD9, 0xE6, 0xE7);
    x.Forms(0xD9, 0xEF, 0xEF);
    x.Forms(0xDA, 0xE0, 0xE8);
    x.Forms(0xDA, 0xEA, 0xFF);
    x.Forms(0xDB, 0xE5, 0xE7);
    x.Forms(0xDB, 0xF8, 0xFF);
    x.Forms(0xDD, 0xF0, 0xFF);
    x.Forms(0xDE, 0xD8, 0xD8);
    x.Forms(0xDE, 0xDA, 0xDF);
    x.Forms(0xDF, 0xE1, 0xE7);
    x.Forms(0xDF, 0xF8, 0xFF);
    return x;
}

// As constexpr data the tables are ready before any code runs, and an index outside an array while
// filling them stops the build.
constexpr OpcodeMap OneByte = MakeOneByteMap();
constexpr OpcodeMap TwoByte = MakeTwoByteMap();
constexpr X87Forms X87 = MakeX87Forms();

// Leaves setBit alone when b is no prefix. The six segment prefixes share one bit; which one it
// was is kept only in out.segmentPrefix.
bool IsPrefix(uint8_t b, uint8_t& setBit) {
    switch (b) {
        case 0xF2: setBit = SetF2; return true;
        case 0xF3: setBit = SetF3; return true;
        case 0xF0: setBit = SetLock; return true;
        case 0x66: setBit = Set66; return true;
        case 0x67: setBit = Set67; return true;
        case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65: setBit = SetSeg; return true;
        default: return false;
    }
}

// Bytes 78 56 give 0x5678. Takes at most 4 bytes and doesn't extend the sign, so whoever uses a
// short displacement or branch distance must do that.
uint32_t ReadLittle(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

// Example: 8B 44 24 08 has ModRM 0x44 (mod 1, reg 0, rm 4), so a SIB byte 0x24 and an 8-bit
// displacement 0x08 follow, and the length is 4.
uint32_t DecodeInstruction(const void* code, DecodedInstruction& out) {
    const uint8_t* const start = static_cast<const uint8_t*>(code);
    const uint8_t* p = start;
    // Absent parts read as 0, so only the flags tell a missing displacement or immediate from one
    // whose value is 0.
    std::memset(&out, 0, sizeof out);
    uint32_t flags = 0;
    // Records the error without returning, so several kinds can add up and the length is still
    // worked out.
    auto fail = [&flags](uint32_t kind) { flags |= Error | kind; };

    // Prefixes; after 16 of them the 16th is taken as the opcode.
    uint8_t set = 0;
    uint8_t opcode = 0;
    for (int count = 0;; ++count) {
        const uint8_t b = *p++;
        uint8_t bit = 0;
        if (!IsPrefix(b, bit)) {
            opcode = b;
            break;
        }
        // The set gathers all prefixes while each field keeps the last byte of its kind: F2 F3
        // sets both bits and leaves repPrefix at 0xF3.
        set |= bit;
        if (bit == SetF2 || bit == SetF3) out.repPrefix = b;
        else if (bit == SetLock) out.lockPrefix = b;
        else if (bit == SetSeg) out.segmentPrefix = b;
        else if (bit == Set66) out.operandSizePrefix = b;
        else out.addressSizePrefix = b;
        // Bounds the read on a long run of prefixes. By then 16 bytes are used, so the length
        // check at the end marks ErrorLength.
        if (count == 15) {
            opcode = b;
            break;
        }
    }
    // Taken before the set is rewritten below, so the flags report the prefixes really present.
    if (set & SetF2) flags |= PrefixRepne;
    if (set & SetF3) flags |= PrefixRep;
    if (set & Set66) flags |= PrefixOperandSize;
    if (set & Set67) flags |= PrefixAddressSize;
    if (set & SetLock) flags |= PrefixLock;
    if (set & SetSeg) flags |= PrefixSegment;
    if (set == 0) set = SetNone;

    out.opcode = opcode;
    const bool twoByte = opcode == 0x0F;
    const OpcodeMap& map = twoByte ? TwoByte : OneByte;
    uint8_t op = opcode;
    if (twoByte) {
        op = *p++;
        out.opcode2 = op;
    } else if (op >= 0xA0 && op <= 0xA3) {
        // The moves with a memory offset: their immediate is an address.
        set = uint8_t((set & ~Set66) | ((set & Set67) ? Set66 : 0));
    }

    uint8_t attributes = map.attributes[op];
    if (attributes & Invalid) {
        fail(ErrorOpcode);
        // An undefined opcode may still own a ModRM byte, which has to count towards the length;
        // everything else it might take is dropped.
        attributes &= ModRm;
    } else if (twoByte && (map.disallowedPrefixes[op] & set)) {
        fail(ErrorOpcode);
    }

    bool testImmediate8 = false, testImmediateOperand = false;
    if (attributes & ModRm) {
        const uint8_t modrm = *p++;
        flags |= HasModRm;
        out.modrm = modrm;
        uint8_t mod = uint8_t(modrm >> 6);
        const uint8_t reg = (modrm >> 3) & 7, rm = modrm & 7;
        out.reg = reg;
        out.rm = rm;
        const uint8_t regBit = uint8_t(1u << reg);

        if ((attributes & Group) && !(map.validRegs[op] & regBit)) fail(ErrorOpcode);
        if (!twoByte && op >= 0xD8 && op <= 0xDF) {
            const int x = op - 0xD8;
            if (mod < 3 ? (X87.invalidMemoryRegs[x] & regBit) != 0
                        : ((X87.invalidRegisterForms[x] >> (modrm - 0xC0)) & 1) != 0)
                fail(ErrorOpcode);
        }
        // Lock needs a memory operand and an operation that allows it. In the one-byte map 0x01
        // shares the entry of 0x00, and 0x87 that of 0x86.
        if (set & SetLock) {
            const uint8_t lockRegs = map.lockRegs[twoByte ? op : (op & 0xFE)];
            if (mod == 3 || !(lockRegs & regBit)) fail(ErrorLock);
        }

        if (twoByte && (op == 0x20 || op == 0x22)) {
            // Setting mod to 3 also keeps the code below from reading a SIB byte or displacement,
            // whatever the top bits of the byte say. out.modrm keeps the raw value.
            mod = 3;  // control register moves always name a register
            if (reg == 1 || reg >= 5) fail(ErrorOperand);
        } else if (twoByte && (op == 0x21 || op == 0x23)) {
            mod = 3;
            if (reg == 4 || reg == 5) fail(ErrorOperand);
        } else if (!twoByte && op == 0x8C) {
            // Only reg 0 to 5 name a segment register. The load below also refuses 1, since CS
            // can't be loaded by a move.
            if (reg >= 6) fail(ErrorOperand);
        } else if (!twoByte && op == 0x8E) {
            if (reg == 1 || reg >= 6) fail(ErrorOperand);
        } else if (mod == 3) {
            if ((map.memoryOnlyRegs[op] & regBit) && (map.memoryOnlyPrefixes[op] & set)) fail(ErrorOperand);
        } else if (twoByte) {
            // The opposite case: opcodes whose operand must be a register, met here with a memory
            // form.
            const bool registerOnly = ((op == 0x50 || op == 0xD7 || op == 0xF7) && (set & (SetNone | Set66))) ||
                                      (op == 0xD6 && (set & (SetF2 | SetF3))) || op == 0xC5;
            if (registerOnly) fail(ErrorOperand);
        }
        out.mod = mod;

        // Only reg 0 and 1 (test) carry an immediate. F7 C0 is followed by 4 bytes, 6 in all,
        // while F7 D0 (not) ends after 2.
        if (!twoByte && (op == 0xF6 || op == 0xF7) && reg <= 1) {
            testImmediate8 = op == 0xF6;
            testImmediateOperand = op == 0xF7;
        }

        // Number of displacement bytes. With mod 0, one rm value means a bare address instead of a
        // register: 6 with 16-bit addressing, 5 with 32-bit.
        int displacement = 0;
        if (mod == 0) {
            if (set & Set67) displacement = rm == 6 ? 2 : 0;
            else displacement = rm == 5 ? 4 : 0;
        } else if (mod == 1) {
            displacement = 1;
        } else if (mod == 2) {
            displacement = (set & Set67) ? 2 : 4;
        }
        if (mod != 3 && rm == 4 && !(set & Set67)) {
            const uint8_t sib = *p++;
            flags |= HasSib;
            out.sib = sib;
            out.scale = uint8_t(sib >> 6);
            out.index = (sib >> 3) & 7;
            out.base = sib & 7;
            // Base 5 with mod 0 means no base register but a 32-bit displacement. FF 24 85 is
            // therefore followed by 4 more bytes, 7 in all.
            if (out.base == 5 && (mod == 0 || mod == 2)) displacement = 4;
        }
        if (displacement) {
            out.displacement = ReadLittle(p, displacement);
            p += displacement;
            flags |= displacement == 1 ? HasDisp8 : displacement == 2 ? HasDisp16 : HasDisp32;
        }
    } else if (set & SetLock) {
        fail(ErrorLock);
    }

    // Immediates, in this order: operand-size, 16-bit, 8-bit, relative.
    bool relative32 = false;
    if ((attributes & ImmOperand) || testImmediateOperand) {
        if (attributes & RelOperand) {
            if (set & Set66) {
                out.immediate = ReadLittle(p, 2);
                p += 2;
                flags |= HasImm16 | IsRelative;
            } else {
                relative32 = true;
            }
        } else if (set & Set66) {
            out.immediate = ReadLittle(p, 2);
            p += 2;
            flags |= HasImm16;
        } else {
            out.immediate = ReadLittle(p, 4);
            p += 4;
            flags |= HasImm32;
        }
    }
    // Relies on the flags set just above to see whether an offset was already read. EA 78 56 34 12
    // 08 00 gives immediate 0x12345678 and displacement 8; no HasDisp flag is set for the
    // selector.
    if (attributes & Imm16) {
        const uint32_t value = ReadLittle(p, 2);
        p += 2;
        if (flags & HasImm32) {
            out.displacement = value;  // far pointer: the selector
            flags |= HasImm16;
        } else if (flags & HasImm16) {
            out.displacement = value;
            flags |= HasSecondImm16;
        } else {
            out.immediate = value;
            flags |= HasImm16;
        }
    }
    if ((attributes & Imm8) || testImmediate8) {
        const uint32_t value = *p++;
        // enter: keep the 16-bit frame size whole and put the level beside it.
        if (flags & HasImm16) out.displacement = value;
        else out.immediate = value;
        flags |= HasImm8;
    }
    // The distance is stored raw and counts from the end of the instruction: E8 with immediate
    // 0x10 at address a goes to a + 5 + 0x10.
    if (relative32) {
        out.immediate = ReadLittle(p, 4);
        p += 4;
        flags |= HasImm32 | IsRelative;
    } else if (attributes & Rel8) {
        out.immediate = *p++;
        flags |= HasImm8 | IsRelative;
    }

    // The processor refuses instructions over 15 bytes. The result is cut to 15, so with
    // ErrorLength it isn't the point where the walk ended.
    uint32_t length = uint32_t(p - start);
    if (length > 15) {
        fail(ErrorLength);
        length = 15;
    }
    out.length = uint8_t(length);
    out.flags = flags;
    return length;
}
