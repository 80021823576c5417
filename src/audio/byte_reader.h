#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// A sound file read a piece at a time by position, or bytes already in memory:
// a song is never held whole, only the piece being decoded.
struct ByteReader {
  const uint8_t* memory = nullptr;
  std::FILE* file = nullptr;  // not owned
  uint64_t size = 0;          // as the file measured when opened

  // Up to `n` bytes at `at`; fewer at the end, or when the file fails under us
  // (it shrank since it was opened, or the disk went).
  size_t Read(uint64_t at, uint8_t* dst, size_t n) const {
    if (at >= size || n == 0) return 0;
    if (n > size - at) n = size_t(size - at);
    if (memory) {
      std::memcpy(dst, memory + at, n);
      return n;
    }
    if (!file || std::fseek(file, long(at), SEEK_SET) != 0) return 0;  // sizes are kept below 2 GiB
    return std::fread(dst, 1, n, file);
  }
};
