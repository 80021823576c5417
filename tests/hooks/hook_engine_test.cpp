#include "hooks/hook_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "hooks/code_page.h"
#include "hooks/decoder.h"
#include "hooks/fake/hook_system_fake.h"
#include "hooks/trampoline.h"
#include "hooks/x86_emulator.h"

namespace {

using Bytes = std::vector<uint8_t>;
using FakeHookSystem::Fake;

// Hooks live as long as the process, so the code they patch must too: pages
// of this file are never given back (a reused address would be a hooked one).
CodePage& KeptPage() { return *new CodePage; }

// Tests here run in order: the engine is initialised once for the process.
TEST(HookEngineStart, NothingWorksBeforeInitialize) {
    FakeHookSystem::Reset();
    CodePage& code = KeptPage();
    EXPECT_EQ(HookEngine::CreateHook(code.At(0), code.At(64), nullptr), HookStatus::NotInitialised);
    EXPECT_EQ(HookEngine::EnableHook(code.At(0)), HookStatus::NotInitialised);
    EXPECT_EQ(HookEngine::EnableHook(nullptr), HookStatus::NotInitialised);
    EXPECT_EQ(HookEngine::DisableHook(code.At(0)), HookStatus::NotInitialised);

    Fake().failCreateHeap = true;
    EXPECT_EQ(HookEngine::Initialize(), HookStatus::OutOfMemory);
    Fake().failCreateHeap = false;
    EXPECT_EQ(HookEngine::Initialize(), HookStatus::Ok);
    EXPECT_EQ(HookEngine::Initialize(), HookStatus::AlreadyInitialised);
}

TEST(HookEngineStart, AFailedFirstTableAllocationGivesTheSlotBack) {
    FakeHookSystem::Reset();
    CodePage& code = KeptPage();
    code.Place(0, {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0xC3});
    Fake().heapAllocationsBeforeFailure = 0;
    void* trampoline = nullptr;
    EXPECT_EQ(HookEngine::CreateHook(code.At(0), code.At(64), &trampoline), HookStatus::OutOfMemory);
    EXPECT_EQ(trampoline, nullptr);
    EXPECT_EQ(HookEngine::GetHookCount(), 0u);
    EXPECT_EQ(Fake().codeReleases, 1);  // the only slot of a new block went back, and the block with it
}

// A detour that notes it ran and calls the trampoline with the caller's own
// stack and registers, then returns the trampoline's result:
//   mov dword [ran], 1; pop dword [ret]; call [trampoline]; push dword [ret]; ret
struct Detour {
    CodePage& page = KeptPage();
    uint32_t& Ran() { return *reinterpret_cast<uint32_t*>(page.At(0x200)); }
    void** TrampolineSlot() { return reinterpret_cast<void**>(page.At(0x208)); }
    uint8_t* Entry() { return page.At(0); }

