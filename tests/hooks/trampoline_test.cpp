#include "hooks/trampoline.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "hooks/code_page.h"
#include "hooks/decoder.h"
#include "hooks/fake/hook_system_fake.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(TrampolineSlots, The128thSlotOpensASecondBlockAndAnEmptiedBlockGoes) {
    FakeHookSystem::Reset();
    auto& fake = FakeHookSystem::Fake();
    // Take slots until a fresh block comes; from there the count is exact.
    std::vector<void*> first;
    while (fake.codeAllocations == 0) first.push_back(AllocateTrampolineSlot());
    std::vector<void*> block{first.back()};
    first.pop_back();
    for (int i = 1; i < 127; ++i) block.push_back(AllocateTrampolineSlot());
    EXPECT_EQ(fake.codeAllocations, 1);

    const uintptr_t base = reinterpret_cast<uintptr_t>(block[0]) & ~uintptr_t(4095);
    std::set<void*> distinct(block.begin(), block.end());
    EXPECT_EQ(distinct.size(), 127u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block.front()), base + 4064);  // handed out from the end
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block.back()), base + 32);
    for (void* slot : block) EXPECT_EQ(reinterpret_cast<uintptr_t>(slot) & ~uintptr_t(4095), base);

    void* second = AllocateTrampolineSlot();
    EXPECT_EQ(fake.codeAllocations, 2);
    EXPECT_NE(reinterpret_cast<uintptr_t>(second) & ~uintptr_t(4095), base);

    FreeTrampolineSlot(second);  // its block's only slot
    EXPECT_EQ(fake.codeReleases, 1);

    // A slot given back is the next one handed out.
    FreeTrampolineSlot(block[5]);
    EXPECT_EQ(AllocateTrampolineSlot(), block[5]);
    EXPECT_EQ(fake.codeAllocations, 2);

    for (size_t i = 0; i + 1 < block.size(); ++i) FreeTrampolineSlot(block[i]);
    EXPECT_EQ(fake.codeReleases, 1);
    FreeTrampolineSlot(block.back());
    EXPECT_EQ(fake.codeReleases, 2);
    for (void* slot : first) FreeTrampolineSlot(slot);

    // A slot of no block is ignored.
    CodePage foreign;
    FreeTrampolineSlot(foreign.At(64));
    EXPECT_EQ(fake.codeReleases, 2 + (first.empty() ? 0 : 1));
}

TEST(TrampolineSlots, NoMemoryGivesNoSlot) {
    FakeHookSystem::Reset();
    std::vector<void*> taken;
    while (FakeHookSystem::Fake().codeAllocations == 0) taken.push_back(AllocateTrampolineSlot());
    for (int i = 1; i < 127; ++i) taken.push_back(AllocateTrampolineSlot());
    FakeHookSystem::Fake().failCodeAllocation = true;
    EXPECT_EQ(AllocateTrampolineSlot(), nullptr);
    FakeHookSystem::Fake().failCodeAllocation = false;
    for (void* slot : taken) FreeTrampolineSlot(slot);
}

TEST(Filler, RunsOfOneFillerByte) {
    const uint8_t bytes[] = {0xCC, 0xCC, 0xCC, 0x90, 0x90, 0x00, 0x00, 0xC3, 0xC3};
    EXPECT_TRUE(IsCodeFiller(bytes, 3));
    EXPECT_FALSE(IsCodeFiller(bytes, 4));
    EXPECT_TRUE(IsCodeFiller(bytes + 3, 2));
    EXPECT_TRUE(IsCodeFiller(bytes + 5, 2));
    EXPECT_FALSE(IsCodeFiller(bytes + 7, 2));  // equal, but not a filler byte
}

TEST(ExecutableAddress, OnlyCommittedExecutableMemory) {
    CodePage code;
    static int data = 0;
    EXPECT_TRUE(IsExecutableAddress(code.At(100)));
    EXPECT_FALSE(IsExecutableAddress(&data));
    EXPECT_FALSE(IsExecutableAddress(nullptr));
}

// A target placed in a page of filler bytes, with its trampoline slot.
struct Built {
    bool ok;
    TrampolineBuild build;
    Bytes trampoline;  // up to the end of the last piece
};

