#pragma once
// Read-write-execute pages below 4 GiB for x86-32 code that the tests place,
// build, patch and then run in the emulator at the same addresses.
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <vector>

class CodePage {
public:
    explicit CodePage(size_t size = 4096, uint8_t fill = 0xCC) : size_(size) {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT,
                       -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("no memory below 4 GiB");
        base_ = static_cast<uint8_t*>(p);
        std::memset(base_, fill, size);
    }
    ~CodePage() { munmap(base_, size_); }
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    uint8_t* At(size_t offset) { return base_ + offset; }
    uint32_t Address(size_t offset) const { return uint32_t(reinterpret_cast<uintptr_t>(base_) + offset); }
    uint8_t* Place(size_t offset, const std::vector<uint8_t>& bytes) {
        std::memcpy(base_ + offset, bytes.data(), bytes.size());
        return base_ + offset;
    }
    size_t Size() const { return size_; }

private:
    uint8_t* base_;
    size_t size_;
};

// Little helpers for writing x86-32 code by hand.
inline void Append32(std::vector<uint8_t>& code, uint32_t v) {
    for (int i = 0; i < 4; ++i) code.push_back(uint8_t(v >> (8 * i)));
}
inline uint32_t Address32(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }
