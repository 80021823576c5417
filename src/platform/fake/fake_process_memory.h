#pragma once
// Controls of the process-memory fake: made-up images and accessible regions,
// placed over a test's own memory so that what the checks then read is real.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/process_memory.h"

namespace FakeProcessMemory {
void SetMainImage(const ProcessMemory::Image& image);
void SetLoadedImage(const std::string& moduleName, const ProcessMemory::Image& image);
// Memory that IsAccessible grants; nothing else is.
void AddRegion(uintptr_t start, size_t size, bool writable);
void Reset();
}  // namespace FakeProcessMemory