class TrampolineBuilder : public ::testing::Test {
protected:
    void SetUp() override { FakeHookSystem::Reset(); }
    void TearDown() override {
        for (void* slot : slots_) FreeTrampolineSlot(slot);
    }

    Built Build(const Bytes& function, size_t offset = 0x100) {
        target_ = page_.Place(offset, function);
        void* slot = AllocateTrampolineSlot();
        slots_.push_back(slot);
        Built b{};
        b.build.target = target_;
        b.build.detour = page_.At(0x800);
        b.build.trampoline = slot;
        b.ok = BuildTrampoline(b.build);
        if (b.ok && b.build.instructionCount) {
            // The last piece's end: re-decode from the last recorded offset.
            const uint8_t* t = static_cast<uint8_t*>(slot);
            DecodedInstruction d;
            uint32_t end = b.build.newOffsets[b.build.instructionCount - 1];
            end += DecodeInstruction(t + end, d);
            b.trampoline.assign(t, t + end);
        }
        return b;
    }
    uint32_t Target(uint32_t offset = 0) const { return Address32(target_) + offset; }
    static uint32_t Slot(const Built& b, uint32_t offset = 0) { return Address32(b.build.trampoline) + offset; }

    CodePage page_;
    uint8_t* target_ = nullptr;
    std::vector<void*> slots_;
};

Bytes Jump(uint8_t opcode, uint32_t from, uint32_t to) {
    Bytes b{opcode};
    Append32(b, to - (from + 5));
    return b;
}

// Every piece starts where the offsets say and the pieces decode as whole
// instructions without errors, back to back.
void ExpectWholeInstructions(const Built& b) {
    uint32_t at = 0;
    for (uint32_t i = 0; i < b.build.instructionCount; ++i) {
        EXPECT_EQ(b.build.newOffsets[i], at);
        DecodedInstruction d;
        at += DecodeInstruction(b.trampoline.data() + at, d);
        EXPECT_FALSE(d.flags & Error);
    }
    EXPECT_EQ(at, b.trampoline.size());
}

TEST_F(TrampolineBuilder, HotPatchPrologue) {
    const Built b = Build({0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x5D, 0xC3});
    ASSERT_TRUE(b.ok);
    Bytes expected{0x8B, 0xFF, 0x55, 0x8B, 0xEC};
    const Bytes back = Jump(0xE9, Slot(b, 5), Target(5));
    expected.insert(expected.end(), back.begin(), back.end());
    EXPECT_EQ(b.trampoline, expected);
    EXPECT_EQ(b.build.instructionCount, 4u);
    const uint8_t offsets[] = {0, 2, 3, 5};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(b.build.oldOffsets[i], offsets[i]);
        EXPECT_EQ(b.build.newOffsets[i], offsets[i]);
    }
    EXPECT_FALSE(b.build.patchAbove);
}

TEST_F(TrampolineBuilder, RelativeCallIsAimedAtTheSameDestination) {
    const Built b = Build({0xE8, 0xFB, 0x02, 0, 0, 0xC3});  // call target + 0x300
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.trampoline.size(), 10u);
    EXPECT_EQ(Bytes(b.trampoline.begin(), b.trampoline.begin() + 5), Jump(0xE8, Slot(b), Target(0x300)));
    EXPECT_EQ(Bytes(b.trampoline.begin() + 5, b.trampoline.end()), Jump(0xE9, Slot(b, 5), Target(5)));
}