    Detour() {
        Bytes code{0xC7, 0x05};
        Append32(code, page.Address(0x200));
        Append32(code, 1);
        code.insert(code.end(), {0x8F, 0x05});
        Append32(code, page.Address(0x204));
        code.insert(code.end(), {0xFF, 0x15});
        Append32(code, page.Address(0x208));
        code.insert(code.end(), {0xFF, 0x35});
        Append32(code, page.Address(0x204));
        code.push_back(0xC3);
        page.Place(0, code);
        std::memset(page.At(0x200), 0, 16);
    }
};

struct CallCase {
    X86Registers registers;
    std::vector<uint32_t> arguments;
};

struct HookCase {
    const char* what;
    Bytes above;     // the 5 bytes above the entry
    Bytes function;  // at the entry
    std::vector<CallCase> runs;
    bool patchAbove;
};

X86Registers Regs(uint32_t eax, uint32_t ecx, uint32_t edx) {
    X86Registers r;
    r.eax = eax;
    r.ebx = 0xB0B0B0B0;
    r.ecx = ecx;
    r.edx = edx;
    r.esi = 0x51515151;
    r.edi = 0xD1D1D1D1;
    r.ebp = 0xBBBB0000;
    return r;
}

// Page layout: the function at 0x100, a helper it calls at 0x400.
const uint32_t Entry = 0x100;
const Bytes Helper = {0x8D, 0x04, 0x0A, 0xC3};  // lea eax, [edx + ecx]; ret

std::vector<HookCase> HookCases() {
    const Bytes cc(5, 0xCC);
    std::vector<HookCase> cases = {
        {"hot-patch prologue, stdcall with two arguments",
         cc,
         {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08, 0x03, 0x45, 0x0C, 0x03, 0xC1, 0x5D, 0xC2, 0x08, 0x00},
         {{Regs(0, 7, 0), {100, 20}}, {Regs(0, 0xFFFFFFFF, 0), {1, 2}}},
         false},
        {"relative call among the first bytes",
         cc,
         {0xE8, 0, 0, 0, 0, 0x03, 0x44, 0x24, 0x04, 0xC3},  // displacement filled in below
         {{Regs(0, 3, 4), {1000}}},
         false},
        {"short conditional jump leaving the first bytes",
         cc,
         // test ecx, ecx; jz +5; lea eax, [ecx+1]; nop; ret; mov eax, 42; ret
         {0x85, 0xC9, 0x74, 0x05, 0x8D, 0x41, 0x01, 0x90, 0xC3, 0xB8, 42, 0, 0, 0, 0xC3},
         {{Regs(0, 0, 0), {}}, {Regs(0, 9, 0), {}}},
         false},
        {"jump back into the first bytes",
         cc,
         {0x31, 0xC0, 0x40, 0x49, 0x75, 0xFC, 0xC3},  // xor eax, eax; do inc eax while --ecx
         {{Regs(0, 5, 0), {}}, {Regs(0, 1, 0), {}}},
         false},
        {"one-byte return with filler behind", cc, {0xC3, 0xCC, 0xCC, 0xCC, 0xCC}, {{Regs(77, 1, 2), {}}}, false},
        {"one-byte return, patched above", cc, {0xC3, 0xCC, 0x55, 0x8B, 0xEC}, {{Regs(78, 1, 2), {}}}, true},
        {"patched above into nop filler", Bytes(5, 0x90), {0xC3, 0x90, 0x31, 0xC0, 0xC3}, {{Regs(79, 1, 2), {}}},
         true},
    };
    // call helper (at 0x400) from the entry
    const uint32_t displacement = 0x400 - (Entry + 5);
    std::memcpy(&cases[1].function[1], &displacement, 4);
    return cases;
}

TEST(HookEngineRuns, HookedFunctionsRunTheDetourAndTheOriginalThroughTheTrampoline) {
    for (const HookCase& c : HookCases()) {
        SCOPED_TRACE(c.what);
        FakeHookSystem::Reset();
        CodePage& code = KeptPage();
        Detour detour;
        code.Place(Entry - 5, c.above);
        code.Place(Entry, c.function);
        code.Place(0x400, Helper);
        const uint32_t entry = code.Address(Entry);

        std::vector<X86Run> original;
        for (const CallCase& run : c.runs) {
            original.push_back(CallX86(entry, run.arguments, run.registers, {entry}));
            ASSERT_TRUE(original.back().returned) << original.back().error;
        }
        const Bytes before(code.At(Entry - 5), code.At(Entry + 5));

        ASSERT_EQ(HookEngine::CreateHook(code.At(Entry), detour.Entry(), detour.TrampolineSlot()), HookStatus::Ok);
        ASSERT_NE(*detour.TrampolineSlot(), nullptr);
        EXPECT_EQ(Bytes(code.At(Entry - 5), code.At(Entry + 5)), before);  // created, not yet patched
        ASSERT_EQ(HookEngine::EnableHook(code.At(Entry)), HookStatus::Ok);

        const HookEntry* hook = HookEngine::GetHook(HookEngine::GetHookCount() - 1);
        ASSERT_EQ(hook->target, code.At(Entry));
        EXPECT_EQ(bool(hook->flags & HookPatchAbove), c.patchAbove);
        EXPECT_EQ(hook->flags & (HookEnabled | HookQueuedEnable), HookEnabled | HookQueuedEnable);
        EXPECT_EQ(std::memcmp(hook->savedBytes, c.patchAbove ? before.data() : before.data() + 5, c.patchAbove ? 7 : 5),
                  0);
        if (c.patchAbove) {
            EXPECT_EQ(*code.At(Entry - 5), 0xE9);
            EXPECT_EQ(*code.At(Entry), 0xEB);
            EXPECT_EQ(*code.At(Entry + 1), 0xF9);
        } else {
            EXPECT_EQ(*code.At(Entry), 0xE9);
        }

        const uint32_t trampolinePage = Address32(*detour.TrampolineSlot());
        for (size_t i = 0; i < c.runs.size(); ++i) {
            detour.Ran() = 0;
            const X86Run hooked = CallX86(entry, c.runs[i].arguments, c.runs[i].registers,
                                          {entry, detour.page.Address(0), trampolinePage});
            ASSERT_TRUE(hooked.returned) << hooked.error;
            EXPECT_EQ(detour.Ran(), 1u);
            EXPECT_EQ(hooked.registers, original[i].registers);  // result, stack and registers as unhooked
        }
    }
}

TEST(HookEngineRuns, AThreadInsideThePatchedBytesContinuesInTheTrampoline) {
    FakeHookSystem::Reset();
    CodePage& code = KeptPage();
    Detour detour;
    const Bytes function = {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08, 0x03, 0xC1, 0x5D, 0xC3};
    code.Place(Entry, function);
    const uintptr_t entry = reinterpret_cast<uintptr_t>(code.At(Entry));
    const X86Run original = CallX86(uint32_t(entry), {30}, Regs(0, 12, 0), {uint32_t(entry)});
    ASSERT_TRUE(original.returned);

    ASSERT_EQ(HookEngine::CreateHook(code.At(Entry), detour.Entry(), detour.TrampolineSlot()), HookStatus::Ok);
    const uintptr_t trampoline = reinterpret_cast<uintptr_t>(*detour.TrampolineSlot());

    auto& threads = Fake().threads;
    const uint32_t self = Fake().processId;
    threads = {
        {10, self, entry + 2},           // at the push: moved
        {11, self, entry + 3},           // at the mov ebp, esp: moved
        {12, self, entry + 1},           // inside the first instruction: not an instruction start
        {13, self + 1, entry + 2},       // another process: not listed
        {14, self, entry + 2, 0, 8},     // a snapshot record too short for the owner: found by the query
        {15, self, entry + 2, 0, 28, false},        // cannot be opened
        {16, self, entry + 2, 0, 28, true, false},  // context cannot be read
        {Fake().callingThreadId, self, entry + 2},  // the caller itself
        {17, self, 0x1234},              // elsewhere
    };
    Fake().startedAtFirstSuspend = {{18, self, entry + 2}};  // found by the look with the others held
    ASSERT_EQ(HookEngine::EnableHook(code.At(Entry)), HookStatus::Ok);

    EXPECT_EQ(threads[0].ip, trampoline + 2);
    EXPECT_EQ(threads[1].ip, trampoline + 3);
    EXPECT_EQ(threads[2].ip, entry + 1);
    EXPECT_EQ(threads[3].ip, entry + 2);
    EXPECT_EQ(threads[4].ip, trampoline + 2);
    EXPECT_EQ(threads[5].ip, entry + 2);
    EXPECT_EQ(threads[6].ip, entry + 2);
    EXPECT_EQ(threads[7].ip, entry + 2);
    EXPECT_EQ(threads[8].ip, 0x1234u);
    EXPECT_EQ(threads[9].ip, trampoline + 2);
    EXPECT_EQ(Fake().suspendedAtLastProtect, 7);  // 10, 11, 12, 14, 16, 17, 18 held while patching
    EXPECT_EQ(Fake().suspends, 7);
    EXPECT_EQ(Fake().resumes, 7);
    const HookSuspension held = HookEngine::LastSuspension();
    EXPECT_EQ(held.threads, 7u);
    EXPECT_EQ(held.walks, 2u);  // with the others held: the first look found 18, the second nothing new
    for (const auto& t : threads) EXPECT_EQ(t.suspendCount, 0) << t.id;

    // The moved thread, stopped before its push, finishes the call in the copy.
    const X86Run moved = CallX86(uint32_t(entry), {30}, Regs(0, 12, 0),
                                 {uint32_t(entry), uint32_t(trampoline)}, uint32_t(threads[0].ip));
    ASSERT_TRUE(moved.returned) << moved.error;
    EXPECT_EQ(moved.registers, original.registers);
}

Bytes NearJump(uint32_t from, uint32_t to) {
    Bytes b{0xE9};
    Append32(b, to - (from + 5));
    return b;
}

// Another tool hot-patched the entry before us: jmp $-5 onto its near jump
// above. Our hook takes the jump above and goes on to the other tool's detour,
// which returns behind the short jump; disabling ours gives the other tool
// its jump back.
TEST(HookEngineRuns, AnEntryHotPatchedByAnotherToolRunsOurDetourThenTheOthersThenTheFunction) {
    FakeHookSystem::Reset();
    CodePage& code = KeptPage();
    Detour ours;
    // mov edi, edi; push ebp; mov ebp, esp; mov eax, [ebp+8]; add eax, ecx; pop ebp; ret
    code.Place(Entry, {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08, 0x03, 0xC1, 0x5D, 0xC3});
    const uint32_t entry = code.Address(Entry);
    const X86Run original = CallX86(entry, {30}, Regs(0, 12, 0), {entry});
    ASSERT_TRUE(original.returned) << original.error;

    // The other tool's detour notes 1 + whether ours ran before it, and goes
    // on behind its short jump: push eax; mov eax, [ran]; inc eax; mov [0x280], eax; pop eax; jmp entry+2
    Bytes other{0x50, 0xA1};
    Append32(other, ours.page.Address(0x200));
    other.insert(other.end(), {0x40, 0xA3});
    Append32(other, code.Address(0x280));
    other.push_back(0x58);
    const Bytes back = NearJump(code.Address(0x300 + uint32_t(other.size())), entry + 2);
    other.insert(other.end(), back.begin(), back.end());
    code.Place(0x300, other);
    code.Place(Entry - 5, NearJump(code.Address(Entry - 5), code.Address(0x300)));
    code.Place(Entry, {0xEB, 0xF9});
    const Bytes chained(code.At(Entry - 5), code.At(Entry + 8));
    uint32_t& otherNoted = *reinterpret_cast<uint32_t*>(code.At(0x280));

    ASSERT_EQ(HookEngine::CreateHook(code.At(Entry), ours.Entry(), ours.TrampolineSlot()), HookStatus::Ok);
    ASSERT_EQ(HookEngine::EnableHook(code.At(Entry)), HookStatus::Ok);
    const HookEntry* hook = HookEngine::GetHook(HookEngine::GetHookCount() - 1);
    EXPECT_EQ(hook->flags, HookChainAbove | HookEnabled | HookQueuedEnable);
    EXPECT_EQ(std::memcmp(hook->savedBytes, chained.data(), 5), 0);
    EXPECT_EQ(Bytes(code.At(Entry - 5), code.At(Entry)), NearJump(code.Address(Entry - 5), ours.page.Address(0)));
    EXPECT_EQ(Bytes(code.At(Entry), code.At(Entry + 8)), Bytes(chained.begin() + 5, chained.end()));

    const uint32_t trampolinePage = Address32(*ours.TrampolineSlot());
    const std::vector<uint32_t> pages = {entry, ours.page.Address(0), trampolinePage};
    ours.Ran() = 0;
    otherNoted = 0;
    const X86Run hooked = CallX86(entry, {30}, Regs(0, 12, 0), pages);
    ASSERT_TRUE(hooked.returned) << hooked.error;
    EXPECT_EQ(ours.Ran(), 1u);
    EXPECT_EQ(otherNoted, 2u);  // after ours
    EXPECT_EQ(hooked.registers, original.registers);

    ASSERT_EQ(HookEngine::DisableHook(code.At(Entry)), HookStatus::Ok);
    EXPECT_EQ(Bytes(code.At(Entry - 5), code.At(Entry + 8)), chained);
    ours.Ran() = 0;
    otherNoted = 0;
    const X86Run unhooked = CallX86(entry, {30}, Regs(0, 12, 0), pages);
    ASSERT_TRUE(unhooked.returned) << unhooked.error;
    EXPECT_EQ(ours.Ran(), 0u);
    EXPECT_EQ(otherNoted, 1u);
    EXPECT_EQ(unhooked.registers, original.registers);
}

class HookEngineOps : public ::testing::Test {
protected:
    void SetUp() override { FakeHookSystem::Reset(); }
    // A fresh hot-patchable function in a page of its own.
    uint8_t* NewFunction() {
        return KeptPage().Place(0x100, {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x5D, 0xC3});
    }
    uint8_t* Detour() { return detour_.At(0); }
    CodePage& detour_ = KeptPage();
};

TEST_F(HookEngineOps, StatusCodesOfCreateAndEnable) {
    uint8_t* f = NewFunction();
    static int notCode = 0;
    EXPECT_EQ(HookEngine::CreateHook(&notCode, Detour(), nullptr), HookStatus::NotExecutable);
    EXPECT_EQ(HookEngine::CreateHook(f, &notCode, nullptr), HookStatus::NotExecutable);
    EXPECT_EQ(HookEngine::EnableHook(f), HookStatus::NotHooked);

    EXPECT_EQ(HookEngine::CreateHook(f, Detour(), nullptr), HookStatus::Ok);
    EXPECT_EQ(HookEngine::CreateHook(f, Detour(), nullptr), HookStatus::AlreadyHooked);
    EXPECT_EQ(HookEngine::EnableHook(f), HookStatus::Ok);
    EXPECT_EQ(HookEngine::EnableHook(f), HookStatus::AlreadyEnabled);
}

TEST_F(HookEngineOps, DisablingWritesTheSavedBytesBack) {
    uint8_t* f = NewFunction();
    const Bytes original(f, f + 7);
    EXPECT_EQ(HookEngine::DisableHook(f), HookStatus::NotHooked);
    ASSERT_EQ(HookEngine::CreateHook(f, Detour(), nullptr), HookStatus::Ok);
    EXPECT_EQ(HookEngine::DisableHook(f), HookStatus::NotEnabled);
    EXPECT_EQ(HookEngine::DisableHook(nullptr), HookStatus::NotHooked);
    ASSERT_EQ(HookEngine::EnableHook(f), HookStatus::Ok);
    const HookEntry* hook = HookEngine::GetHook(HookEngine::GetHookCount() - 1);

    // A failed protection leaves the hook as it was, and the threads running.
    Fake().threads = {{10, Fake().processId, 0}, {11, Fake().processId, 0}};
    Fake().protectCallsBeforeFailure = 0;
    EXPECT_EQ(HookEngine::DisableHook(f), HookStatus::ProtectFailed);
    Fake().protectCallsBeforeFailure = -1;
    EXPECT_EQ(f[0], 0xE9);
    EXPECT_TRUE(hook->flags & HookEnabled);

    EXPECT_EQ(HookEngine::DisableHook(f), HookStatus::Ok);
    EXPECT_EQ(Bytes(f, f + 7), original);
    EXPECT_EQ(hook->flags & (HookEnabled | HookQueuedEnable), 0);
    EXPECT_EQ(Fake().suspendedAtLastProtect, 2);
    for (const auto& t : Fake().threads) EXPECT_EQ(t.suspendCount, 0) << t.id;
    EXPECT_EQ(HookEngine::DisableHook(f), HookStatus::NotEnabled);
    EXPECT_EQ(HookEngine::EnableHook(f), HookStatus::Ok);  // and it can be enabled again
    EXPECT_EQ(f[0], 0xE9);

    // Patched above: the 7 bytes come back, and a thread about to take the
    // jump above, which turns into filler again, starts at the entry instead.
    CodePage& page = KeptPage();
    uint8_t* g = page.Place(0x100, {0xC3, 0xCC, 0x55, 0x8B, 0xEC});
    const Bytes aboveAndEntry(g - 5, g + 5);
    ASSERT_EQ(HookEngine::CreateHook(g, Detour(), nullptr), HookStatus::Ok);
    ASSERT_EQ(HookEngine::EnableHook(g), HookStatus::Ok);
    ASSERT_EQ(g[-5], 0xE9);
    const uintptr_t at = reinterpret_cast<uintptr_t>(g);
    Fake().threads = {{10, Fake().processId, at - 5}, {11, Fake().processId, at}, {12, Fake().processId, at - 3}};
    EXPECT_EQ(HookEngine::DisableHook(g), HookStatus::Ok);
    EXPECT_EQ(Bytes(g - 5, g + 5), aboveAndEntry);
    EXPECT_EQ(Fake().threads[0].ip, at);
    EXPECT_EQ(Fake().threads[1].ip, at);
    EXPECT_EQ(Fake().threads[2].ip, at - 3);
}

TEST_F(HookEngineOps, UnsupportedCodeGivesItsSlotBack) {
    uint8_t* f = NewFunction();
    f[0] = 0xE2;  // loop out of the first bytes
    f[1] = 0x40;
    const uint32_t count = HookEngine::GetHookCount();
    void* probe = AllocateTrampolineSlot();  // the slot the engine will take next...
    FreeTrampolineSlot(probe);
    EXPECT_EQ(HookEngine::CreateHook(f, Detour(), nullptr), HookStatus::UnsupportedCode);
    EXPECT_EQ(HookEngine::GetHookCount(), count);
    void* again = AllocateTrampolineSlot();  // ...is free again afterwards
    EXPECT_EQ(again, probe);
    FreeTrampolineSlot(again);
}

TEST_F(HookEngineOps, EnablingAllWhenAllAreEnabledTouchesNoThread) {
    uint8_t* f = NewFunction();
    ASSERT_EQ(HookEngine::CreateHook(f, Detour(), nullptr), HookStatus::Ok);
    ASSERT_EQ(HookEngine::EnableHook(nullptr), HookStatus::Ok);
    Fake().threads = {{10, Fake().processId, 0}};
    const int snapshots = Fake().snapshots;
    EXPECT_EQ(HookEngine::EnableHook(nullptr), HookStatus::Ok);
    EXPECT_EQ(Fake().snapshots, snapshots);
    EXPECT_EQ(Fake().suspends, 0);
}

TEST_F(HookEngineOps, EnablingAllPatchesEveryWaitingHookAtOnce) {
    std::vector<uint8_t*> fs;
    for (int i = 0; i < 3; ++i) {
        fs.push_back(NewFunction());
        ASSERT_EQ(HookEngine::CreateHook(fs.back(), Detour(), nullptr), HookStatus::Ok);
    }
    Fake().threads = {{10, Fake().processId, 0}, {11, Fake().processId, 0}};
    EXPECT_EQ(HookEngine::EnableHook(nullptr), HookStatus::Ok);
    EXPECT_EQ(Fake().snapshots, 1);      // before any thread is held
    EXPECT_EQ(Fake().threadQueries, 3);  // two before (the first learns the buffer's size), one held
    EXPECT_EQ(Fake().suspends, 2);
    EXPECT_EQ(Fake().resumes, 2);
    for (uint8_t* f : fs) EXPECT_EQ(f[0], 0xE9);
}

TEST_F(HookEngineOps, The33rdHookGrowsTheTable) {
    while (HookEngine::GetHookCount() < 32) {
        ASSERT_EQ(HookEngine::CreateHook(NewFunction(), Detour(), nullptr), HookStatus::Ok);
    }
    EXPECT_EQ(HookEngine::GetHookCapacity(), 32u);
    const HookEntry first = *HookEngine::GetHook(0);

    uint8_t* f = NewFunction();
    Fake().heapAllocationsBeforeFailure = 0;
    EXPECT_EQ(HookEngine::CreateHook(f, Detour(), nullptr), HookStatus::OutOfMemory);
    EXPECT_EQ(HookEngine::GetHookCount(), 32u);
    EXPECT_EQ(HookEngine::GetHookCapacity(), 32u);

    Fake().heapAllocationsBeforeFailure = -1;
    EXPECT_EQ(HookEngine::CreateHook(f, Detour(), nullptr), HookStatus::Ok);
    EXPECT_EQ(HookEngine::GetHookCount(), 33u);
    EXPECT_EQ(HookEngine::GetHookCapacity(), 64u);
    EXPECT_EQ(std::memcmp(HookEngine::GetHook(0), &first, sizeof first), 0);  // kept across the move
}

TEST_F(HookEngineOps, FailuresToListThreadsLeaveTheTargetAlone) {
    uint8_t* f = NewFunction();
    ASSERT_EQ(HookEngine::CreateHook(f, Detour(), nullptr), HookStatus::Ok);
    Fake().threads = {{10, Fake().processId, 0}};

    Fake().failSnapshot = true;
    EXPECT_EQ(HookEngine::EnableHook(f), HookStatus::OutOfMemory);
    Fake().failSnapshot = false;

    Fake().walkEndsWithOtherError = true;
    EXPECT_EQ(HookEngine::EnableHook(nullptr), HookStatus::OutOfMemory);
    Fake().walkEndsWithOtherError = false;

    Fake().heapAllocationsBeforeFailure = 0;  // the thread list
    EXPECT_EQ(HookEngine::EnableHook(f), HookStatus::OutOfMemory);
    Fake().heapAllocationsBeforeFailure = -1;

    const auto threads = Fake().threads;
    Fake().threads.clear();  // not even a first record
    EXPECT_EQ(HookEngine::EnableHook(f), HookStatus::OutOfMemory);
    Fake().threads = threads;

    EXPECT_EQ(f[0], 0x8B);
    EXPECT_EQ(Fake().suspends, 0);

    // The query made with the threads held fails: they run on, unpatched.
    Fake().threadQueriesBeforeFailure = Fake().threadQueries + 2;  // the third of the call
    EXPECT_EQ(HookEngine::EnableHook(f), HookStatus::OutOfMemory);
    Fake().threadQueriesBeforeFailure = -1;
    EXPECT_EQ(Fake().suspends, 1);
    EXPECT_EQ(Fake().threads[0].suspendCount, 0);
    EXPECT_EQ(f[0], 0x8B);

    EXPECT_EQ(HookEngine::EnableHook(f), HookStatus::Ok);
    EXPECT_EQ(f[0], 0xE9);
}

TEST_F(HookEngineOps, TheThreadListAndItsQueryGrow) {
    uint8_t* f = NewFunction();
    ASSERT_EQ(HookEngine::CreateHook(f, Detour(), nullptr), HookStatus::Ok);
    for (uint32_t id = 100; id < 100 + 300; ++id) Fake().threads.push_back({id, Fake().processId, 0});
    // A burst of threads started just before the others are held outgrows the query's buffer.
    for (uint32_t id = 1000; id < 1000 + 2000; ++id) Fake().startedAtFirstSuspend.push_back({id, Fake().processId, 0});
    EXPECT_EQ(HookEngine::EnableHook(f), HookStatus::Ok);
    EXPECT_EQ(Fake().suspendedAtLastProtect, 2300);
    EXPECT_EQ(Fake().resumes, 2300);
}

TEST_F(HookEngineOps, TheLockSerialisesCallersOnManyThreads) {
    constexpr int Threads = 4, HooksEach = 25;
    std::vector<uint8_t*> targets;
    for (int i = 0; i < Threads * HooksEach; ++i) targets.push_back(NewFunction());
    const uint32_t before = HookEngine::GetHookCount();
    std::vector<void*> trampolines(targets.size());
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = t * HooksEach; i < (t + 1) * HooksEach; ++i)
                if (HookEngine::CreateHook(targets[i], Detour(), &trampolines[i]) != HookStatus::Ok) return;
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(HookEngine::GetHookCount(), before + Threads * HooksEach);
    const std::set<void*> distinct(trampolines.begin(), trampolines.end());
    EXPECT_EQ(distinct.size(), targets.size());
    EXPECT_EQ(distinct.count(nullptr), 0u);
    for (void* t : trampolines) EXPECT_EQ(std::memcmp(t, "\x8B\xFF\x55\x8B\xEC\xE9", 6), 0);
    EXPECT_EQ(HookEngine::EnableHook(nullptr), HookStatus::Ok);
    for (uint8_t* f : targets) EXPECT_EQ(f[0], 0xE9);
}

