/*
 * Decodes Vorbis packets into interleaved 16-bit samples. The identification header gives the
 * channel count and block sizes, which the setup header needs in order to build the codebooks,
 * floors, residues, mappings and modes that audio packets refer to by number. Each audio packet is
 * turned into one spectrum per channel, transformed, windowed and overlapped with the block before
 * it, so the first packet gives no sound. Indices and sizes are checked while the setup is read,
 * and the packet code relies on those checks.
 */
#include "audio/vorbis_decoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Bounds on what a header may ask for, far above any encoder's choice, so that
// a hostile file cannot claim the address space or minutes of set-up.
constexpr uint32_t kMaxEntries = 1u << 20;       // in all codebooks
constexpr uint64_t kMaxVectorValues = 1u << 22;  // in all codebooks' vectors
// Codes up to this length are found with one look into a table of 1024 slots; longer ones walk the
// tree bit by bit.
constexpr int kFastBits = 10;

// Counts the bits needed to write x: 0 gives 0, 7 gives 3, 8 gives 4. Callers pass the largest
// value a field may hold to get the field's width.
int ILog(uint32_t x) {
  int bits = 0;
  while (x) {
    ++bits;
    x >>= 1;
  }
  return bits;
}

// Bits of a packet, first bit the lowest of its byte. Reading past the end
// gives zeros and marks the end as reached.
class Bits {
 public:
  Bits(const uint8_t* p, size_t n) : p_(p), total_(uint64_t(n) * 8) {}

  uint32_t Read(int bits) {
    if (bits == 0) return 0;
    // A read that does not fit whole takes all that is left and gives 0, not the few bits that
    // remain. Parsers can therefore read several fields and test Eop() once afterwards.
    if (pos_ + uint64_t(bits) > total_) {
      eop_ = true;
      pos_ = total_;
      return 0;
    }
    const uint32_t v = Peek(bits);
    pos_ += uint64_t(bits);
    return v;
  }
  // The next `bits` (up to 32) without taking them; zeros past the end.
  uint32_t Peek(int bits) const {
    uint64_t v = 0;
    const size_t byte = size_t(pos_ >> 3);
    const int shift = int(pos_ & 7);
    // With up to 7 bits of shift and 32 wanted, at most five bytes are gathered, which fit in `v`.
    // `pos_` stays within `total_`, so `have` cannot wrap below zero.
    const size_t need = size_t(shift + bits + 7) / 8, have = size_t(total_ / 8) - byte;
    for (size_t i = 0; i < need && i < have; ++i) v |= uint64_t(p_[byte + i]) << (8 * i);
    return uint32_t((v >> shift) & ((uint64_t(1) << bits) - 1));
  }
  bool Skip(int bits) {
    if (pos_ + uint64_t(bits) > total_) {
      eop_ = true;
      pos_ = total_;
      return false;
    }
    pos_ += uint64_t(bits);
    return true;
  }
  bool Eop() const { return eop_; }
  uint64_t Left() const { return total_ - pos_; }

 private:
  const uint8_t* p_;
  uint64_t total_;
  uint64_t pos_ = 0;
  bool eop_ = false;
};

// Unpacks the format's own float: 21 bits of mantissa, 10 of exponent biased by 788, and a sign on
// top. 0x62800001 has mantissa 1 and exponent 788, which makes 1.0.
float Float32Unpack(uint32_t x) {
  const int32_t mantissa = int32_t(x & 0x1fffff);
  const int exponent = int((x & 0x7fe00000u) >> 21);
  return float(std::ldexp(double((x & 0x80000000u) ? -mantissa : mantissa), exponent - 788));
}

// The largest r with r^dims <= entries.
uint32_t Lookup1Values(uint32_t entries, uint32_t dims) {
  // Stops at the first product above `entries`, so `v` cannot overflow however large `dims` is.
  auto fits = [&](uint64_t r) {
    uint64_t v = 1;
    for (uint32_t i = 0; i < dims; ++i) {
      v *= r;
      if (v > entries) return false;
    }
    return true;
  };
  // The floating-point root may land just beside a whole number, so integer tests correct it both
  // ways: 81 entries in 4 dimensions must give 3 even if pow returns 2.9999. `dims` must not be
  // zero, or the upward search would not end.
  uint32_t r = uint32_t(std::pow(double(entries), 1.0 / double(dims)));
  while (r > 0 && !fits(r)) --r;
  while (fits(uint64_t(r) + 1)) ++r;
  return r;
}

// A Huffman code with, optionally, a vector of `dimensions` values for each entry. Build() must
// succeed before Decode() is used. The entry number is then the result itself, or the row to read
// in `vectors`.
struct Codebook {
  uint32_t dimensions = 0;
  uint32_t entries = 0;
  int single = -1;          // the one used entry of a one-entry book
  int singleLength = 0;
  std::vector<int32_t> fastEntry;  // by the next kFastBits bits: entry, or -1
  std::vector<uint8_t> fastLength;
  // Node k owns slots 2k and 2k + 1. No slot points back to the root, so 0 is free to mean none,
  // and the added 1 keeps entry 0 apart from it.
  std::vector<int32_t> tree;       // node pairs: 0 none, > 0 node, < 0 -(entry + 1)
  bool hasVectors = false;
  std::vector<float> vectors;      // entries x dimensions

