/*
 * Turns a file's bytes into checked Ogg pages. Next tries ReadAt at the current position; when
 * that fails, it hunts for the next capture pattern and tries again there, so a chance "OggS"
 * inside sound data is weeded out by the checksum. LastOggGranule runs the same reader over the
 * file's tail.
 */
#include "audio/ogg_page.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr size_t kHeaderBytes = 27;
constexpr size_t kSearchChunk = 4096;

// Entry i is byte i pushed through eight steps of the polynomial, so OggCrc can take a byte at a
// time: entry 1 is 0x04c11db7.
const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  return table;
}

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

uint32_t OggCrc(uint32_t crc, const uint8_t* p, size_t n) {
  const auto& table = CrcTable();
  for (size_t i = 0; i < n; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ p[i]) & 0xff];
  return crc;
}

bool LooksLikeOgg(const uint8_t* bytes, size_t size) { return size >= 4 && std::memcmp(bytes, "OggS", 4) == 0; }

// On false, `page` may already hold new lacing and body bytes, so its contents count only after
// true.
bool OggPageReader::ReadAt(uint64_t at, OggPage& page) {
  uint8_t head[kHeaderBytes];
  if (reader_->Read(at, head, kHeaderBytes) != kHeaderBytes) return false;
  if (std::memcmp(head, "OggS", 4) != 0 || head[4] != 0) return false;
  const size_t segments = head[26];
  page.lacing.resize(segments);
  if (reader_->Read(at + kHeaderBytes, page.lacing.data(), segments) != segments) return false;
  size_t bodySize = 0;
  for (uint8_t l : page.lacing) bodySize += l;
  page.body.resize(bodySize);
  if (reader_->Read(at + kHeaderBytes + segments, page.body.data(), bodySize) != bodySize) return false;
  const uint32_t stored = Le32(head + 22);
  // The checksum was made with its own field as zeros, so the stored value must be read out before
  // this.
  std::memset(head + 22, 0, 4);
  uint32_t crc = OggCrc(0, head, kHeaderBytes);
  crc = OggCrc(crc, page.lacing.data(), segments);
  crc = OggCrc(crc, page.body.data(), bodySize);
  if (crc != stored) return false;
  page.flags = head[5];
  uint64_t granule = 0;
  // Lowest byte first in the file; eight 0xff bytes give -1.
  for (int i = 7; i >= 0; --i) granule = granule << 8 | head[6 + i];
  page.granule = int64_t(granule);
  page.serial = Le32(head + 14);
  page.sequence = Le32(head + 18);
  page.offset = at;
  return true;
}

bool OggPageReader::Next(OggPage& page, bool& skipped) {
  skipped = false;
  uint64_t at = pos_;
  while (at < reader_->size) {
    if (ReadAt(at, page)) {
      pos_ = at + kHeaderBytes + page.lacing.size() + page.body.size();
      return true;
    }
    skipped = true;
    // The next capture pattern after this one.
    bool found = false;
    // Starting one byte on keeps a rejected page from being found again.
    for (uint64_t from = at + 1; from < reader_->size && !found;) {
      search_.resize(kSearchChunk);
      const size_t got = reader_->Read(from, search_.data(), search_.size());
      if (got < 4) {
        from = reader_->size;
        break;
      }
      for (size_t i = 0; i + 4 <= got; ++i) {
        if (std::memcmp(search_.data() + i, "OggS", 4) == 0) {
          at = from + i;
          found = true;
          break;
        }
      }
      // The last three bytes are read again, since a pattern may straddle two chunks: a full chunk
      // of 4096 moves on by 4093.
      if (!found) from += got - 3;
    }
    if (!found) break;
  }
  pos_ = reader_->size;
  return false;
}

int64_t LastOggGranule(const ByteReader& reader, uint32_t serial) {
  // A page is at most 65307 bytes: the last one starts within that of the end.
  constexpr uint64_t kTail = 65536 + 27;
  // This usually lands inside a page, so `skipped` means nothing here.
  const uint64_t from = reader.size > kTail ? reader.size - kTail : 0;
  OggPageReader pages;
  pages.Begin(reader, from);
  OggPage page;
  bool skipped;
  int64_t last = -1;
  while (pages.Next(page, skipped))
    if (page.serial == serial && page.granule != -1) last = page.granule;
  return last;
}
