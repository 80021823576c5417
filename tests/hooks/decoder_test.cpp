/*
 * Tests a 32-bit x86 instruction decoder in three steps: a table of single instructions with their
 * expected length and flags, checks of the fields in a decoded record, and a sweep over both
 * opcode maps. The table and the sweep place their bytes through GuardedBytes, so reading past an
 * instruction faults instead of passing unnoticed. The field checks reuse one record for every
 * decoding, which lets the last of them prove that nothing is carried over. The sweep takes the
 * length from a first decoding and repeats it on copies cut to that length.
 */
#include "hooks/decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hooks/guarded_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The parentheses matter: with braces the two values would be taken as a list of elements, not as
// a count and a fill byte.
Bytes Repeat(uint8_t b, size_t n) { return Bytes(n, b); }
// Builds the long cases from a run of prefixes and a body: 4 prefixes and the 11-byte body give 15
// bytes, 13 prefixes and the same body give 24.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Each case's bytes are the whole instruction (as the decoder's rules consume
// it) and are decoded with the last byte right before an unreadable page.
struct Case {
    const char* what;
    Bytes bytes;
    // Never above 15, even where more bytes are supplied: the 24-byte case expects 15 together
    // with ErrorLength.
    uint32_t length;
    // Compared for equality, so a flag the decoder sets beyond these fails the case just as a
    // missing one does.
    uint32_t flags;
};

const uint32_t Mod = HasModRm;
// An error is the general bit plus its reason. Reasons can add up: the run of 0xF0 expects both
// the lock and the length error.
const uint32_t Op = Error | ErrorOpcode;
const uint32_t Lock = Error | ErrorLock;
const uint32_t Operand = Error | ErrorOperand;