TEST_F(TrampolineBuilder, ShortConditionalLeavingBecomesNearWithTheSameCondition) {
    for (uint8_t condition = 0; condition < 16; ++condition) {
        SCOPED_TRACE(int(condition));
        const Built b = Build({0x85, 0xC9, uint8_t(0x70 | condition), 0x20, 0x90, 0xC3});
        ASSERT_TRUE(b.ok);
        Bytes jcc{0x0F, uint8_t(0x80 | condition)};
        Append32(jcc, Target(4 + 0x20) - Slot(b, 8));
        EXPECT_EQ(Bytes(b.trampoline.begin() + 2, b.trampoline.begin() + 8), jcc);
        ExpectWholeInstructions(b);
        EXPECT_EQ(b.build.newOffsets[2], 8);  // the nop after the longer jump
        EXPECT_EQ(b.build.oldOffsets[2], 4);
    }
    // The near form keeps its condition too.
    const Built n = Build({0x0F, 0x8E, 0x10, 0, 0, 0, 0xC3});
    ASSERT_TRUE(n.ok);
    Bytes jle{0x0F, 0x8E};
    Append32(jle, Target(6 + 0x10) - Slot(n, 6));
    EXPECT_EQ(Bytes(n.trampoline.begin(), n.trampoline.begin() + 6), jle);
}

TEST_F(TrampolineBuilder, JumpBackIntoTheFirstFiveBytesIsCopied) {
    // xor eax, eax; inc eax; dec ecx; jnz (to the inc); ret
    const Built b = Build({0x31, 0xC0, 0x40, 0x49, 0x75, 0xFC, 0xC3});
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(Bytes(b.trampoline.begin(), b.trampoline.begin() + 6), Bytes({0x31, 0xC0, 0x40, 0x49, 0x75, 0xFC}));
    EXPECT_EQ(Bytes(b.trampoline.begin() + 6, b.trampoline.end()), Jump(0xE9, Slot(b, 6), Target(6)));
}

TEST_F(TrampolineBuilder, JumpBackIntoAnUnchangedInstructionIsCopied) {
    // mov edi, edi; nop; jmp to the second byte of the mov (a lone 0xFF there
    // still decodes the same in the copy, since nothing before moved)
    const Built b = Build({0x8B, 0xFF, 0x90, 0xEB, 0xFC, 0xC3});
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(Bytes(b.trampoline.begin(), b.trampoline.begin() + 5), Bytes({0x8B, 0xFF, 0x90, 0xEB, 0xFC}));
}

TEST_F(TrampolineBuilder, OneByteReturnWithFillerBehindIsPatchedInPlace) {
    for (uint8_t filler : {0xCC, 0x90, 0x00}) {
        const Built b = Build({0xC3, filler, filler, filler, filler});
        ASSERT_TRUE(b.ok);
        EXPECT_FALSE(b.build.patchAbove);
        EXPECT_EQ(b.trampoline, Bytes{0xC3});
    }
    const Built r = Build({0xC2, 0x08, 0x00, 0xCC, 0xCC});  // ret 8 with filler behind
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.trampoline, Bytes({0xC2, 0x08, 0x00}));
}

TEST_F(TrampolineBuilder, ReturnWithCodeBehindIsPatchedAboveIntoFiller) {
    for (uint8_t above : {0xCC, 0x90, 0x00}) {
        page_.Place(0x100 - 5, Bytes(5, above));
        const Built b = Build({0xC3, 0xCC, 0x55, 0x8B, 0xEC});
        ASSERT_TRUE(b.ok);
        EXPECT_TRUE(b.build.patchAbove);
        EXPECT_EQ(b.trampoline, Bytes{0xC3});
    }
    // Two instructions of one byte each leave room for the short jump at the entry.
    page_.Place(0x100 - 5, Bytes(5, 0xCC));
    const Built two = Build({0x90, 0xC3, 0x55, 0x8B, 0xEC});
    ASSERT_TRUE(two.ok);
    EXPECT_TRUE(two.build.patchAbove);
}

TEST_F(TrampolineBuilder, AnotherToolsHotPatchIsFollowedToItsDestination) {
    // jmp $-5 at the entry, onto a near jump above it to the other tool's detour.
    page_.Place(0x100 - 5, Jump(0xE9, page_.Address(0x100 - 5), page_.Address(0x600)));
    const Built b = Build({0xEB, 0xF9, 0x55, 0x8B, 0xEC, 0x5D, 0xC3});
    ASSERT_TRUE(b.ok);
    EXPECT_TRUE(b.build.chainAbove);
    EXPECT_FALSE(b.build.patchAbove);
    EXPECT_EQ(b.build.instructionCount, 0u);  // nothing moved: no thread to move either
    const uint8_t* slot = static_cast<uint8_t*>(b.build.trampoline);
    EXPECT_EQ(Bytes(slot, slot + 5), Jump(0xE9, Slot(b), page_.Address(0x600)));
}

