// The two-byte (0x0F) opcode map written out again, independently of the
// decoder's own tables, from the IA-32 manual's opcode map: per opcode, what
// follows it without a prefix and with 66, F3 or F2. The decoder must give
// each encoding exactly this length, or raise its error flag; a wrong length
// without the flag would let a trampoline copy a cut instruction.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "hooks/decoder.h"

namespace {

// A cell: the instruction's name and its shape after the opcode.
//   /r     a ModRM byte, with its SIB and displacement
//   /reg   a ModRM byte that always names registers: no SIB or displacement
//   ib     an 8-bit immediate (once per byte)
//   cd     a branch displacement of the operand size (16 bits with 66)
//   #UD    no instruction: the decoder must raise its error flag
//   esc    an escape into a three-byte map, which the decoder does not have:
//          it must raise its error flag
//   =      the same instruction as without a prefix (66 sizes its operands,
//          F3 and F2 are ignored or name a variant of the same shape)
// A null cell is blank in the manual: a processor either faults or ignores
// the prefix, so the only acceptable length is that of the unprefixed form.
struct Row {
    // Both ends are inclusive, so 0x19 to 0x1F stands for seven opcodes that share one set of
    // cells.
    int first, last;
    // Must not be null: Cell falls back to this text for blank and "=" cells, and Parse builds a
    // string from whatever Cell returns.
    const char* none;
    const char* p66;
    const char* f3;
    const char* f2;
};

// Cell recognises this by comparing text, not the pointer, so a literal "=" typed into a row would
// work as well.
const char* const Same = "=";

// clang-format off
const Row TwoByteMap[] = {
    {0x00, 0x00, "grp6 /r",                Same, nullptr, nullptr},
    {0x01, 0x01, "grp7 /r",                Same, Same, Same},
    {0x02, 0x02, "lar /r",                 Same, nullptr, nullptr},
    {0x03, 0x03, "lsl /r",                 Same, nullptr, nullptr},
    {0x04, 0x04, "#UD",                    nullptr, nullptr, nullptr},
    {0x05, 0x05, "syscall",                Same, nullptr, nullptr},
    {0x06, 0x06, "clts",                   Same, nullptr, nullptr},
    {0x07, 0x07, "sysret",                 Same, nullptr, nullptr},
    {0x08, 0x08, "invd",                   Same, nullptr, nullptr},
    {0x09, 0x09, "wbinvd",                 Same, "wbnoinvd", nullptr},
    {0x0A, 0x0A, "#UD",                    nullptr, nullptr, nullptr},
    {0x0B, 0x0B, "ud2 #UD",                nullptr, nullptr, nullptr},
    {0x0C, 0x0C, "#UD",                    nullptr, nullptr, nullptr},
    {0x0D, 0x0D, "prefetch /r",            Same, nullptr, nullptr},
    {0x0E, 0x0E, "femms",                  nullptr, nullptr, nullptr},
    {0x0F, 0x0F, "3dnow /r ib",            nullptr, nullptr, nullptr},
    {0x10, 0x10, "movups /r",              "movupd /r", "movss /r", "movsd /r"},
    {0x11, 0x11, "movups /r",              "movupd /r", "movss /r", "movsd /r"},
    {0x12, 0x12, "movlps /r",              "movlpd /r", "movsldup /r", "movddup /r"},
    {0x13, 0x13, "movlps /r",              "movlpd /r", nullptr, nullptr},
    {0x14, 0x14, "unpcklps /r",            "unpcklpd /r", nullptr, nullptr},
    {0x15, 0x15, "unpckhps /r",            "unpckhpd /r", nullptr, nullptr},
    {0x16, 0x16, "movhps /r",              "movhpd /r", "movshdup /r", nullptr},
    {0x17, 0x17, "movhps /r",              "movhpd /r", nullptr, nullptr},
    {0x18, 0x18, "prefetch grp16 /r",      Same, nullptr, nullptr},
    {0x19, 0x1F, "hint nop /r",            Same, Same, Same},
    {0x20, 0x23, "mov cr/dr /reg",         Same, nullptr, nullptr},
    {0x24, 0x27, "#UD",                    nullptr, nullptr, nullptr},  // test registers: 386 and 486 only
    {0x28, 0x28, "movaps /r",              "movapd /r", nullptr, nullptr},
    {0x29, 0x29, "movaps /r",              "movapd /r", nullptr, nullptr},
    {0x2A, 0x2A, "cvtpi2ps /r",            "cvtpi2pd /r", "cvtsi2ss /r", "cvtsi2sd /r"},
    {0x2B, 0x2B, "movntps /r",             "movntpd /r", nullptr, nullptr},
    {0x2C, 0x2C, "cvttps2pi /r",           "cvttpd2pi /r", "cvttss2si /r", "cvttsd2si /r"},
    {0x2D, 0x2D, "cvtps2pi /r",            "cvtpd2pi /r", "cvtss2si /r", "cvtsd2si /r"},
    {0x2E, 0x2E, "ucomiss /r",             "ucomisd /r", nullptr, nullptr},
    {0x2F, 0x2F, "comiss /r",              "comisd /r", nullptr, nullptr},
    {0x30, 0x30, "wrmsr",                  Same, nullptr, nullptr},
    {0x31, 0x31, "rdtsc",                  Same, nullptr, nullptr},
    {0x32, 0x32, "rdmsr",                  Same, nullptr, nullptr},
    {0x33, 0x33, "rdpmc",                  Same, nullptr, nullptr},
    {0x34, 0x34, "sysenter",               Same, nullptr, nullptr},
    {0x35, 0x35, "sysexit",                Same, nullptr, nullptr},
    {0x36, 0x36, "#UD",                    nullptr, nullptr, nullptr},
    {0x37, 0x37, "getsec",                 nullptr, nullptr, nullptr},
    {0x38, 0x38, "esc",                    "esc", "esc", "esc"},
    {0x39, 0x39, "#UD",                    nullptr, nullptr, nullptr},
    {0x3A, 0x3A, "esc",                    "esc", "esc", "esc"},
    {0x3B, 0x3F, "#UD",                    nullptr, nullptr, nullptr},
    {0x40, 0x4F, "cmovcc /r",              Same, nullptr, nullptr},
    {0x50, 0x50, "movmskps /r",            "movmskpd /r", nullptr, nullptr},
    {0x51, 0x51, "sqrtps /r",              "sqrtpd /r", "sqrtss /r", "sqrtsd /r"},
    {0x52, 0x52, "rsqrtps /r",             nullptr, "rsqrtss /r", nullptr},
    {0x53, 0x53, "rcpps /r",               nullptr, "rcpss /r", nullptr},
    {0x54, 0x54, "andps /r",               "andpd /r", nullptr, nullptr},
    {0x55, 0x55, "andnps /r",              "andnpd /r", nullptr, nullptr},
    {0x56, 0x56, "orps /r",                "orpd /r", nullptr, nullptr},
    {0x57, 0x57, "xorps /r",               "xorpd /r", nullptr, nullptr},
    {0x58, 0x58, "addps /r",               "addpd /r", "addss /r", "addsd /r"},
    {0x59, 0x59, "mulps /r",               "mulpd /r", "mulss /r", "mulsd /r"},
    {0x5A, 0x5A, "cvtps2pd /r",            "cvtpd2ps /r", "cvtss2sd /r", "cvtsd2ss /r"},
    {0x5B, 0x5B, "cvtdq2ps /r",            "cvtps2dq /r", "cvttps2dq /r", nullptr},
    {0x5C, 0x5C, "subps /r",               "subpd /r", "subss /r", "subsd /r"},
    {0x5D, 0x5D, "minps /r",               "minpd /r", "minss /r", "minsd /r"},
    {0x5E, 0x5E, "divps /r",               "divpd /r", "divss /r", "divsd /r"},
    {0x5F, 0x5F, "maxps /r",               "maxpd /r", "maxss /r", "maxsd /r"},
    {0x60, 0x60, "punpcklbw /r",           Same, nullptr, nullptr},
    {0x61, 0x61, "punpcklwd /r",           Same, nullptr, nullptr},
    {0x62, 0x62, "punpckldq /r",           Same, nullptr, nullptr},
    {0x63, 0x63, "packsswb /r",            Same, nullptr, nullptr},
    {0x64, 0x64, "pcmpgtb /r",             Same, nullptr, nullptr},
    {0x65, 0x65, "pcmpgtw /r",             Same, nullptr, nullptr},
    {0x66, 0x66, "pcmpgtd /r",             Same, nullptr, nullptr},
    {0x67, 0x67, "packuswb /r",            Same, nullptr, nullptr},
    {0x68, 0x68, "punpckhbw /r",           Same, nullptr, nullptr},
    {0x69, 0x69, "punpckhwd /r",           Same, nullptr, nullptr},
    {0x6A, 0x6A, "punpckhdq /r",           Same, nullptr, nullptr},
    {0x6B, 0x6B, "packssdw /r",            Same, nullptr, nullptr},
    {0x6C, 0x6C, "#UD",                    "punpcklqdq /r", nullptr, nullptr},
    {0x6D, 0x6D, "#UD",                    "punpckhqdq /r", nullptr, nullptr},
    {0x6E, 0x6E, "movd /r",                "movd /r", nullptr, nullptr},
    {0x6F, 0x6F, "movq /r",                "movdqa /r", "movdqu /r", nullptr},
    {0x70, 0x70, "pshufw /r ib",           "pshufd /r ib", "pshufhw /r ib", "pshuflw /r ib"},
    {0x71, 0x71, "grp12 /r ib",            Same, nullptr, nullptr},
    {0x72, 0x72, "grp13 /r ib",            Same, nullptr, nullptr},
    {0x73, 0x73, "grp14 /r ib",            Same, nullptr, nullptr},
    {0x74, 0x74, "pcmpeqb /r",             Same, nullptr, nullptr},
    {0x75, 0x75, "pcmpeqw /r",             Same, nullptr, nullptr},
    {0x76, 0x76, "pcmpeqd /r",             Same, nullptr, nullptr},
    {0x77, 0x77, "emms",                   nullptr, nullptr, nullptr},
    {0x78, 0x78, "vmread /r",              "extrq /r ib ib", nullptr, "insertq /r ib ib"},
    {0x79, 0x79, "vmwrite /r",             "extrq /r", nullptr, "insertq /r"},
    {0x7A, 0x7B, "#UD",                    nullptr, nullptr, nullptr},
    {0x7C, 0x7C, "#UD",                    "haddpd /r", nullptr, "haddps /r"},
    {0x7D, 0x7D, "#UD",                    "hsubpd /r", nullptr, "hsubps /r"},
    {0x7E, 0x7E, "movd /r",                "movd /r", "movq /r", nullptr},
    {0x7F, 0x7F, "movq /r",                "movdqa /r", "movdqu /r", nullptr},
    {0x80, 0x8F, "jcc cd",                 Same, nullptr, Same},  // F2: the bound-check prefix
    {0x90, 0x9F, "setcc /r",               Same, nullptr, nullptr},
    {0xA0, 0xA0, "push fs",                Same, nullptr, nullptr},
    {0xA1, 0xA1, "pop fs",                 Same, nullptr, nullptr},
    {0xA2, 0xA2, "cpuid",                  Same, nullptr, nullptr},
    {0xA3, 0xA3, "bt /r",                  Same, nullptr, nullptr},
    {0xA4, 0xA4, "shld /r ib",             Same, nullptr, nullptr},
    {0xA5, 0xA5, "shld /r",                Same, nullptr, nullptr},
    {0xA6, 0xA7, "#UD",                    nullptr, nullptr, nullptr},
    {0xA8, 0xA8, "push gs",                Same, nullptr, nullptr},
    {0xA9, 0xA9, "pop gs",                 Same, nullptr, nullptr},
    {0xAA, 0xAA, "rsm",                    Same, nullptr, nullptr},
    {0xAB, 0xAB, "bts /r",                 Same, nullptr, nullptr},
    {0xAC, 0xAC, "shrd /r ib",             Same, nullptr, nullptr},
    {0xAD, 0xAD, "shrd /r",                Same, nullptr, nullptr},
    {0xAE, 0xAE, "grp15 /r",               Same, Same, nullptr},
    {0xAF, 0xAF, "imul /r",                Same, nullptr, nullptr},
    {0xB0, 0xB1, "cmpxchg /r",             Same, nullptr, nullptr},
    {0xB2, 0xB2, "lss /r",                 Same, nullptr, nullptr},
    {0xB3, 0xB3, "btr /r",                 Same, nullptr, nullptr},
    {0xB4, 0xB4, "lfs /r",                 Same, nullptr, nullptr},
    {0xB5, 0xB5, "lgs /r",                 Same, nullptr, nullptr},
    {0xB6, 0xB7, "movzx /r",               Same, nullptr, nullptr},
    {0xB8, 0xB8, "#UD",                    nullptr, "popcnt /r", nullptr},  // jmpe: Itanium only
    {0xB9, 0xB9, "ud1 #UD",                nullptr, nullptr, nullptr},
    {0xBA, 0xBA, "grp8 /r ib",             Same, nullptr, nullptr},
    {0xBB, 0xBB, "btc /r",                 Same, nullptr, nullptr},
    {0xBC, 0xBC, "bsf /r",                 Same, "tzcnt /r", nullptr},
    {0xBD, 0xBD, "bsr /r",                 Same, "lzcnt /r", nullptr},
    {0xBE, 0xBF, "movsx /r",               Same, nullptr, nullptr},
    {0xC0, 0xC1, "xadd /r",                Same, nullptr, nullptr},
    {0xC2, 0xC2, "cmpps /r ib",            "cmppd /r ib", "cmpss /r ib", "cmpsd /r ib"},
    {0xC3, 0xC3, "movnti /r",              nullptr, nullptr, nullptr},
    {0xC4, 0xC4, "pinsrw /r ib",           Same, nullptr, nullptr},
    {0xC5, 0xC5, "pextrw /r ib",           Same, nullptr, nullptr},
    {0xC6, 0xC6, "shufps /r ib",           "shufpd /r ib", nullptr, nullptr},
    {0xC7, 0xC7, "grp9 /r",                Same, Same, nullptr},
    {0xC8, 0xCF, "bswap",                  Same, nullptr, nullptr},
    {0xD0, 0xD0, "#UD",                    "addsubpd /r", nullptr, "addsubps /r"},
    {0xD1, 0xD1, "psrlw /r",               Same, nullptr, nullptr},
    {0xD2, 0xD2, "psrld /r",               Same, nullptr, nullptr},
    {0xD3, 0xD3, "psrlq /r",               Same, nullptr, nullptr},
    {0xD4, 0xD4, "paddq /r",               Same, nullptr, nullptr},
    {0xD5, 0xD5, "pmullw /r",              Same, nullptr, nullptr},
    {0xD6, 0xD6, "#UD",                    "movq /r", "movq2dq /r", "movdq2q /r"},
    {0xD7, 0xD7, "pmovmskb /r",            Same, nullptr, nullptr},
    {0xD8, 0xD8, "psubusb /r",             Same, nullptr, nullptr},
    {0xD9, 0xD9, "psubusw /r",             Same, nullptr, nullptr},
    {0xDA, 0xDA, "pminub /r",              Same, nullptr, nullptr},
    {0xDB, 0xDB, "pand /r",                Same, nullptr, nullptr},
    {0xDC, 0xDC, "paddusb /r",             Same, nullptr, nullptr},
    {0xDD, 0xDD, "paddusw /r",             Same, nullptr, nullptr},
    {0xDE, 0xDE, "pmaxub /r",              Same, nullptr, nullptr},
    {0xDF, 0xDF, "pandn /r",               Same, nullptr, nullptr},
    {0xE0, 0xE0, "pavgb /r",               Same, nullptr, nullptr},
    {0xE1, 0xE1, "psraw /r",               Same, nullptr, nullptr},
    {0xE2, 0xE2, "psrad /r",               Same, nullptr, nullptr},
    {0xE3, 0xE3, "pavgw /r",               Same, nullptr, nullptr},
    {0xE4, 0xE4, "pmulhuw /r",             Same, nullptr, nullptr},
    {0xE5, 0xE5, "pmulhw /r",              Same, nullptr, nullptr},
    {0xE6, 0xE6, "#UD",                    "cvttpd2dq /r", "cvtdq2pd /r", "cvtpd2dq /r"},
    {0xE7, 0xE7, "movntq /r",              "movntdq /r", nullptr, nullptr},
    {0xE8, 0xE8, "psubsb /r",              Same, nullptr, nullptr},
    {0xE9, 0xE9, "psubsw /r",              Same, nullptr, nullptr},
    {0xEA, 0xEA, "pminsw /r",              Same, nullptr, nullptr},
    {0xEB, 0xEB, "por /r",                 Same, nullptr, nullptr},
    {0xEC, 0xEC, "paddsb /r",              Same, nullptr, nullptr},
    {0xED, 0xED, "paddsw /r",              Same, nullptr, nullptr},
    {0xEE, 0xEE, "pmaxsw /r",              Same, nullptr, nullptr},
    {0xEF, 0xEF, "pxor /r",                Same, nullptr, nullptr},
    {0xF0, 0xF0, "#UD",                    nullptr, nullptr, "lddqu /r"},
    {0xF1, 0xF1, "psllw /r",               Same, nullptr, nullptr},
    {0xF2, 0xF2, "pslld /r",               Same, nullptr, nullptr},
    {0xF3, 0xF3, "psllq /r",               Same, nullptr, nullptr},
    {0xF4, 0xF4, "pmuludq /r",             Same, nullptr, nullptr},
    {0xF5, 0xF5, "pmaddwd /r",             Same, nullptr, nullptr},
    {0xF6, 0xF6, "psadbw /r",              Same, nullptr, nullptr},
    {0xF7, 0xF7, "maskmovq /r",            "maskmovdqu /r", nullptr, nullptr},
    {0xF8, 0xF8, "psubb /r",               Same, nullptr, nullptr},
    {0xF9, 0xF9, "psubw /r",               Same, nullptr, nullptr},
    {0xFA, 0xFA, "psubd /r",               Same, nullptr, nullptr},
    {0xFB, 0xFB, "psubq /r",               Same, nullptr, nullptr},
    {0xFC, 0xFC, "paddb /r",               Same, nullptr, nullptr},
    {0xFD, 0xFD, "paddw /r",               Same, nullptr, nullptr},
    {0xFE, 0xFE, "paddd /r",               Same, nullptr, nullptr},
    {0xFF, 0xFF, "ud0 #UD",                nullptr, nullptr, nullptr},
};
// clang-format on

enum Context { None, P66, F3, F2 };
// Indexed by Context, as are ContextPrefix and the cells arrays in Cell and Defined. All of them
// have to keep the enum's order: no prefix, 66, F3, F2.
const char* const ContextNames[] = {"", "66 ", "F3 ", "F2 "};
// The 0 only fills the slot of None. Encodings skips the prefix byte in that context, so it is not
// emitted.
const uint8_t ContextPrefix[] = {0, 0x66, 0xF3, 0xF2};

// What Parse extracts from a cell: just enough to compute a length. The defaults describe an
// instruction that ends with its opcode, such as "cpuid" or "bswap".
struct Shape {
    // When set, the length is not compared at all; only the decoder's error flag counts.
    bool mustError = false;
    bool modrm = false;
    bool registerOnly = false;  // ModRM without SIB or displacement
    // Counts the "ib" words, so "extrq /r ib ib" gives 2. These bytes come after the ModRM byte,
    // SIB and displacement.
    int immediateBytes = 0;
    // Kept apart from immediateBytes because its size depends on the prefix, which Parse does not
    // know. Encodings turns it into 2 bytes under 66 and 4 otherwise.
    bool operandSizeBranch = false;
};

// Splits a cell at white space and reacts only to the shape words; others, such as mnemonics and
// group names, are ignored. A misspelt shape word would therefore go unnoticed here and yield a
// shorter shape. "pshufd /r ib" gives modrm with one immediate byte, and "ud2 #UD" gives mustError
// alone. The cell must already be resolved by Cell, since "=" has no meaning here.
Shape Parse(const char* cell) {
    Shape s;
    std::istringstream words(cell);
    for (std::string w; words >> w;) {
        if (w == "#UD" || w == "esc") s.mustError = true;
        else if (w == "/r") s.modrm = true;
        else if (w == "/reg") s.modrm = s.registerOnly = true;
        else if (w == "ib") ++s.immediateBytes;
        else if (w == "cd") s.operandSizeBranch = true;
    }
    return s;
}

// Resolves a cell to text that Parse understands. Blank and "=" both fall back to the unprefixed
// form: for 0x52, the blank 66 cell gives "rsqrtps /r", and for 0x04 it gives "#UD". Callers that
// must tell blank from "=" need Defined, because the difference is lost here.
const char* Cell(const Row& row, Context c) {
    const char* cells[] = {row.none, row.p66, row.f3, row.f2};
    const char* cell = cells[c];
    return !cell || std::strcmp(cell, Same) == 0 ? row.none : cell;
}

// Defined in the manual (not a blank cell, not #UD): the decoder should
// know it, apart from the refusals below.
bool Defined(const Row& row, Context c) {
    // Looks at the raw cell first, because Cell would replace a blank one with the unprefixed text
    // and make it look defined.
    const char* cells[] = {row.none, row.p66, row.f3, row.f2};
    // An "=" cell is as defined as the unprefixed one it refers to. For 0x6C this is false without
    // a prefix (#UD), true with 66 (punpcklqdq) and false with F3 (blank).
    return cells[c] && !Parse(Cell(row, c)).mustError;
}

// Instructions the decoder refuses on purpose (error flag), so that no
// trampoline copies them: newer than its tables, or with a shape that
// depends on the prefix in a way its tables do not express.
struct Refusal {
    // The second opcode byte, the one after 0F.
    int opcode;
    // A refusal covers this one prefix only: the entry for BC with F3 leaves plain bsf and its 66
    // form required to decode.
    Context context;
    // For the reader of the table; the tests do not print it.
    const char* why;
};
// Kept exact in both directions by DefinedInstructionsDecodeWithoutError: a defined instruction
// that fails to decode must be listed, and a listed one that starts to decode must be removed. An
// entry for a blank or #UD cell would have no effect, since that test skips such cells before it
// looks here.
const Refusal Refusals[] = {
    {0x37, None, "getsec: safer-mode extensions"},
    {0x78, P66, "extrq with two immediates: the unprefixed opcode has none"},
    {0x78, F2, "insertq with two immediates: the unprefixed opcode has none"},
    {0xBC, F3, "tzcnt"},
    {0xBD, F3, "lzcnt"},
};

bool Refused(int opcode, Context c) {
    for (const Refusal& r : Refusals)
        if (r.opcode == opcode && r.context == c) return true;
    return false;
}

// The ModRM forms tried for every reg value: ModRM byte (reg 0), SIB, and the
// displacement bytes that follow.
struct Form {
    // The reg field, bits 3 to 5, must be 0 here, because Encodings ORs each reg value into it.
    uint8_t modrm;
    // An int rather than a byte, so that -1 can mean "none" while 0 to 0xFF all remain usable as
    // SIB values.
    int sib;  // -1: none
    // Number of bytes, not a value; Encodings fills them with 0x11.
    int displacement;
};
// The forms cover the rules that change the length. Mod 0 normally has no displacement, but rm 5
// takes four bytes, and so does a SIB whose base is 5. The two rows with ModRM 04 show the latter:
// SIB 20 has base 0 and ends there, while SIB 25 has base 5 and goes on for four bytes. Mod 1 adds
// one byte, mod 2 adds four, and mod 3 has neither SIB nor displacement.
const Form Forms[] = {
    {0xC0, -1, 0},    // register
    {0x00, -1, 0},    // [eax]
    {0x05, -1, 4},    // [disp32]
    {0x04, 0x20, 0},  // [eax] through a SIB
    {0x04, 0x25, 4},  // [disp32 + index] through a SIB with base 5
    {0x44, 0x24, 1},  // [esp + disp8]
    {0x45, -1, 1},    // [ebp + disp8]
    {0x80, -1, 4},    // [eax + disp32]
    {0x84, 0x25, 4},  // [ebp + disp32 + index]
};

struct Encoding {
    // Longer than the instruction, so the decoder has bytes to read even if it takes the
    // instruction to be longer than it is. The instruction's end is given by length, not by the
    // size of this vector.
    std::vector<uint8_t> bytes;  // the instruction, then room
    // Counts the prefix and the 0F byte too. For a shape with mustError it covers only prefix and
    // opcode, and serves just to print the bytes.
    uint32_t length;             // what the manual makes of it
};

// Builds the byte strings to try for one opcode under one prefix. A shape without ModRM gives a
// single encoding; one with ModRM gives 72, the 8 reg values times the 9 forms. A mustError cell
// in the table has no "/r", so it also gives one, with filler after the opcode.
std::vector<Encoding> Encodings(int opcode, Context c, const Shape& s) {
    std::vector<uint8_t> head;
    if (c != None) head.push_back(ContextPrefix[c]);
    head.push_back(0x0F);
    head.push_back(uint8_t(opcode));
    // For "jcc cd" this is 4, or 2 under 66. The full lengths are then 6 bytes unprefixed, 5 with
    // 66 (one prefix byte more, two displacement bytes fewer) and 7 with F2.
    const int immediate = s.immediateBytes + (s.operandSizeBranch ? (c == P66 ? 2 : 4) : 0);
    std::vector<Encoding> out;
    // operandLength is passed separately from the operand bytes because the two differ for
    // register-only instructions, where bytes are supplied that must not be counted.
    auto add = [&](std::vector<uint8_t> operand, uint32_t operandLength) {
        Encoding e{head, uint32_t(head.size()) + operandLength + uint32_t(immediate)};
        e.bytes.insert(e.bytes.end(), operand.begin(), operand.end());
        // The 16 filler bytes also serve as the immediate or branch displacement, which is counted
        // in length but not written by anyone else. Shrinking the filler below the largest
        // immediate would leave part of the instruction outside the vector.
        e.bytes.resize(e.bytes.size() + 16, 0x11);
        out.push_back(std::move(e));
    };
    // Without a ModRM byte there is nothing to vary, so one encoding is enough.
    if (!s.modrm) {
        add({}, 0);
        return out;
    }
    // All eight reg values are tried because in the group opcodes (grp6, grp15 and others) reg
    // selects the instruction, and a decoder may treat each one differently.
    for (int reg = 0; reg < 8; ++reg) {
        for (const Form& f : Forms) {
            // Puts reg into bits 3 to 5: form 0x45 with reg 2 becomes 0x55, which keeps mod 1 and
            // rm 5 and therefore the same length.
            std::vector<uint8_t> operand{uint8_t(f.modrm | reg << 3)};
            if (f.sib >= 0) operand.push_back(uint8_t(f.sib));
            operand.insert(operand.end(), size_t(f.displacement), 0x11);
            // For "/reg" the SIB and displacement bytes are still present but not counted. With 0F
            // 20 and ModRM 05 the expected length is 3; a decoder that read the ModRM byte as a
            // memory operand would answer 7 and be caught.
            const uint32_t length = s.registerOnly ? 1 : uint32_t(operand.size());
            add(operand, length);
        }
    }
    return out;
}

// Stops at n or at the end of the vector, whichever comes first, so a length that is too large
// cannot read past the bytes.
std::string Hex(const std::vector<uint8_t>& bytes, size_t n) {
    std::string s;
    // Exactly two hex digits, a space and the terminating null.
    char b[4];
    for (size_t i = 0; i < n && i < bytes.size(); ++i) {
        std::snprintf(b, sizeof b, "%02X ", bytes[i]);
        s += b;
    }
    return s;
}

// Guards the table itself, since the other two tests see only the opcodes that its rows name. An
// opcode left out would simply not be tested.
TEST(TwoByteOpcodeMap, TheTableCoversEveryOpcodeOnce) {
    int next = 0;
    for (const Row& row : TwoByteMap) {
        // Rows must be in ascending order and touch: a gap makes first larger than next, an
        // overlap makes it smaller.
        EXPECT_EQ(row.first, next);
        // A reversed range would make the opcode loops skip the row, and could pass the check
        // above. A row from 0x20 to 0x1F would leave next at 0x20, just as if it were not there.
        ASSERT_LE(row.first, row.last);
        // After the row 0x19 to 0x1F this is 0x20, where the next row has to start.
        next = row.last + 1;
    }
    // Catches rows missing at the end, which the comparison inside the loop cannot see.
    EXPECT_EQ(next, 256);
}

// Every opcode under every prefix, with ModRM bytes of every mod, rm 4 and 5
// with and without SIB, every reg: the exact length or the error flag.
TEST(TwoByteOpcodeMap, NeverAWrongLengthWithoutTheErrorFlag) {
    // Failures are collected and reported together at the end, so one run shows each opcode and
    // prefix that disagrees.
    std::vector<std::string> wrong;
    int checked = 0;
    for (const Row& row : TwoByteMap) {
        for (int opcode = row.first; opcode <= row.last; ++opcode) {
            for (Context c : {None, P66, F3, F2}) {
                const char* cell = Cell(row, c);
                // A blank cell arrives here with the unprefixed shape, so its exact length is
                // required unless the decoder raises its flag.
                const Shape shape = Parse(cell);
                for (const Encoding& e : Encodings(opcode, c, shape)) {
                    DecodedInstruction d;
                    const uint32_t length = DecodeInstruction(e.bytes.data(), d);
                    ++checked;
                    const bool flagged = d.flags & Error;
                    // The flag is enough in both cases. Where the manual has an instruction, a
                    // matching length will do as well; where it has none, no length is accepted. A
                    // decoder that flagged everything would pass here, which is why
                    // DefinedInstructionsDecodeWithoutError exists.
                    if (shape.mustError ? flagged : (flagged || length == e.length)) continue;
                    // One line per opcode and prefix: its first wrong encoding.
                    wrong.push_back(Hex(e.bytes, e.length) + "(" + cell + "): length " + std::to_string(length) +
                                    (shape.mustError ? " without the error flag"
                                                     : ", the manual's " + std::to_string(e.length)));
                    // Leaves only the loop over encodings; the next prefix of the same opcode is
                    // still tried.
                    break;
                }
            }
        }
    }
    // Keeps the test from passing with little or nothing checked. With 256 opcodes under 4
    // contexts and at least one encoding each, a full run without failures reaches 1024, and the
    // ModRM forms take it well above.
    EXPECT_GT(checked, 256 * 4);
    std::string list;
    for (const std::string& w : wrong) list += "\n  " + w;
    EXPECT_TRUE(wrong.empty()) << list;
}

// The other half: what the manual defines, the decoder decodes (in at least
// one ModRM form; some forms are invalid for some instructions), apart from
// the deliberate refusals.
TEST(TwoByteOpcodeMap, DefinedInstructionsDecodeWithoutError) {
    // Holds disagreements of both kinds, including instructions that are listed in Refusals but
    // decode.
    std::vector<std::string> refused;
    for (const Row& row : TwoByteMap) {
        for (int opcode = row.first; opcode <= row.last; ++opcode) {
            for (Context c : {None, P66, F3, F2}) {
                // Blank and #UD cells are left to the length test; here the decoder is free to
                // flag them.
                if (!Defined(row, c)) continue;
                bool accepted = false;
                for (const Encoding& e : Encodings(opcode, c, Parse(Cell(row, c)))) {
                    DecodedInstruction d;
                    DecodeInstruction(e.bytes.data(), d);
                    // One form without the flag is enough. Lengths are not compared here, because
                    // the other test already checks them for unflagged results.
                    accepted = accepted || !(d.flags & Error);
                }
                // Equality is the failure: accepted must be the opposite of Refused. Both true
                // means the entry in Refusals is out of date; both false means the decoder rejects
                // an instruction that nobody listed. For tzcnt (F3 0F BC) the expected pair is
                // accepted false, Refused true.
                if (accepted == Refused(opcode, c)) {
                    char name[16];
                    // The longest result, such as "66 0F 78", is 8 characters plus the null, well
                    // within the buffer.
                    std::snprintf(name, sizeof name, "%s0F %02X", ContextNames[c], opcode);
                    refused.push_back(std::string(name) + " (" + Cell(row, c) + ")" +
                                      (accepted ? ": listed as refused, but decoded" : ": refused"));
                }
            }
        }
    }
    std::string list;
    for (const std::string& r : refused) list += "\n  " + r;
    EXPECT_TRUE(refused.empty()) << list;
}

}  // namespace