// Many neighbours differ in one byte to pin one rule. With 0xA1, 0x67 shortens the address (1+1+2
// = 4 bytes) but 0x66 does not (1+1+4 = 6). In 8B 84 25, ModRM 0x84 is mod 2, rm 4, so a SIB and a
// disp32 follow: 1+1+1+4 = 7. Invalid instructions still expect a full length and the flags of the
// parts they hold.
const std::vector<Case> Cases = {
    {"mov edi, edi", {0x8B, 0xFF}, 2, Mod},
    {"push ebp", {0x55}, 1, 0},
    {"call rel32", {0xE8, 1, 2, 3, 4}, 5, HasImm32 | IsRelative},
    {"call rel16", {0x66, 0xE8, 1, 2}, 4, HasImm16 | IsRelative | PrefixOperandSize},
    {"jmp rel32", {0xE9, 1, 2, 3, 4}, 5, HasImm32 | IsRelative},
    {"jmp rel8", {0xEB, 0xFE}, 2, HasImm8 | IsRelative},
    {"jz rel32", {0x0F, 0x84, 1, 2, 3, 4}, 6, HasImm32 | IsRelative},
    {"jz rel16", {0x66, 0x0F, 0x84, 1, 2}, 5, HasImm16 | IsRelative | PrefixOperandSize},
    {"loop rel8", {0xE2, 0x10}, 2, HasImm8 | IsRelative},
    {"mov eax, [moffs32]", {0xA1, 1, 2, 3, 4}, 5, HasImm32},
    {"mov eax, [moffs16]", {0x67, 0xA1, 1, 2}, 4, HasImm16 | PrefixAddressSize},
    {"mov ax, [moffs32]", {0x66, 0xA1, 1, 2, 3, 4}, 6, HasImm32 | PrefixOperandSize},
    {"test al, imm8", {0xF6, 0xC0, 7}, 3, Mod | HasImm8},
    {"not al", {0xF6, 0xD0}, 2, Mod},
    {"test [eax], imm32", {0xF7, 0x00, 1, 2, 3, 4}, 6, Mod | HasImm32},
    {"test ax, imm16", {0x66, 0xF7, 0xC0, 1, 2}, 5, Mod | HasImm16 | PrefixOperandSize},
    {"psadbw mm0, mm0 takes no immediate", {0x0F, 0xF6, 0xC0}, 3, Mod},
    {"SIB base 5, mod 0: disp32", {0x8B, 0x04, 0x25, 1, 2, 3, 4}, 7, Mod | HasSib | HasDisp32},
    {"SIB base 5, mod 1: disp8", {0x8B, 0x44, 0x25, 8}, 4, Mod | HasSib | HasDisp8},
    {"SIB base 5, mod 2: disp32", {0x8B, 0x84, 0x25, 1, 2, 3, 4}, 7, Mod | HasSib | HasDisp32},
    {"mod 0 rm 5: disp32", {0x8B, 0x05, 1, 2, 3, 4}, 6, Mod | HasDisp32},
    {"16-bit address, mod 0 rm 6: disp16", {0x67, 0x8B, 0x06, 1, 2}, 5, Mod | HasDisp16 | PrefixAddressSize},
    {"16-bit address, rm 4: no SIB", {0x67, 0x8B, 0x04}, 3, Mod | PrefixAddressSize},
    {"16-bit address, mod 2: disp16", {0x67, 0x8B, 0x84, 1, 2}, 5, Mod | HasDisp16 | PrefixAddressSize},
    {"lock add [eax], ecx", {0xF0, 0x01, 0x08}, 3, Mod | PrefixLock},
    {"lock add eax, ecx", {0xF0, 0x01, 0xC8}, 3, Mod | PrefixLock | Lock},
    {"lock sldt", {0xF0, 0x0F, 0x00, 0x00}, 4, Mod | PrefixLock | Lock},
    {"lock nop", {0xF0, 0x90}, 2, PrefixLock | Lock},
    {"lock xchg [eax], eax (0x87 as 0x86)", {0xF0, 0x87, 0x00}, 3, Mod | PrefixLock},
    {"lock add dword [eax], imm8 (0x83 as 0x82)", {0xF0, 0x83, 0x00, 1}, 4, Mod | HasImm8 | PrefixLock},
    {"lock cmp [eax], imm8", {0xF0, 0x80, 0x38, 1}, 4, Mod | HasImm8 | PrefixLock | Lock},
    {"lock cmpxchg8b", {0xF0, 0x0F, 0xC7, 0x08}, 4, Mod | PrefixLock},
    {"lock bts [eax], imm8", {0xF0, 0x0F, 0xBA, 0x28, 1}, 5, Mod | HasImm8 | PrefixLock},
    {"ud2", {0x0F, 0x0B}, 2, Op},
    {"0F 24 takes a ModRM", {0x0F, 0x24, 0xC0}, 3, Mod | Op},
    {"0F 36 invalid", {0x0F, 0x36}, 2, Op},
    {"lea eax, eax", {0x8D, 0xC0}, 2, Mod | Operand},
    {"les with register", {0xC4, 0xC0}, 2, Mod | Operand},
    {"call far register", {0xFF, 0xD8}, 2, Mod | Operand},
    {"FF reg 7", {0xFF, 0xF8}, 2, Mod | Op},
    {"pop [eax] reg 1", {0x8F, 0x08}, 2, Mod | Op},
    {"mov byte [eax], imm8 reg 1", {0xC6, 0x08, 1}, 3, Mod | HasImm8 | Op},
    {"mov sreg 6", {0x8C, 0xF0}, 2, Mod | Operand},
    {"mov cs, ax", {0x8E, 0xC8}, 2, Mod | Operand},
    {"mov eax, cr0 with mod 0 reads no displacement", {0x0F, 0x20, 0x05}, 3, Mod},
    {"mov eax, cr1", {0x0F, 0x20, 0xC8}, 3, Mod | Operand},
    {"mov dr4, eax", {0x0F, 0x23, 0xE0}, 3, Mod | Operand},
    {"fxch", {0xD9, 0xC9}, 2, Mod},
    {"x87 D9 D1", {0xD9, 0xD1}, 2, Mod | Op},
    {"x87 D9 reg 1 memory", {0xD9, 0x08}, 2, Mod | Op},
    {"fucompp", {0xDA, 0xE9}, 2, Mod},
    {"x87 DA EA", {0xDA, 0xEA}, 2, Mod | Op},
    {"x87 DD F0", {0xDD, 0xF0}, 2, Mod | Op},
    {"psrlw mm, imm8 (reg 2)", {0x0F, 0x71, 0xD0, 3}, 4, Mod | HasImm8},
    {"0F 71 reg 0", {0x0F, 0x71, 0xC0, 3}, 4, Mod | HasImm8 | Op},
    {"popcnt takes a ModRM", {0xF3, 0x0F, 0xB8, 0xC0}, 4, Mod | PrefixRep},
    {"popcnt with a memory operand", {0xF3, 0x0F, 0xB8, 0x05, 1, 2, 3, 4}, 8, Mod | HasDisp32 | PrefixRep},
    {"0F B8 without F3", {0x0F, 0xB8, 0xC0}, 3, Mod | Op},
    {"vmread takes a ModRM", {0x0F, 0x78, 0x44, 0x24, 8}, 5, Mod | HasSib | HasDisp8},
    {"extrq: 0F 78 with 66", {0x66, 0x0F, 0x78, 0xC0}, 4, Mod | PrefixOperandSize | Op},
    {"F3 is not allowed on 0F BC", {0xF3, 0x0F, 0xBC, 0xC0}, 4, Mod | PrefixRep | Op},
    {"movmskps with memory", {0x0F, 0x50, 0x00}, 3, Mod | Operand},
    {"movmskpd eax, xmm0", {0x66, 0x0F, 0x50, 0xC0}, 4, Mod | PrefixOperandSize},
    {"movq2dq with memory", {0xF3, 0x0F, 0xD6, 0x00}, 4, Mod | PrefixRep | Operand},
    {"pextrw with memory", {0x0F, 0xC5, 0x00, 1}, 4, Mod | HasImm8 | Operand},
    {"lddqu needs F2", {0x0F, 0xF0, 0x00}, 3, Mod | Op},
    {"lddqu with register", {0xF2, 0x0F, 0xF0, 0xC0}, 4, Mod | PrefixRepne | Operand},
    {"movntdq with register", {0x66, 0x0F, 0xE7, 0xC0}, 4, Mod | PrefixOperandSize | Operand},
    {"monitor form of 0F 01", {0x0F, 0x01, 0xC8}, 3, Mod | Operand},
    {"3DNow! ModRM and suffix", {0x0F, 0x0F, 0xC0, 0xB4}, 4, Mod | HasImm8},
    {"enter", {0xC8, 1, 2, 3}, 4, HasImm16 | HasImm8},
    {"call far ptr16:32", {0x9A, 1, 2, 3, 4, 5, 6}, 7, HasImm32 | HasImm16},
    {"call far ptr16:16", {0x66, 0x9A, 1, 2, 3, 4}, 6, HasImm16 | HasSecondImm16 | PrefixOperandSize},
    {"ret imm16", {0xC2, 8, 0}, 3, HasImm16},
    {"imul eax, [eax], imm32", {0x69, 0x00, 1, 2, 3, 4}, 6, Mod | HasImm32},
    {"mov es:[eax], eax", {0x26, 0x89, 0x00}, 3, Mod | PrefixSegment},
    {"F2 and F3: the last one wins", {0xF2, 0xF3, 0xA4}, 3, PrefixRepne | PrefixRep},
    {"sixteen 0x66", Repeat(0x66, 16), 15, PrefixOperandSize | Error | ErrorLength},
    {"sixteen 0xF0", Repeat(0xF0, 16), 15, PrefixLock | Lock | ErrorLength},
    {"15 bytes exactly", Cat({Repeat(0x3E, 4), {0x81, 0x84, 0x24, 1, 2, 3, 4, 5, 6, 7, 8}}), 15,
     Mod | HasSib | HasDisp32 | HasImm32 | PrefixSegment},
    {"24 bytes consumed", Cat({Repeat(0x3E, 13), {0x81, 0x84, 0x24, 1, 2, 3, 4, 5, 6, 7, 8}}), 15,
     Mod | HasSib | HasDisp32 | HasImm32 | PrefixSegment | Error | ErrorLength},
};

