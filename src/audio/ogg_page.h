#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/byte_reader.h"

// Ogg's page checksum: CRC-32, polynomial 0x04c11db7, no reflection, starting at 0.
uint32_t OggCrc(uint32_t crc, const uint8_t* p, size_t n);

struct OggPage {
  uint8_t flags = 0;          // 1: continues a packet, 2: first page, 4: last page
  int64_t granule = -1;       // -1: no packet ends on this page
  uint32_t serial = 0;
  uint32_t sequence = 0;
  std::vector<uint8_t> lacing;
  std::vector<uint8_t> body;
  uint64_t offset = 0;        // of the page in the file

  bool Continued() const { return flags & 1; }
  bool First() const { return flags & 2; }
  bool Last() const { return flags & 4; }
};

// Reads the pages of a file in order. A page whose checksum fails or that is
// cut short is skipped, and reading picks up at the next page found.
class OggPageReader {
 public:
  void Begin(const ByteReader& reader, uint64_t at = 0) {
    reader_ = &reader;
    pos_ = at;
  }
  // The next whole page; false at the file's end. `skipped` tells whether
  // bytes that were no page came before it.
  bool Next(OggPage& page, bool& skipped);

 private:
  bool ReadAt(uint64_t at, OggPage& page);
  const ByteReader* reader_ = nullptr;
  uint64_t pos_ = 0;
  std::vector<uint8_t> search_;
};

// True when the bytes start like an Ogg file.
bool LooksLikeOgg(const uint8_t* bytes, size_t size);

// The granule position of the last page of stream `serial` (-1: none found),
// read from the file's tail only.
int64_t LastOggGranule(const ByteReader& reader, uint32_t serial);
