// The loaded images from their PE headers, and memory from VirtualQuery.
#include "platform/process_memory.h"

#include <windows.h>

namespace ProcessMemory {
namespace {

// The headers of a module the loader mapped; its own headers are trusted as
// far as their offsets stay inside the image they describe.
Image ImageOf(HMODULE module) {
    // Start and size stay at their defaults until both signatures match, so a null module or a bad
    // header gives the caller an Image with no sections.
    Image image;
    if (!module) return image;
    const auto base = reinterpret_cast<uintptr_t>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // The offset is signed, so zero and negative values are refused before the cast below makes it
    // unsigned.
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 || dos->e_lfanew > 4096) return image;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + static_cast<uintptr_t>(dos->e_lfanew));
    if (nt->Signature != IMAGE_NT_SIGNATURE) return image;
    image.start = base;
    image.size = nt->OptionalHeader.SizeOfImage;
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        const size_t size = section->Misc.VirtualSize ? section->Misc.VirtualSize : section->SizeOfRawData;
        // Subtracting avoids the wrap that adding could cause, and the first test keeps the
        // subtraction from going below zero. In an image of 0x5000 bytes, a section at 0x4000 may
        // have 0x1000 bytes at most.
        if (section->VirtualAddress >= image.size || size > image.size - section->VirtualAddress) continue;
        const DWORD rights = section->Characteristics;
        image.sections.push_back({base + section->VirtualAddress, size, (rights & IMAGE_SCN_MEM_READ) != 0,
                                  (rights & IMAGE_SCN_MEM_WRITE) != 0, (rights & IMAGE_SCN_MEM_EXECUTE) != 0});
    }
    return image;
}

// Guard and no-access are refused first, since a guard page also carries an ordinary right such as
// PAGE_READWRITE. Plain PAGE_EXECUTE is in neither set.
bool Allows(DWORD protect, bool write) {
    if (protect & (PAGE_GUARD | PAGE_NOACCESS)) return false;
    const DWORD writable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    const DWORD readable = writable | PAGE_READONLY | PAGE_EXECUTE_READ;
    return (protect & (write ? writable : readable)) != 0;
}

}  // namespace

Image MainImage() { return ImageOf(GetModuleHandleW(nullptr)); }

Image LoadedImage(const char* moduleName) { return ImageOf(GetModuleHandleA(moduleName)); }

// Walks the range region by region, and one unsuitable region fails the whole range. An empty
// range, or one that wraps past the top of the address space, is not accessible.
bool IsAccessible(uintptr_t start, size_t size, bool write) {
    if (size == 0 || start + size < start) return false;
    const uintptr_t end = start + size;
    for (uintptr_t at = start; at < end;) {
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) != sizeof info) return false;
        if (info.State != MEM_COMMIT || !Allows(info.Protect, write)) return false;
        const uintptr_t regionEnd = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
        // Each round must move forward, or the loop would not end.
        if (regionEnd <= at) return false;
        at = regionEnd;
    }
    return true;
}

}  // namespace ProcessMemory
