/*
 * Keeps running byte totals in relaxed atomics, so that any thread can add to them without a lock.
 * The report reads them one after another, so its figures need not belong to one moment.
 */
#include "platform/memory_count.h"

#include <atomic>
#include <cstdio>

namespace MemoryCount {
namespace {
constexpr int Kinds = static_cast<int>(Kind::Count);
// Constant-initialised: the heap is counted from the library's first allocation,
// before any dynamic initialiser has run.
constinit std::atomic<int64_t> held[Kinds] = {};
constinit std::atomic<int64_t> heap{0};
constinit std::atomic<bool> heapCounted{false};

// Indexed by Kind's values, so the order must match; a kind added without a name here would leave
// a null pointer.
constexpr const char* Names[Kinds] = {"decoded pixels", "texture copies", "sound buffers", "thread stacks"};

void Append(std::string& line, const char* name, int64_t bytes) {
    char part[64];
    // The separator goes before each part but the first: 1572864 bytes after another entry add ",
    // name 1.5 MB".
    std::snprintf(part, sizeof part, "%s%s %.1f MB", line.empty() ? "" : ", ", name,
                  static_cast<double>(bytes) / (1024.0 * 1024.0));
    line += part;
}
}  // namespace

void Add(Kind kind, int64_t bytes) { held[static_cast<int>(kind)].fetch_add(bytes, std::memory_order_relaxed); }

int64_t Held(Kind kind) { return held[static_cast<int>(kind)].load(std::memory_order_relaxed); }

void CountHeap(int64_t bytes) {
    // Never cleared, so a heap back at 0 bytes still counts as counted.
    heapCounted.store(true, std::memory_order_relaxed);
    heap.fetch_add(bytes, std::memory_order_relaxed);
}

int64_t HeapBytes() { return heapCounted.load(std::memory_order_relaxed) ? heap.load(std::memory_order_relaxed) : -1; }

std::string Report() {
    std::string line;
    const int64_t h = HeapBytes();
    if (h >= 0) Append(line, "heap", h);
    else line = "heap not counted";
    for (int k = 0; k < Kinds; ++k) Append(line, Names[k], held[k].load(std::memory_order_relaxed));
    return line;
}

}  // namespace MemoryCount