  // Assigns codes from the lengths alone, each entry in turn taking the lowest free code of its
  // length. Lengths 1, 2, 3, 3 give 0, 10, 110, 111. A length of 0 marks an unused entry, which
  // gets no code.
  bool Build(const std::vector<uint8_t>& lengths) {
    // available[z] holds the one free branch at depth z, left-aligned, or 0 when there is none.
    uint32_t available[33] = {};
    bool first = true;
    uint32_t used = 0;
    tree.assign(2, 0);
    fastEntry.assign(size_t(1) << kFastBits, -1);
    fastLength.assign(size_t(1) << kFastBits, 0);
    for (uint32_t e = 0; e < entries; ++e) {
      const int len = lengths[e];
      if (len == 0) continue;
      ++used;
      uint32_t code;  // left-aligned in 32 bits
      if (first) {
        first = false;
        code = 0;
        // Code 0 goes to the first entry; the sibling branch at each depth on the way down stays
        // free.
        for (int i = 1; i <= len; ++i) available[i] = 1u << (32 - i);
        single = int(e);
        singleLength = len;
      } else {
        // Takes the deepest free branch that is no deeper than the code. If it is shallower, the
        // loop below splits it and frees a sibling at each depth down to `len`.
        int z = len;
        while (z > 0 && !available[z]) --z;
        if (z == 0) return false;  // more codes than a tree holds
        code = available[z];
        available[z] = 0;
        for (int y = len; y > z; --y) available[y] = code + (1u << (32 - y));
      }
      // Into the tree, first bit first.
      uint32_t node = 0;
      for (int i = 0; i < len; ++i) {
        const size_t slot = 2 * node + ((code >> (31 - i)) & 1);
        if (i == len - 1) {
          if (tree[slot] != 0) return false;
          tree[slot] = -int32_t(e) - 1;
        } else {
          if (tree[slot] < 0) return false;
          if (tree[slot] == 0) {
            tree[slot] = int32_t(tree.size() / 2);
            tree.resize(tree.size() + 2, 0);
          }
          node = uint32_t(tree[slot]);
        }
      }
      // The packet gives a code's first bit lowest, so the index holds the code reversed. Each
      // possible value of the bits after it gets a slot too: code 110 becomes 3 and fills 3, 11,
      // 19 and so on, 128 slots in all.
      if (len <= kFastBits) {
        uint32_t reversed = 0;
        for (int i = 0; i < len; ++i) reversed |= ((code >> (31 - i)) & 1) << i;
        for (uint32_t rest = 0; rest < (1u << (kFastBits - len)); ++rest) {
          const uint32_t index = reversed | (rest << len);
          fastEntry[index] = int32_t(e);
          fastLength[index] = uint8_t(len);
        }
      }
    }
    // With exactly one used entry there is nothing to tell apart, so Decode() takes its length in
    // bits whatever they hold.
    if (used != 1) single = -1;
    return true;
  }

  // The next entry number; -1 at the packet's end or on a code the book lacks.
  int32_t Decode(Bits& b) const {
    if (single >= 0) return b.Skip(singleLength) ? single : -1;
    if (entries == 0 || tree.size() <= 2) return -1;
    const uint32_t peek = b.Peek(kFastBits);
    // Peek() pads with zeros at the packet's end and may match a code that is not wholly there;
    // Skip() then fails and the match is dropped.
    if (fastEntry[peek] >= 0) return b.Skip(fastLength[peek]) ? fastEntry[peek] : -1;
    uint32_t node = 0;
    for (int depth = 0; depth < 33; ++depth) {
      const uint32_t bit = b.Read(1);
      if (b.Eop()) return -1;
      const int32_t next = tree[2 * node + bit];
      if (next == 0) return -1;
      if (next < 0) return -next - 1;
      node = uint32_t(next);
    }
    return -1;
  }
};

// A spectral envelope drawn as line segments between points. The x positions are fixed by the
// setup, and each packet brings the heights. Points are grouped into partitions, whose class says
// how many heights follow and which books code them; a sub-book of -1 stands for a height value of
// 0.
struct Floor1 {
  std::vector<int> partitionClass;
  int classDims[16] = {}, classSubs[16] = {}, classMaster[16] = {};
  int subBooks[16][8] = {};
  int multiplier = 1;
  std::vector<int> x, low, high;  // x in stream order; neighbours of each point
  std::vector<int> order;         // points by ascending x
};

// How the fine spectrum is coded: the range from `begin` to `end` is cut into partitions, each
// given a class by `classbook`. books[class][pass] is the book that adds detail in that pass, or
// -1 for none.
struct Residue {
  int type = 0;
  uint32_t begin = 0, end = 0, partitionSize = 1;
  int classifications = 1;
  int classbook = 0;
  std::vector<std::array<int, 8>> books;
};

// Ties channels to their coding: `mux` gives each channel a submap, and `floor` and `residue` give
// each submap its setup numbers.
struct Mapping {
  std::vector<std::pair<int, int>> coupling;  // magnitude, angle
  std::vector<int> mux;
  std::vector<int> floor, residue;            // by submap
};

// Chosen by number at the start of each audio packet; settles the block size and the mapping.
struct Mode {
  bool longBlock = false;
  int mapping = 0;
};

// The floor's amplitude steps: 140 dB over 256 steps, the top one 1.
float InverseDb(int i) {
  // Filled once, at the first call. Entry 0 is -140 dB, or 0.0000001, and entry 255 is 1.
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int k = 0; k < 256; ++k) t[k] = float(std::pow(10.0, (k - 255) * (140.0 / 256.0) / 20.0));
    return t;
  }();
  return table[size_t(std::clamp(i, 0, 255))];
}

