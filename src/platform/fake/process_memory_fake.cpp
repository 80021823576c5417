/*
 * Answers questions about modules and memory from three globals that a test fills beforehand,
 * without looking at any real address; Reset empties them between tests.
 */
#include <map>
#include <string>
#include <vector>

#include "platform/fake/fake_process_memory.h"

namespace {
struct Region {
    uintptr_t start;
    size_t size;
    bool writable;
};
ProcessMemory::Image mainImage;
std::map<std::string, ProcessMemory::Image> loaded;
std::vector<Region> regions;
}  // namespace

namespace FakeProcessMemory {
void SetMainImage(const ProcessMemory::Image& image) { mainImage = image; }
void SetLoadedImage(const std::string& moduleName, const ProcessMemory::Image& image) { loaded[moduleName] = image; }
void AddRegion(uintptr_t start, size_t size, bool writable) { regions.push_back({start, size, writable}); }
void Reset() {
    mainImage = {};
    loaded.clear();
    regions.clear();
}
}  // namespace FakeProcessMemory

namespace ProcessMemory {
Image MainImage() { return mainImage; }

Image LoadedImage(const char* moduleName) {
    const auto it = loaded.find(moduleName);
    return it == loaded.end() ? Image{} : it->second;
}

bool IsAccessible(uintptr_t start, size_t size, bool write) {
    // A range past the top of the address space wraps to a small end, which could pass the test
    // below.
    if (size == 0 || start + size < start) return false;
    // One region must hold the whole range: two adjoining ones do not add up. The first that holds
    // it decides on writing.
    for (const Region& r : regions)
        if (start >= r.start && start + size <= r.start + r.size) return !write || r.writable;
    return false;
}
}  // namespace ProcessMemory
