// The product's operator new and delete, counting the library's live heap
// bytes (MemoryCount::HeapBytes). Linked into the DLL alone: the statically
// linked C++ runtime routes every other form (array, nothrow) through these;
// the sized delete our own code calls comes here too.
//
// A block of PagedFrom bytes or more gets pages of its own, given back to the
// system when it is freed. The process heap keeps what a freed middle-sized
// block held (Wine's keeps all of it below about 200 KB), and our biggest
// blocks live briefly: decoded pixels until their texture is made, a song's
// buffers until the next song. Left in the heap, they would stay in the
// game's memory for good after the first menu. Such a block's address is 16
// bytes past a 64 KB boundary, where a header holds its size and a check
// word; a block of the C runtime's never has both.
#include <windows.h>

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "platform/memory_count.h"

namespace {
constexpr std::size_t PagedFrom = 32 * 1024;
constexpr std::uintptr_t Granule = 64 * 1024;  // where VirtualAlloc places blocks

struct alignas(16) PagedHeader {
    std::size_t bytes;
    std::uintptr_t check;
};
static_assert(sizeof(PagedHeader) == 16);

std::uintptr_t CheckOf(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) ^ static_cast<std::uintptr_t>(0x5057484541505047ull);
}

void* Paged(std::size_t bytes) {
    if (bytes > SIZE_MAX - sizeof(PagedHeader)) return nullptr;
    void* base = VirtualAlloc(nullptr, bytes + sizeof(PagedHeader), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!base) return nullptr;
    auto* header = static_cast<PagedHeader*>(base);
    void* p = header + 1;
    *header = {bytes, CheckOf(p)};
    return p;
}

const PagedHeader* PagedHeaderOf(const void* p) {
    if (reinterpret_cast<std::uintptr_t>(p) % Granule != sizeof(PagedHeader)) return nullptr;
    const auto* header = static_cast<const PagedHeader*>(p) - 1;
    return header->check == CheckOf(p) ? header : nullptr;
}

void* Allocate(std::size_t bytes) {
    if (bytes >= PagedFrom) {
        void* p = Paged(bytes);
        if (p) MemoryCount::CountHeap(static_cast<int64_t>(bytes));
        return p;
    }
    void* p = std::malloc(bytes ? bytes : 1);
    if (p) MemoryCount::CountHeap(static_cast<int64_t>(_msize(p)));
    return p;
}
}  // namespace

void* operator new(std::size_t bytes) {
    for (;;) {
        if (void* p = Allocate(bytes)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void operator delete(void* p) noexcept {
    if (!p) return;
    if (const PagedHeader* header = PagedHeaderOf(p)) {
        MemoryCount::CountHeap(-static_cast<int64_t>(header->bytes));
        VirtualFree(const_cast<PagedHeader*>(header), 0, MEM_RELEASE);
        return;
    }
    MemoryCount::CountHeap(-static_cast<int64_t>(_msize(p)));
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