// Height at x on the line between two points, in whole numbers that drop the fraction towards y0:
// from (0, 10) to (8, 4), x = 3 gives 10 - 18 / 8 = 8. The encoder predicts the same way, so other
// rounding would shift the curve. x0 and x1 must differ.
int RenderPoint(int x0, int y0, int x1, int y1, int x) {
  const int dy = y1 - y0, adx = x1 - x0, ady = std::abs(dy);
  const int off = int(int64_t(ady) * (x - x0) / adx);
  return dy < 0 ? y0 - off : y0 + off;
}

// Draws the segment in whole steps, carrying the remainder in `err`. From (0, 0) to (4, 6) the
// base step is 1 and the remainder 2, giving heights 0, 1, 3, 4. The end point is left to the next
// segment, and points from n on are cut off.
void RenderLine(int x0, int y0, int x1, int y1, float* v, int n) {
  const int dy = y1 - y0, adx = x1 - x0;
  if (adx <= 0) return;
  const int base = dy / adx;
  const int sy = dy < 0 ? base - 1 : base + 1;
  const int ady = std::abs(dy) - std::abs(base) * adx;
  int y = y0, err = 0;
  if (x0 >= 0 && x0 < n) v[x0] = InverseDb(y);
  for (int x = x0 + 1; x < x1 && x < n; ++x) {
    err += ady;
    if (err >= adx) {
      err -= adx;
      y += sy;
    } else {
      y += base;
    }
    v[x] = InverseDb(y);
  }
}

// Builds a window for a block of n samples whose slopes may be shorter than the block. For n =
// 2048 and left = 256 the rise covers samples 448 to 575, centred on n / 4; before it is silence,
// after it a flat 1.
std::vector<float> MakeWindow(size_t n, size_t left, size_t right) {
  std::vector<float> w(n, 0.0f);
  const size_t ls = n / 4 - left / 4, le = n / 4 + left / 4, rs = 3 * n / 4 - right / 4, re = 3 * n / 4 + right / 4;
  // The squares of a rising and a falling slope add up to 1 at each sample, which lets the overlap
  // of two blocks cancel the transform's aliasing. Adding 1 to t gives the falling half.
  auto slope = [](double t) {
    const double s = std::sin(t * kPi / 2);
    return float(std::sin(kPi / 2 * s * s));
  };
  for (size_t i = ls; i < le; ++i) w[i] = slope((double(i - ls) + 0.5) / double(left / 2));
  for (size_t i = le; i < rs; ++i) w[i] = 1.0f;
  for (size_t i = rs; i < re; ++i) w[i] = slope((double(i - rs) + 0.5) / double(right / 2) + 1.0);
  return w;
}

// Each header packet opens with its type, 1, 3 or 5 here, and the codec's name. The reader is left
// at the first field after them.
bool HeaderStart(Bits& b, uint32_t type) {
  if (b.Read(8) != type) return false;
  static const char kName[] = "vorbis";
  for (int i = 0; i < 6; ++i)
    if (b.Read(8) != uint8_t(kName[i])) return false;
  return !b.Eop();
}

}  // namespace

// The parsed setup header, unchanged while packets are decoded. Modes refer to mappings, mappings
// to floors and residues, and those to books, all by index into these vectors.
struct VorbisDecoder::Setup {
  std::vector<Codebook> books;
  std::vector<Floor1> floors;
  std::vector<Residue> residues;
  std::vector<Mapping> mappings;
  std::vector<Mode> modes;
  int modeBits = 0;
};

VorbisDecoder::VorbisDecoder() = default;
// Defined here, where Setup is a complete type that can be destroyed.
VorbisDecoder::~VorbisDecoder() = default;

// Must succeed before ReadSetup(), which sizes its buffers by these values. The members are set
// after all checks, so a refused header changes nothing.
VorbisDecoder::Result VorbisDecoder::ReadIdentification(const uint8_t* p, size_t n) {
  Bits b(p, n);
  if (!HeaderStart(b, 1)) return Result::NotVorbis;
  const uint32_t version = b.Read(32);
  const uint32_t channels = b.Read(8);
  const uint32_t rate = b.Read(32);
  b.Read(32);
  b.Read(32);
  b.Read(32);
  const uint32_t size0 = b.Read(4), size1 = b.Read(4);
  const uint32_t framing = b.Read(1);
  if (b.Eop() || !framing || version != 0 || channels == 0 || rate == 0) return Result::Damaged;
  // Sizes are powers of two, 64 to 8192 samples, and the short block may not be larger than the
  // long one: buffers are sized for the long block and used for both.
  if (size0 < 6 || size0 > 13 || size1 < 6 || size1 > 13 || size0 > size1) return Result::Damaged;
  if (channels > 2 || rate > 384000) return Result::Unsupported;
  rate_ = rate;
  channels_ = uint16_t(channels);
  blockSizes_[0] = 1u << size0;
  blockSizes_[1] = 1u << size1;
  return Result::Ok;
}

VorbisDecoder::Result VorbisDecoder::ReadComment(const uint8_t* p, size_t n) {
  Bits b(p, n);
  return HeaderStart(b, 3) ? Result::Ok : Result::Damaged;  // its text is not used
}