TEST(DecodeInstruction, LengthAndFlagsOfTheEdgeCases) {
    GuardedBytes guard;
    for (const Case& c : Cases) {
        // All cases share the expectations below, so the trace is what names the failing one.
        SCOPED_TRACE(c.what);
        DecodedInstruction d;
        const uint32_t length = DecodeInstruction(guard.Place(c.bytes.data(), c.bytes.size()), d);
        EXPECT_EQ(length, c.length);
        // The length is reported twice, as the result and in the record, and both must agree.
        EXPECT_EQ(d.length, c.length);
        EXPECT_EQ(d.flags, c.flags) << std::hex << "got 0x" << d.flags << " want 0x" << c.flags;
    }
}

TEST(DecodeInstruction, FillsTheParts) {
    // Deliberately one record for all the decodings below; the check at the end relies on it
    // holding old values.
    DecodedInstruction d;
    // The offset comes first and the selector after it, both little-endian: 78 56 34 12 reads as
    // 0x12345678, 23 01 as 0x0123.
    const uint8_t callFar[] = {0x9A, 0x78, 0x56, 0x34, 0x12, 0x23, 0x01};
    DecodeInstruction(callFar, d);
    EXPECT_EQ(d.immediate, 0x12345678u);
    EXPECT_EQ(d.displacement, 0x0123u);  // the selector

    const uint8_t enter[] = {0xC8, 0x34, 0x12, 0x05};
    DecodeInstruction(enter, d);
    EXPECT_EQ(d.immediate, 0x1234u);  // the frame size stays whole
    EXPECT_EQ(d.displacement, 5u);    // the nesting level beside it

    // Four prefixes, opcode, ModRM and disp8 make 7 bytes, so the final 0x80 must stay unread. A
    // decoder that ignored 0x67 would take 0xA5 as a SIB and 0x80 as the displacement, and report
    // 8.
    const uint8_t store[] = {0x3E, 0xF3, 0x66, 0x67, 0x89, 0x44, 0xA5, 0x80};
    DecodeInstruction(store, d);
    EXPECT_EQ(d.length, 7);  // with 0x67 there is no SIB: mod 1 rm 4 is [si+disp8]
    EXPECT_EQ(d.segmentPrefix, 0x3E);
    EXPECT_EQ(d.repPrefix, 0xF3);
    EXPECT_EQ(d.operandSizePrefix, 0x66);
    EXPECT_EQ(d.addressSizePrefix, 0x67);
    EXPECT_EQ(d.opcode, 0x89);
    EXPECT_EQ(d.modrm, 0x44);
    // 0x44 is 01 000 100 in binary: mod 1, reg 0, rm 4.
    EXPECT_EQ(d.mod, 1);
    EXPECT_EQ(d.reg, 0);
    EXPECT_EQ(d.rm, 4);
    // The byte is kept without sign extension: 0xA5, not 0xFFFFFFA5. Code that needs the signed
    // offset (-91) has to extend it itself.
    EXPECT_EQ(d.displacement, 0xA5u);

    const uint8_t sib[] = {0x8B, 0x84, 0xCB, 0xEF, 0xBE, 0xAD, 0xDE};
    DecodeInstruction(sib, d);
    EXPECT_EQ(d.sib, 0xCB);
    // The raw two-bit field, not the factor: 0xCB is 11 001 011, and scale 3 means index times 8.
    EXPECT_EQ(d.scale, 3);
    EXPECT_EQ(d.index, 1);
    EXPECT_EQ(d.base, 3);
    EXPECT_EQ(d.displacement, 0xDEADBEEFu);

    const uint8_t jcc[] = {0x0F, 0x85, 0xFC, 0xFF, 0xFF, 0xFF};
    DecodeInstruction(jcc, d);
    // For a two-byte opcode the escape byte stays in opcode and the second byte goes to opcode2.
    EXPECT_EQ(d.opcode, 0x0F);
    EXPECT_EQ(d.opcode2, 0x85);
    // The distance as encoded, here -4, and not a resolved target; the processor counts it from
    // the end of the 6-byte jump.
    EXPECT_EQ(d.immediate, 0xFFFFFFFCu);

    // The record is cleared: nothing of the previous instruction remains.
    const uint8_t nop[] = {0x90};
    DecodeInstruction(nop, d);
    DecodedInstruction clean{};
    clean.length = 1;
    clean.opcode = 0x90;
    // Compares the raw bytes of the whole record, so flags and every field not set above must be
    // zero, whatever the jump before left there.
    EXPECT_EQ(std::memcmp(&d, &clean, sizeof d), 0);
}