TEST_F(HookEngineOps, ProtectionFailures) {
    uint8_t* one = NewFunction();
    ASSERT_EQ(HookEngine::CreateHook(one, Detour(), nullptr), HookStatus::Ok);
    Fake().threads = {{10, Fake().processId, 0}};
    Fake().protectCallsBeforeFailure = 0;
    EXPECT_EQ(HookEngine::EnableHook(one), HookStatus::ProtectFailed);
    EXPECT_EQ(one[0], 0x8B);
    EXPECT_EQ(Fake().threads[0].suspendCount, 0);
    ASSERT_EQ(HookEngine::EnableHook(one), HookStatus::ProtectFailed);  // still failing
    Fake().protectCallsBeforeFailure = -1;
    ASSERT_EQ(HookEngine::EnableHook(one), HookStatus::Ok);

    // Enabling all stops at the first failure; those patched before stay enabled.
    ASSERT_EQ(HookEngine::EnableHook(nullptr), HookStatus::Ok);  // earlier tests' hooks out of the way
    uint8_t* a = NewFunction();
    uint8_t* b = NewFunction();
    uint8_t* c = NewFunction();
    for (uint8_t* f : {a, b, c}) ASSERT_EQ(HookEngine::CreateHook(f, Detour(), nullptr), HookStatus::Ok);
    Fake().protectCallsBeforeFailure = 2;  // a's make-writable and restore
    EXPECT_EQ(HookEngine::EnableHook(nullptr), HookStatus::ProtectFailed);
    Fake().protectCallsBeforeFailure = -1;
    EXPECT_EQ(a[0], 0xE9);
    EXPECT_EQ(b[0], 0x8B);
    EXPECT_EQ(c[0], 0x8B);
    EXPECT_EQ(Fake().threads[0].suspendCount, 0);
    EXPECT_EQ(HookEngine::EnableHook(a), HookStatus::AlreadyEnabled);
    EXPECT_EQ(HookEngine::EnableHook(nullptr), HookStatus::Ok);
    EXPECT_EQ(b[0], 0xE9);
    EXPECT_EQ(c[0], 0xE9);
}

}  // namespace