// Parses into a local Setup that replaces the decoder's own once the whole packet has proved
// valid. Damaged means the data breaks the format; Unsupported means it asks for something this
// decoder does not do or exceeds its limits.
VorbisDecoder::Result VorbisDecoder::ReadSetup(const uint8_t* p, size_t n) {
  if (!channels_) return Result::Damaged;
  Bits b(p, n);
  if (!HeaderStart(b, 5)) return Result::Damaged;
  auto s = std::make_unique<Setup>();
  const Result bad = Result::Damaged;

  // Codebooks.
  s->books.resize(b.Read(8) + 1);
  // Totals run over all books, and each is tested before the memory it stands for is taken.
  uint64_t totalEntries = 0, totalValues = 0;
  for (Codebook& book : s->books) {
    if (b.Read(24) != 0x564342) return bad;
    book.dimensions = b.Read(16);
    book.entries = b.Read(24);
    if (b.Eop()) return bad;
    if ((totalEntries += book.entries) > kMaxEntries) return Result::Unsupported;
    std::vector<uint8_t> lengths(book.entries, 0);
    if (b.Read(1)) {  // ordered: runs of entries, each run one bit longer
      uint32_t entry = 0;
      uint32_t length = b.Read(5) + 1;
      while (entry < book.entries) {
        // The field is just wide enough for the entries left: with 10 to go it has 4 bits. A count
        // of 0 is allowed and passes over a length, and the limit of 32 ends a row of such counts.
        const uint32_t count = b.Read(ILog(book.entries - entry));
        if (b.Eop() || length > 32 || count > book.entries - entry) return bad;
        std::fill(lengths.begin() + entry, lengths.begin() + entry + count, uint8_t(length));
        entry += count;
        ++length;
      }
    } else {
      const bool sparse = b.Read(1);
      // Each entry costs at least one bit when sparse and five otherwise, so a count that the
      // packet cannot hold is refused before the loop.
      if (b.Left() < uint64_t(book.entries) * (sparse ? 1 : 5)) return bad;
      for (uint32_t e = 0; e < book.entries; ++e)
        if (!sparse || b.Read(1)) lengths[e] = uint8_t(b.Read(5) + 1);
    }
    if (b.Eop() || !book.Build(lengths)) return bad;
    const uint32_t lookup = b.Read(4);
    if (lookup > 2) return bad;
    if (lookup) {
      const float minimum = Float32Unpack(b.Read(32)), delta = Float32Unpack(b.Read(32));
      const uint32_t valueBits = b.Read(4) + 1;
      const bool sequence = b.Read(1);
      if (b.Eop() || book.dimensions == 0) return bad;
      // Type 1 stores a short list of values that all dimensions share; type 2 stores a value for
      // each dimension of each entry.
      const uint64_t values = lookup == 1 ? Lookup1Values(book.entries, book.dimensions)
                                          : uint64_t(book.entries) * book.dimensions;
      if (values * valueBits > b.Left()) return bad;
      if ((totalValues += uint64_t(book.entries) * book.dimensions) > kMaxVectorValues) return Result::Unsupported;
      std::vector<uint32_t> multiplicands(static_cast<size_t>(values));
      for (uint32_t& m : multiplicands) m = b.Read(int(valueBits));
      if (lookup == 1 && values == 0) return bad;
      book.vectors.resize(size_t(book.entries) * book.dimensions);
      for (uint32_t e = 0; e < book.entries; ++e) {
        float last = 0;
        uint64_t divisor = 1;
        for (uint32_t d = 0; d < book.dimensions; ++d) {
          // For type 1 the entry number is read as digits in base `values`, lowest first, and each
          // digit picks a multiplicand. With 3 values, entry 5 in two dimensions picks numbers 2
          // and 1.
          const size_t offset = lookup == 1 ? size_t((e / divisor) % values) : size_t(e) * book.dimensions + d;
          const float v = float(multiplicands[offset]) * delta + minimum + last;
          book.vectors[size_t(e) * book.dimensions + d] = v;
          // In a sequence book each value is an offset from the one before it in the same vector.
          if (sequence) last = v;
          // Beyond 32 bits the divisor exceeds any entry number and the digits stay 0, so it stops
          // growing before it can overflow.
          if (lookup == 1 && divisor <= UINT32_MAX) divisor *= values;
        }
      }
      book.hasVectors = true;
    }
    if (b.Eop()) return bad;
  }
  const int bookCount = int(s->books.size());

  // Time-domain transforms: placeholders, all zero.
  for (uint32_t i = 0, count = b.Read(6) + 1; i < count; ++i)
    if (b.Read(16) != 0) return bad;

  // Floors.
  s->floors.resize(b.Read(6) + 1);
  for (Floor1& f : s->floors) {
    const uint32_t type = b.Read(16);
    if (type == 0) return Result::Unsupported;
    if (type != 1) return bad;
    f.partitionClass.resize(b.Read(5));
    int maxClass = -1;
    // `maxClass` stays -1 when there are no partitions, and then no class is read.
    for (int& c : f.partitionClass) maxClass = std::max(maxClass, c = int(b.Read(4)));
    for (int c = 0; c <= maxClass; ++c) {
      f.classDims[c] = int(b.Read(3)) + 1;
      f.classSubs[c] = int(b.Read(2));
      if (f.classSubs[c]) {
        f.classMaster[c] = int(b.Read(8));
        if (f.classMaster[c] >= bookCount) return bad;
      }
      for (int j = 0; j < (1 << f.classSubs[c]); ++j) {
        // Stored one higher than the book number, so that 0 can mean no book, which becomes -1.
        f.subBooks[c][j] = int(b.Read(8)) - 1;
        if (f.subBooks[c][j] >= bookCount) return bad;
      }
    }
    f.multiplier = int(b.Read(2)) + 1;
    const int rangeBits = int(b.Read(4));
    // The two end points are implied, not stored. The others have `rangeBits` bits and so lie
    // below the second one.
    f.x = {0, 1 << rangeBits};
    for (int c : f.partitionClass)
      for (int j = 0; j < f.classDims[c]; ++j) f.x.push_back(int(b.Read(rangeBits)));
    // DecodeSpectrum() keeps heights in arrays of 65 per channel, so a floor may not have more
    // points.
    if (b.Eop() || f.x.size() > 65) return bad;
    f.order.resize(f.x.size());
    for (size_t i = 0; i < f.x.size(); ++i) f.order[i] = int(i);
    std::sort(f.order.begin(), f.order.end(), [&](int a, int c) { return f.x[size_t(a)] < f.x[size_t(c)]; });
    // Two points at one x would make RenderPoint() divide by zero.
    for (size_t i = 1; i < f.order.size(); ++i)
      if (f.x[size_t(f.order[i])] == f.x[size_t(f.order[i - 1])]) return bad;
    f.low.assign(f.x.size(), 0);
    f.high.assign(f.x.size(), 1);
    // Finds the nearest neighbours among earlier points only, because heights are predicted in
    // stream order. For x = 0, 128, 64, 32 the last point lies between numbers 0 and 2.
    for (size_t i = 2; i < f.x.size(); ++i) {
      for (size_t j = 0; j < i; ++j) {
        if (f.x[j] < f.x[i] && f.x[j] > f.x[size_t(f.low[i])]) f.low[i] = int(j);
        if (f.x[j] > f.x[i] && f.x[j] < f.x[size_t(f.high[i])]) f.high[i] = int(j);
      }
    }
  }

  // Residues.
  s->residues.resize(b.Read(6) + 1);
  for (Residue& r : s->residues) {
    r.type = int(b.Read(16));
    if (r.type > 2) return bad;
    r.begin = b.Read(24);
    r.end = b.Read(24);
    r.partitionSize = b.Read(24) + 1;
    r.classifications = int(b.Read(6)) + 1;
    r.classbook = int(b.Read(8));
    // The classbook's dimension is the number of partitions one code word covers; with 0 the
    // partition loop would not advance.
    if (r.classbook >= bookCount || s->books[size_t(r.classbook)].dimensions == 0) return bad;
    std::vector<uint32_t> cascade(size_t(r.classifications));
    for (uint32_t& c : cascade) {
      const uint32_t low = b.Read(3);
      // Forms a mask of the passes in which this class has a book. Low bits 5 with high bits 1
      // make 13: passes 0, 2 and 3.
      c = b.Read(1) ? (b.Read(5) << 3) | low : low;
    }
    r.books.resize(size_t(r.classifications));
    for (size_t i = 0; i < cascade.size(); ++i) {
      for (int j = 0; j < 8; ++j) {
        r.books[i][size_t(j)] = -1;
        if (cascade[i] & (1u << j)) {
          const int book = int(b.Read(8));
          // A residue book must have vectors to add. That also means its dimension is not zero,
          // which the decoding divides by.
          if (book >= bookCount || !s->books[size_t(book)].hasVectors) return bad;
          r.books[i][size_t(j)] = book;
        }
      }
    }
    if (b.Eop()) return bad;
  }

  // Mappings.
  s->mappings.resize(b.Read(6) + 1);
  for (Mapping& m : s->mappings) {
    if (b.Read(16) != 0) return bad;
    const int submaps = b.Read(1) ? int(b.Read(4)) + 1 : 1;
    if (b.Read(1)) {
      m.coupling.resize(b.Read(8) + 1);
      // Mono gives fields of no width, so both channels read as 0 and the test below refuses the
      // coupling.
      const int bits = ILog(channels_ - 1u);
      for (auto& [magnitude, angle] : m.coupling) {
        magnitude = int(b.Read(bits));
        angle = int(b.Read(bits));
        if (magnitude == angle || magnitude >= channels_ || angle >= channels_) return bad;
      }
    }
    if (b.Read(2) != 0) return bad;
    m.mux.assign(channels_, 0);
    // With a single submap nothing is stored and the zeros already in `mux` hold.
    if (submaps > 1)
      for (int& mux : m.mux)
        if ((mux = int(b.Read(4))) >= submaps) return bad;
    m.floor.resize(size_t(submaps));
    m.residue.resize(size_t(submaps));
    for (int i = 0; i < submaps; ++i) {
      b.Read(8);
      m.floor[size_t(i)] = int(b.Read(8));
      m.residue[size_t(i)] = int(b.Read(8));
      if (m.floor[size_t(i)] >= int(s->floors.size()) || m.residue[size_t(i)] >= int(s->residues.size())) return bad;
    }
    if (b.Eop()) return bad;
  }

  // Modes.
  s->modes.resize(b.Read(6) + 1);
  for (Mode& mode : s->modes) {
    mode.longBlock = b.Read(1);
    if (b.Read(16) != 0 || b.Read(16) != 0) return bad;
    mode.mapping = int(b.Read(8));
    if (mode.mapping >= int(s->mappings.size())) return bad;
  }
  if (!b.Read(1) || b.Eop()) return bad;
  // A single mode needs no bits: packets then leave the number out and it reads as 0.
  s->modeBits = ILog(uint32_t(s->modes.size()) - 1);

  setup_ = std::move(s);
  for (int i = 0; i < 2; ++i) imdct_[i] = std::make_unique<VorbisImdct>(blockSizes_[i]);
  window_[0][0][0] = MakeWindow(blockSizes_[0], blockSizes_[0], blockSizes_[0]);
  // The slope on each side of a long block has to match the neighbour it overlaps, so there is a
  // window for each pair of neighbour sizes. A short block uses the same one everywhere.
  for (int prev = 0; prev < 2; ++prev)
    for (int next = 0; next < 2; ++next)
      window_[1][prev][next] = MakeWindow(blockSizes_[1], blockSizes_[prev], blockSizes_[next]);
  spectrum_.assign(channels_, std::vector<float>(blockSizes_[1] / 2));
  current_.assign(channels_, std::vector<float>(blockSizes_[1]));
  previous_.assign(channels_, std::vector<float>(blockSizes_[1]));
  floor_.resize(blockSizes_[1] / 2);
  floorY_.assign(size_t(channels_) * 65, 0);
  floorUsed_.assign(channels_, 0);
  noResidue_.assign(channels_, 0);
  // The stream starts afresh: the next audio packet has no block to overlap with.
  havePrevious_ = false;
  return Result::Ok;
}