// Every opcode of both maps, alone and with each prefix, with every ModRM byte
// and a SIB base of 0 and 5: the decoder reads exactly the bytes it reports
// (checked with the bytes in an exact heap buffer and before a guard page) and
// decodes the same wherever they lie.
TEST(DecodeInstruction, EveryOpcodeReadsOnlyItsOwnBytes) {
    GuardedBytes guard;
    const std::vector<Bytes> prefixes = {{}, {0x66}, {0x67}, {0xF2}, {0xF3}, {0xF0}, {0x2E}};
    uint64_t decoded = 0;
    for (int map = 0; map < 2; ++map) {
        for (int op = 0; op < 256; ++op) {
            for (const Bytes& prefix : prefixes) {
                for (int modrm = 0; modrm < 256; ++modrm) {
                    // The two values differ only in the base field; with mod 0, base 5 adds a
                    // disp32 and base 0 does not. Where the ModRM asks for no SIB, this byte is
                    // simply the next operand byte or goes unread.
                    for (uint8_t sib : {uint8_t(0x20), uint8_t(0x25)}) {
                        Bytes bytes = prefix;
                        // Without the escape, op also takes the values of prefixes and of 0x0F
                        // itself; the ModRM value is then read as the next opcode byte.
                        if (map == 1) bytes.push_back(0x0F);
                        bytes.push_back(uint8_t(op));
                        bytes.push_back(uint8_t(modrm));
                        bytes.push_back(sib);
                        // Filler for displacements and immediates, ample for the lengths met here:
                        // 2E 81 84 25 with a disp32 and an imm32 takes 4+4+4 = 12 bytes.
                        bytes.resize(bytes.size() + 16, 0x11);

                        DecodedInstruction roomy;
                        // The reference decoding, with readable bytes to spare; its length decides
                        // how much the two copies below receive.
                        const uint32_t length = DecodeInstruction(bytes.data(), roomy);
                        ASSERT_GE(length, 1u);
                        ASSERT_LE(length, 15u);
                        ASSERT_FALSE(roomy.flags & ErrorLength);

                        // Sized to the byte, so a heap checker such as AddressSanitizer can report
                        // a read past the end.
                        auto exact = std::make_unique<uint8_t[]>(length);
                        std::memcpy(exact.get(), bytes.data(), length);
                        DecodedInstruction inHeap, beforeGuard;
                        DecodeInstruction(exact.get(), inHeap);
                        DecodeInstruction(guard.Place(bytes.data(), length), beforeGuard);
                        // The records must match byte for byte, so nothing in them may depend on
                        // the input's address or on bytes beyond the length. The message gives map
                        // and opcode in decimal.
                        ASSERT_EQ(std::memcmp(&roomy, &inHeap, sizeof roomy), 0) << map << " " << op;
                        ASSERT_EQ(std::memcmp(&roomy, &beforeGuard, sizeof roomy), 0) << map << " " << op;
                        ++decoded;
                    }
                }
            }
        }
    }
    // Two maps, 256 opcodes, 7 prefix choices, 256 ModRM values and 2 SIBs: 1,835,008
    // combinations. A loop cut short would otherwise pass silently.
    EXPECT_EQ(decoded, 2u * 256 * 7 * 256 * 2);
}

}  // namespace
