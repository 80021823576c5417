// The product's operator new and delete, counting the library's live heap
// bytes (MemoryCount::HeapBytes). Linked into the DLL alone: the statically
// linked C++ runtime routes every other form (array, nothrow) through these;
// the sized delete our own code calls comes here too. The block's own size comes from the C runtime, so delete needs
// no header of ours.
#include <malloc.h>

#include <cstdlib>
#include <new>

#include "platform/memory_count.h"

void* operator new(std::size_t bytes) {
    for (;;) {
        if (void* p = std::malloc(bytes ? bytes : 1)) {
            MemoryCount::CountHeap(static_cast<int64_t>(_msize(p)));
            return p;
        }
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void operator delete(void* p) noexcept {
    if (!p) return;
    MemoryCount::CountHeap(-static_cast<int64_t>(_msize(p)));
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