// Floors, residues, coupling and the floor curves into spectrum_; false when
// the packet's data is broken (the spectrum is then silence).
bool VorbisDecoder::DecodeSpectrum(const uint8_t* p, size_t n, int modeIndex, size_t blockSize) {
  Setup& s = *setup_;
  const Mode& mode = s.modes[size_t(modeIndex)];
  const Mapping& map = s.mappings[size_t(mode.mapping)];
  const size_t half = blockSize / 2;
  Bits b(p, n);
  // Steps over the packet type, the mode number and a long block's two window flags, which
  // DecodePacket() has already read with a reader of its own.
  b.Read(1 + s.modeBits + (mode.longBlock ? 2 : 0));
  for (auto& v : spectrum_) std::fill(v.begin(), v.begin() + long(half), 0.0f);

  // Floor points, per channel.
  for (size_t ch = 0; ch < channels_; ++ch) {
    const Floor1& f = s.floors[size_t(map.floor[size_t(map.mux[ch])])];
    int* y = &floorY_[ch * 65];
    floorUsed_[ch] = 0;
    // A zero bit means that this channel has no floor in this packet; its residue may still be
    // needed for a coupled channel.
    if (!b.Read(1)) continue;
    // A larger multiplier goes with a coarser range, so that height times multiplier stays below
    // 256, the size of the amplitude table: 85 * 3 is 255, 63 * 4 is 252.
    static const int kRanges[4] = {256, 128, 86, 64};
    const int range = kRanges[f.multiplier - 1];
    const int rangeBits = ILog(uint32_t(range - 1));
    y[0] = int(b.Read(rangeBits));
    y[1] = int(b.Read(rangeBits));
    size_t at = 2;
    bool ok = true;
    for (int cls : f.partitionClass) {
      const int dims = f.classDims[cls], subBits = f.classSubs[cls];
      int value = 0;
      if (subBits) {
        value = s.books[size_t(f.classMaster[cls])].Decode(b);
        if (value < 0) ok = false;
      }
      for (int j = 0; j < dims && ok; ++j) {
        // The class value holds a sub-book choice for each dimension, lowest bits first. With two
        // bits each, 9 picks sub-book 1 and then 2.
        const int book = f.subBooks[cls][value & ((1 << subBits) - 1)];
        value >>= subBits;
        y[at] = 0;
        if (book >= 0 && (y[at] = s.books[size_t(book)].Decode(b)) < 0) ok = false;
        ++at;
      }
      if (!ok) break;
    }
    if (!ok || b.Eop()) continue;  // the packet ended inside the floor: the channel is silent
    // Each point is predicted from its neighbours; the coded value moves it.
    std::array<int, 65> final{};
    std::array<bool, 65> used{};
    final[0] = y[0];
    final[1] = y[1];
    used[0] = used[1] = true;
    for (size_t i = 2; i < f.x.size(); ++i) {
      const int lo = f.low[i], hi = f.high[i];
      const int predicted = RenderPoint(f.x[size_t(lo)], final[size_t(lo)], f.x[size_t(hi)], final[size_t(hi)], f.x[i]);
      const int value = y[i], highRoom = range - predicted, lowRoom = predicted;
      // Small values alternate around the prediction, odd ones down and even ones up, until the
      // nearer limit is used up; larger ones count on in the roomier direction. With range 256 and
      // prediction 10, `room` is 20: 5 gives 7, 4 gives 12 and 30 gives 30.
      const int room = std::min(highRoom, lowRoom) * 2;
      if (value) {
        // A moved point needs both neighbours as ends for its segments, even if their own coded
        // value was 0.
        used[size_t(lo)] = used[size_t(hi)] = used[i] = true;
        if (value >= room)
          final[i] = highRoom > lowRoom ? value - lowRoom + predicted : predicted - value + highRoom - 1;
        else
          final[i] = (value & 1) ? predicted - (value + 1) / 2 : predicted + value / 2;
      } else {
        used[i] = false;
        // An unmoved point is not drawn, but its predicted height still serves the points after
        // it.
        final[i] = predicted;
      }
      final[i] = std::clamp(final[i], 0, range - 1);
    }
    // From here on -1 marks a point that the curve passes over.
    for (size_t i = 0; i < f.x.size(); ++i) y[i] = used[i] ? final[i] : -1;
    floorUsed_[ch] = 1;
  }

  // Coupled channels carry residue when either has a floor.
  for (size_t ch = 0; ch < channels_; ++ch) noResidue_[ch] = !floorUsed_[ch];
  for (const auto& [magnitude, angle] : map.coupling) {
    if (!noResidue_[size_t(magnitude)] || !noResidue_[size_t(angle)])
      noResidue_[size_t(magnitude)] = noResidue_[size_t(angle)] = 0;
  }

  // Residues, per submap.
  std::vector<float> interleaved;
  std::vector<int> classes;
  for (size_t sub = 0; sub < map.residue.size(); ++sub) {
    const Residue& r = s.residues[size_t(map.residue[sub])];
    std::vector<float*> vectors;
    std::vector<uint8_t> skip;
    for (size_t ch = 0; ch < channels_; ++ch) {
      if (size_t(map.mux[ch]) != sub) continue;
      vectors.push_back(spectrum_[ch].data());
      skip.push_back(noResidue_[ch]);
    }
    size_t size = half;
    if (r.type == 2) {
      // Type 2 codes all channels of the submap as one vector, so it is left out only when none of
      // them needs it. A submap without channels ends here too, before its count is used as a
      // divisor.
      if (std::all_of(skip.begin(), skip.end(), [](uint8_t k) { return k != 0; })) continue;
      size = half * vectors.size();
      interleaved.assign(size, 0.0f);
    }
    const size_t count = r.type == 2 ? 1 : vectors.size();
    const size_t begin = std::min<size_t>(r.begin, size), end = std::min<size_t>(r.end, size);
    if (end <= begin) continue;
    const size_t psize = r.partitionSize;
    // A remainder too short for a whole partition is not coded.
    const size_t parts = (end - begin) / psize;
    if (parts == 0) continue;
    const Codebook& classbook = s.books[size_t(r.classbook)];
    const size_t perWord = classbook.dimensions;
    // A class word can cover more partitions than are left, so each channel's row has `perWord`
    // spare places for the excess.
    classes.assign(count * (parts + perWord), 0);
    // Running out of bits here is not an error: what has been added to the spectrum so far is
    // kept.
    bool stop = false;
    // Classes are read during the first pass, in step with the partitions they cover. Later passes
    // reuse them and add finer detail to the same values.
    for (int pass = 0; pass < 8 && !stop; ++pass) {
      for (size_t part = 0; part < parts && !stop;) {
        if (pass == 0) {
          for (size_t j = 0; j < count && !stop; ++j) {
            if (r.type != 2 && skip[j]) continue;
            int32_t word = classbook.Decode(b);
            if (word < 0) {
              stop = true;
              break;
            }
            // One word packs the classes as digits, the last partition lowest. With 4
            // classifications and 2 partitions per word, 11 gives classes 2 and 3.
            for (size_t i = perWord; i-- > 0;) {
              classes[j * (parts + perWord) + part + i] = word % r.classifications;
              word /= r.classifications;
            }
          }
        }
        for (size_t i = 0; i < perWord && part < parts && !stop; ++i, ++part) {
          for (size_t j = 0; j < count && !stop; ++j) {
            if (r.type != 2 && skip[j]) continue;
            const int book = r.books[size_t(classes[j * (parts + perWord) + part])][size_t(pass)];
            if (book < 0) continue;
            const Codebook& cb = s.books[size_t(book)];
            float* v = (r.type == 2 ? interleaved.data() : vectors[j]) + begin + part * psize;
            const size_t dims = cb.dimensions;
            if (r.type == 0) {
              // Type 0 spreads each vector over the partition: with 8 values and 2 dimensions,
              // vector k fills places k and k + 4.
              const size_t step = psize / dims;
              for (size_t k = 0; k < step; ++k) {
                const int32_t e = cb.Decode(b);
                if (e < 0) {
                  stop = true;
                  break;
                }
                const float* vec = &cb.vectors[size_t(e) * dims];
                for (size_t d = 0; d < dims; ++d) v[k + d * step] += vec[d];
              }
            } else {
              for (size_t k = 0; k < psize;) {
                const int32_t e = cb.Decode(b);
                if (e < 0) {
                  stop = true;
                  break;
                }
                const float* vec = &cb.vectors[size_t(e) * dims];
                // Types 1 and 2 lay vectors end to end; the test on k cuts the last one if it
                // would leave the partition.
                for (size_t d = 0; d < dims && k < psize; ++d) v[k++] += vec[d];
              }
            }
          }
        }
      }
    }
    if (r.type == 2) {
      const size_t ch = vectors.size();
      // Deals the values back out to the channels: with two of them, value 5 goes to channel 1,
      // place 2.
      for (size_t k = 0; k < size; ++k) vectors[k % ch][k / ch] = interleaved[k];
    }
  }

  // Square polar coupling, undone in reverse order.
  for (size_t step = map.coupling.size(); step-- > 0;) {
    float* mag = spectrum_[size_t(map.coupling[step].first)].data();
    float* ang = spectrum_[size_t(map.coupling[step].second)].data();
    for (size_t i = 0; i < half; ++i) {
      const float m = mag[i], a = ang[i];
      // The larger value is stored as it was, the angle being the difference, and the signs tell
      // which channel held it. 5 and 2 give 5 and 3; 5 and -2 give 3 and 5; -5 and 2 give -5 and
      // -3.
      if (m > 0) {
        if (a > 0) {
          ang[i] = m - a;
        } else {
          ang[i] = m;
          mag[i] = m + a;
        }
      } else {
        if (a > 0) {
          ang[i] = m + a;
        } else {
          ang[i] = m;
          mag[i] = m - a;
        }
      }
    }
  }

  // Floor curves times residue.
  for (size_t ch = 0; ch < channels_; ++ch) {
    float* v = spectrum_[ch].data();
    // Residue may have been decoded here for the sake of a coupled channel; without a floor the
    // channel itself is silent.
    if (!floorUsed_[ch]) {
      std::fill(v, v + half, 0.0f);
      continue;
    }
    const Floor1& f = s.floors[size_t(map.floor[size_t(map.mux[ch])])];
    const int* y = &floorY_[ch * 65];
    int lx = 0, ly = y[0] * f.multiplier, hx = 0, hy = 0;
    // Joins the used points by ascending x. The first in order is x = 0, whose height already
    // starts the line.
    for (size_t i = 1; i < f.order.size(); ++i) {
      const size_t k = size_t(f.order[i]);
      if (y[k] < 0) continue;
      hy = y[k] * f.multiplier;
      hx = f.x[k];
      RenderLine(lx, ly, hx, hy, floor_.data(), int(half));
      lx = hx;
      ly = hy;
    }
    // Beyond the last point the curve stays level, so the whole half block has a factor.
    for (int x = std::max(hx, 0); x < int(half); ++x) floor_[size_t(x)] = InverseDb(hy);
    for (size_t i = 0; i < half; ++i) v[i] *= floor_[i];
  }
  return true;
}