struct Refusal {
    const char* what;
    Bytes above;  // the 5 bytes above the target
    Bytes function;
};

TEST_F(TrampolineBuilder, RefusesWhatCannotBeMoved) {
    const std::vector<Refusal> refusals = {
        {"loop leaving the first bytes", Bytes(5, 0xCC), {0xE2, 0x20, 0x90, 0x90, 0x90, 0xC3}},
        {"jecxz leaving the first bytes", Bytes(5, 0xCC), {0x90, 0xE3, 0x20, 0x90, 0x90, 0xC3}},
        {"return, then no filler", Bytes(5, 0xCC), {0xC3, 0x8B, 0xFF, 0x55, 0x8B}},
        {"return and filler, no filler above", {0x55, 0x8B, 0xEC, 0x5D, 0xC3}, {0xC3, 0xCC, 0x8B, 0xFF, 0x55}},
        {"return and filler, mixed filler above", {0xCC, 0xCC, 0x90, 0xCC, 0xCC}, {0xC3, 0xCC, 0x8B, 0xFF, 0x55}},
        {"invalid instruction", Bytes(5, 0xCC), {0x0F, 0x0B, 0x90, 0x90, 0x90}},
        {"invalid instruction after the first five bytes", Bytes(5, 0xCC), {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x0F, 0x0B}},
        {"16-bit relative call", Bytes(5, 0xCC), {0x66, 0xE8, 0x10, 0x00, 0x90, 0xC3}},
        {"short jump into the first bytes over a lengthened jump", Bytes(5, 0xCC),
         {0xEB, 0x02, 0x74, 0x30, 0x90, 0xC3}},
        {"jump back over a lengthened jump", Bytes(5, 0xCC), {0x74, 0x30, 0x90, 0xEB, 0xFB, 0xC3}},
        {"jmp $-5 onto no near jump", {0x90, 0x90, 0x90, 0x90, 0xC3}, {0xEB, 0xF9, 0x55, 0x8B, 0xEC, 0xC3}},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        page_.Place(0x100 - 5, r.above);
        EXPECT_FALSE(Build(r.function).ok);
    }
}

TEST_F(TrampolineBuilder, FillerAboveMustBeExecutable) {
    // A target at the very start of an executable page whose page above is not.
    CodePage pages(3 * 4096);
    mprotect(pages.At(0), 4096, PROT_READ | PROT_WRITE);
    uint8_t* entry = pages.Place(4096, {0xC3, 0xCC, 0x55, 0x8B, 0xEC});
    void* slot = AllocateTrampolineSlot();
    TrampolineBuild build{entry, page_.At(0x800), slot, 0, 0, {}, {}, 0};
    EXPECT_FALSE(BuildTrampoline(build));
    mprotect(pages.At(0), 4096, PROT_READ | PROT_WRITE | PROT_EXEC);
    EXPECT_TRUE(BuildTrampoline(build));
    EXPECT_TRUE(build.patchAbove);
    FreeTrampolineSlot(slot);
}

TEST_F(TrampolineBuilder, TheLongestPossibleTrampolineFillsTheSlotExactly) {
    // Two short jumps (6 bytes each when moved) and a 15-byte instruction at
    // offset 4, then the jump back: 32 bytes, the whole slot. Nothing that
    // starts in the first five bytes can need more, nor more than 6 pieces.
    Bytes function{0x74, 0x40, 0x75, 0x40, 0x3E, 0x3E, 0x3E, 0x3E, 0x81, 0x84, 0x24, 1, 2, 3, 4, 5, 6, 7, 8, 0xC3};
    const Built b = Build(function);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.trampoline.size(), 32u);
    EXPECT_EQ(b.build.instructionCount, 4u);
    ExpectWholeInstructions(b);
    const Built six = Build({0x90, 0x90, 0x90, 0x90, 0x90, 0xC3});
    ASSERT_TRUE(six.ok);
    EXPECT_EQ(six.build.instructionCount, 6u);
}

}  // namespace
