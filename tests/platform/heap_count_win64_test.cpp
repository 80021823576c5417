// The product's operator new on the real system (this test program runs on
// it, gtest included): every block counted to the byte, a big block's pages
// given back once it is deleted, and small blocks the heap's, wherever they lie.
#include <windows.h>

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/memory_count.h"

namespace {
TEST(HeapCount, ABigBlockHasPagesOfItsOwnGivenBackWhenDeleted) {
    const int64_t before = MemoryCount::HeapBytes();
    ASSERT_GE(before, 0);
    for (size_t bytes : {size_t(32 * 1024), size_t(200 * 1024 + 3), size_t(3 << 20)}) {
        auto* block = static_cast<uint8_t*>(::operator new(bytes));
        EXPECT_EQ(MemoryCount::HeapBytes() - before, int64_t(bytes)) << bytes;
        block[0] = 1;
        block[bytes - 1] = 2;  // all of it is there
        const volatile uintptr_t address = reinterpret_cast<uintptr_t>(block);  // looked at once freed
        const auto* where = reinterpret_cast<const void*>(address);
        MEMORY_BASIC_INFORMATION info{};
        ASSERT_NE(VirtualQuery(where, &info, sizeof info), 0u);
        EXPECT_EQ(info.AllocationBase, block - 16) << bytes;
        ::operator delete(block);
        EXPECT_EQ(MemoryCount::HeapBytes(), before) << bytes;
        ASSERT_NE(VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info), 0u);
        EXPECT_EQ(info.State, DWORD(MEM_FREE)) << bytes;
    }
}

TEST(HeapCount, ASmallBlockWhereABigOneWouldLieIsStillTheHeaps) {
    // Small blocks until one lies 16 bytes past a 64 KB boundary, as a big
    // block's address does: deleting it must go back to the heap. Their sizes
    // vary, so that their addresses do not all keep one distance from a
    // boundary (blocks of one size can all lie 0 past a multiple of 64).
    const int64_t before = MemoryCount::HeapBytes();
    std::vector<std::unique_ptr<char[]>> kept;
    char* lookalike = nullptr;
    for (int i = 0; i < 200000 && !lookalike; ++i) {
        auto block = std::make_unique<char[]>(size_t(24 + 8 * (i % 7)));
        if (reinterpret_cast<uintptr_t>(block.get()) % 0x10000 == 16) lookalike = block.get();
        kept.push_back(std::move(block));
    }
    ASSERT_NE(lookalike, nullptr) << "no small block at such an address in 200000";
    const size_t size = _msize(lookalike);
    const int64_t held = MemoryCount::HeapBytes();
    for (auto& block : kept)
        if (block.get() == lookalike) block.reset();
    EXPECT_EQ(held - MemoryCount::HeapBytes(), int64_t(size));
    kept.clear();
    kept.shrink_to_fit();
    EXPECT_LE(MemoryCount::HeapBytes(), before + 4096);  // gtest's own may come and go meanwhile
}
}  // namespace