// Decodes one packet, appends the samples it completes and returns their count in frames. 0 is
// also the answer for a packet that gives no sound, such as the first one or one that is not
// audio.
size_t VorbisDecoder::DecodePacket(const uint8_t* p, size_t n, std::vector<int16_t>& out) {
  if (!setup_) return 0;
  if (n == 0) return 0;  // an empty packet holds no audio
  Setup& s = *setup_;
  Bits b(p, n);
  if (b.Read(1) != 0) return 0;  // not audio: ignored
  const uint32_t modeIndex = b.Read(s.modeBits);
  if (b.Eop() || modeIndex >= s.modes.size()) {
    // A block is lost here, so the next one must not be overlapped with the block before the gap.
    havePrevious_ = false;
    return 0;
  }
  const Mode& mode = s.modes[modeIndex];
  const size_t size = blockSizes_[mode.longBlock ? 1 : 0];
  int prevLong = 0, nextLong = 0;
  // Only long blocks carry flags for their neighbours' sizes; reading them for a short block would
  // take bits of its floor data.
  if (mode.longBlock) {
    prevLong = int(b.Read(1));
    nextLong = int(b.Read(1));
  }
  DecodeSpectrum(p, n, int(modeIndex), size);

  const std::vector<float>& window = mode.longBlock ? window_[1][prevLong][nextLong] : window_[0][0][0];
  VorbisImdct& imdct = *imdct_[mode.longBlock ? 1 : 0];
  for (size_t ch = 0; ch < channels_; ++ch) {
    float* samples = current_[ch].data();
    imdct.Run(spectrum_[ch].data(), samples);
    for (size_t i = 0; i < size; ++i) samples[i] *= window[i];
  }

  size_t frames = 0;
  if (havePrevious_) {
    // From the previous block's centre to this one's: their slopes overlap there.
    const size_t prev = previousSize_;
    // A long block of 2048 followed by a short one of 256 completes 512 + 64 = 576 frames; two
    // long ones complete 1024.
    frames = prev / 4 + size / 4;
    const size_t at = out.size();
    out.resize(at + frames * channels_);
    for (size_t ch = 0; ch < channels_; ++ch) {
      const float* a = previous_[ch].data();
      const float* c = current_[ch].data();
      for (size_t t = 0; t < frames; ++t) {
        const size_t pi = prev / 2 + t;
        // The blocks are laid so that three quarters of the previous one meets one quarter of this
        // one. From 2048 to 256, `ci` starts at -448: that many frames come from the previous
        // block alone.
        const long ci = long(size / 4) - long(prev / 4) + long(t);
        float v = pi < prev ? a[pi] : 0.0f;
        if (ci >= 0) v += c[size_t(ci)];
        // Rounded by hand: the C library's rounding calls cost more than the
        // rest of the decoding on some systems (mingw's nearbyint). A hostile
        // file's codebook can make infinities and NaN: the limits and silence.
        const float s = v * 32768.0f;
        // The limits are tested before the cast, since converting a float that an integer cannot
        // hold is undefined. NaN fails every comparison and reaches the final 0.
        out[at + t * channels_ + ch] = int16_t(s >= 32767.0f    ? 32767
                                               : s <= -32768.0f ? -32768
                                               : s < 0          ? int32_t(s - 0.5f)
                                               : s >= 0         ? int32_t(s + 0.5f)
                                                                : 0);
      }
    }
  }
  // This block's second half waits for the next packet, and the old buffers are reused without
  // copying. They have room for a long block whatever was decoded, so the actual size is kept
  // beside them.
  std::swap(previous_, current_);
  previousSize_ = size;
  havePrevious_ = true;
  return frames;
}
