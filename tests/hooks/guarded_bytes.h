#pragma once
// Places bytes so that the last one sits just before a page that cannot be
// read: a decoder reading one byte too far faults.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

class GuardedBytes {
public:
    GuardedBytes() {
        void* p = mmap(nullptr, 2 * Page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED || mprotect(static_cast<uint8_t*>(p) + Page, Page, PROT_NONE) != 0)
            throw std::runtime_error("no guard page");
        base_ = static_cast<uint8_t*>(p);
    }
    ~GuardedBytes() { munmap(base_, 2 * Page); }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    const uint8_t* Place(const uint8_t* bytes, size_t size) {
        uint8_t* at = base_ + Page - size;
        std::memcpy(at, bytes, size);
        return at;
    }

private:
    static constexpr size_t Page = 4096;
    uint8_t* base_;
};
