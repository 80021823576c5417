#include "host_memory.h"

#include <cstdio>
#include <cstring>

namespace {

// 8 MiB of zeroes in .bss. Linked at image base 0x400000 without ASLR, it
// spans the game's fixed addresses; reserving that range with VirtualAlloc
// does not work under Wine (a locale file is mapped there).
constexpr size_t kBlockSize = 8u << 20;
alignas(4096) unsigned char gHostBlock[kBlockSize];

bool Inside(uintptr_t address, size_t size) {
  uintptr_t begin = reinterpret_cast<uintptr_t>(gHostBlock);
  return address >= begin && address + size <= begin + kBlockSize;
}

// Through a volatile pointer: the overlay writes these places behind the
// compiler's back, so every frame must really read them.
volatile unsigned char* At(uintptr_t address) { return reinterpret_cast<volatile unsigned char*>(address); }

}  // namespace

bool HostMemoryCoversFixedAddresses(std::string& report) {
  char text[200];
  uintptr_t begin = reinterpret_cast<uintptr_t>(gHostBlock);
  std::snprintf(text, sizeof text, "host memory block 0x%llX..0x%llX",
                static_cast<unsigned long long>(begin), static_cast<unsigned long long>(begin + kBlockSize));
  report = text;
  return Inside(kDevicePointerAddress, sizeof(void*)) && Inside(kTransformAddress, 16 * sizeof(float));
}

void ResetHostTransform() {
  for (int i = 0; i < 16; ++i) {
    float v = (i % 5 == 0) ? 1.0f : 0.0f;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&v);
    for (size_t b = 0; b < sizeof v; ++b) At(kTransformAddress + i * sizeof v)[b] = bytes[b];
  }
}

void ReadHostTransform(float out[16]) {
  unsigned char bytes[16 * sizeof(float)];
  for (size_t b = 0; b < sizeof bytes; ++b) bytes[b] = At(kTransformAddress)[b];
  std::memcpy(out, bytes, sizeof bytes);
}

void StoreHostDevicePointer(void* device) {
  // One store, as the game does: the overlay polls this place from another
  // thread and must never see half a pointer. In the 64-bit build the place is
  // only 4-aligned, but it lies within one cache line, where an x86 store of
  // 8 bytes is still a single access.
  *reinterpret_cast<volatile uintptr_t*>(kDevicePointerAddress) = reinterpret_cast<uintptr_t>(device);
}
