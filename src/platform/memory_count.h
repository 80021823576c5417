#pragma once
// What the overlay holds, by kind: counted where the memory is made and
// freed, read by the report. A game near the end of its address space meets
// us here first, so the figures stay cheap enough to keep on all the time.
#include <cstdint>
#include <string>

namespace MemoryCount {

enum class Kind {
    DecodedPixels,  // the image store's pixels, kept so that a reset reads no file
    TextureCopies,  // the system-memory copy a managed texture keeps
    SoundBuffers,   // song rings and decoded effects
    ThreadStacks,   // address space reserved for our threads' stacks
    Count,
};

// `bytes` may be negative: what was freed.
void Add(Kind kind, int64_t bytes);
int64_t Held(Kind kind);

// Live bytes of the library's own heap allocations, where the build counts
// them (the product's operator new); negative where it does not.
int64_t HeapBytes();
void CountHeap(int64_t bytes);

// One line: "heap 3.1 MB, decoded pixels 2.4 MB, ...".
std::string Report();

}  // namespace MemoryCount
