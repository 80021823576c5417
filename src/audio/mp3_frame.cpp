/*
 * Recognises MPEG layer III frames in a byte buffer and reads what their headers and an encoder's
 * summary frame say. ParseMp3Header judges four bytes alone; as such bytes also turn up by chance
 * in other data, ConfirmedFrameAt looks at what follows the frame too, and the searches build on
 * it. Nothing here keeps state. Offsets count from the start of the buffer passed in, so a caller
 * that scans a window of a file must add the window's own position.
 */
#include "audio/mp3_frame.h"

#include <cstring>

namespace {

constexpr uint16_t kBitrateV1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr uint16_t kBitrateV2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
constexpr uint32_t kRateV1[3] = {44100, 48000, 32000};

// Bitrate is left out because it may change from frame to frame within one stream. The rate also
// tells MPEG-2 from MPEG-2.5, which share no rates.
bool SameStream(const Mp3Frame& a, const Mp3Frame& b) {
  return a.rate == b.rate && a.mpeg1 == b.mpeg1 && a.channels == b.channels;
}

}  // namespace

bool ParseMp3Header(const uint8_t* p, Mp3Frame& frame) {
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
  const int version = (p[1] >> 3) & 3;  // 0: MPEG-2.5, 1: reserved, 2: MPEG-2, 3: MPEG-1
  const int layer = (p[1] >> 1) & 3;    // 1: layer III
  const int bitrateIndex = p[2] >> 4;
  const int rateIndex = (p[2] >> 2) & 3;
  const int padding = (p[2] >> 1) & 1;
  if (version == 1 || layer != 1 || rateIndex == 3) return false;
  const bool mpeg1 = version == 3;
  const uint32_t kbps = mpeg1 ? kBitrateV1[bitrateIndex] : kBitrateV2[bitrateIndex];
  if (kbps == 0) return false;  // free format or a forbidden index
  uint32_t rate = kRateV1[rateIndex];
  // The table holds MPEG-1 rates; MPEG-2 runs at half and MPEG-2.5 at a quarter, so 44100 becomes
  // 22050 or 11025.
  if (version == 2) rate /= 2;
  if (version == 0) rate /= 4;
  frame.mpeg1 = mpeg1;
  frame.crc = (p[1] & 1) == 0;
  frame.rate = rate;
  // Mode 3 is mono; the other three, joint stereo and dual channel among them, carry two channels.
  frame.channels = (p[3] >> 6) == 3 ? 1 : 2;
  frame.bitrate = kbps * 1000;
  frame.samplesPerFrame = mpeg1 ? 1152 : 576;
  // The division must round down: 128 kbit/s at 44100 Hz gives 144 * 128000 / 44100 = 417 bytes,
  // or 418 with padding.
  frame.frameBytes = (mpeg1 ? 144 : 72) * frame.bitrate / rate + padding;
  return true;
}

size_t Id3v2Size(const uint8_t* bytes, size_t size) {
  size_t pos = 0;
  while (size - pos >= 10 && std::memcmp(bytes + pos, "ID3", 3) == 0) {
    const uint8_t* h = bytes + pos;
    // Size bytes carry seven bits each, so a set top bit means this is no tag.
    if (h[3] == 0xFF || h[4] == 0xFF || ((h[6] | h[7] | h[8] | h[9]) & 0x80)) break;
    // Size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, and the ten header bytes, which the size
    // leaves out, make 267.
    size_t tag = 10 + (size_t(h[6]) << 21 | size_t(h[7]) << 14 | size_t(h[8]) << 7 | h[9]);
    if (h[5] & 0x10) tag += 10;  // footer
    // A tag claiming more than the buffer holds covers all of it, leaving a search nothing to look
    // at.
    if (tag > size - pos) return size;
    pos += tag;
  }
  return pos;
}

namespace {

// Where a Xing/Info header would start inside `frame`: after the side information.
size_t XingOffset(const Mp3Frame& frame) {
  // For MPEG-1 stereo without a check word the header starts at 4 + 32 = 36.
  const size_t sideInfo = frame.mpeg1 ? (frame.channels == 1 ? 17 : 32) : (frame.channels == 1 ? 9 : 17);
  return 4 + (frame.crc ? 2 : 0) + sideInfo;
}

bool IsXingFrame(const uint8_t* bytes, size_t size, const Mp3Frame& frame) {
  // The offset is compared first so that the subtraction cannot wrap below zero.
  if (frame.offset > size || size - frame.offset < frame.frameBytes) return false;
  const uint8_t* f = bytes + frame.offset;
  const size_t xing = XingOffset(frame);
  return xing + 4 <= frame.frameBytes && (std::memcmp(f + xing, "Xing", 4) == 0 || std::memcmp(f + xing, "Info", 4) == 0);
}

uint32_t Big32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

}  // namespace

bool IsSummaryFrame(const uint8_t* bytes, size_t size, const Mp3Frame& frame) {
  if (IsXingFrame(bytes, size, frame)) return true;
  if (frame.offset > size || size - frame.offset < frame.frameBytes) return false;
  // Unlike Xing, VBRI sits at a fixed 36 bytes into the frame, whatever the version or channel
  // count.
  return 36 + 4 <= frame.frameBytes && std::memcmp(bytes + frame.offset + 36, "VBRI", 4) == 0;
}

bool ParseMp3Summary(const uint8_t* bytes, size_t size, const Mp3Frame& frame, Mp3Summary& summary) {
  summary = Mp3Summary{};
  if (!IsXingFrame(bytes, size, frame)) return false;
  const uint8_t* f = bytes + frame.offset;
  const size_t end = frame.frameBytes;
  size_t at = XingOffset(frame) + 4;
  // From here on a header cut short still counts as a summary; fields not reached keep their
  // zeros.
  if (at + 4 > end) return true;
  const uint32_t flags = Big32(f + at);
  at += 4;
  if (flags & 1) {  // frame count
    if (at + 4 > end) return true;
    summary.frames = Big32(f + at);
    at += 4;
  }
  // These fields are present only when flagged and are stepped over unread, so `at` may pass the
  // frame's end; the check before the tag catches that.
  if (flags & 2) at += 4;    // byte count
  if (flags & 4) at += 100;  // seek table
  if (flags & 8) at += 4;    // quality
  // The LAME tag (also written by libavformat and libavcodec): a nine-byte
  // encoder name, then at 21 the delay and the padding, 12 bits each.
  if (at + 24 > end) return true;
  const uint8_t* tag = f + at;
  if (std::memcmp(tag, "LAME", 4) != 0 && std::memcmp(tag, "Lavf", 4) != 0 && std::memcmp(tag, "Lavc", 4) != 0)
    return true;
  summary.gapless = true;
  // The two values share the middle byte: 0x24 0x01 0x23 gives a delay of 0x240 = 576 and a
  // padding of 0x123 = 291.
  summary.encoderDelay = uint32_t(tag[21]) << 4 | tag[22] >> 4;
  summary.padding = uint32_t(tag[22] & 0x0F) << 8 | tag[23];
  return true;
}

namespace {

// The frame at `pos` is valid and followed by a frame of the same stream, the
// file's end or an ID3v1 tag.
bool ConfirmedFrameAt(const uint8_t* bytes, size_t size, size_t pos, Mp3Frame& f) {
  // The size is tested first because size - 4 would wrap on a shorter buffer. A frame running past
  // the buffer fails each test below, so a confirmed one lies whole inside it.
  if (size < 4 || pos > size - 4 || !ParseMp3Header(bytes + pos, f)) return false;
  f.offset = pos;
  const size_t next = pos + f.frameBytes;
  if (next == size) return true;
  if (next <= size - 3 && std::memcmp(bytes + next, "TAG", 3) == 0) return true;
  Mp3Frame g;
  return next <= size - 4 && ParseMp3Header(bytes + next, g) && SameStream(f, g);
}

}  // namespace

bool FirstMp3FrameIn(const uint8_t* bytes, size_t size, size_t from, size_t until, Mp3Frame& frame,
                     Mp3Frame& summary) {
  summary = Mp3Frame{};
  for (size_t pos = from; size >= 4 && pos <= size - 4 && pos < until; ++pos) {
    Mp3Frame f;
    if (!ConfirmedFrameAt(bytes, size, pos, f)) continue;
    frame = f;
    const size_t next = pos + f.frameBytes;
    Mp3Frame g;
    // The summary is passed over only if a matching header follows directly; otherwise it is
    // returned as the first frame itself. The follower is judged by its header alone and may run
    // past the buffer.
    if (IsSummaryFrame(bytes, size, f) && next <= size - 4 && ParseMp3Header(bytes + next, g) && SameStream(f, g)) {
      g.offset = next;
      frame = g;
      summary = f;
    }
    return true;
  }
  return false;
}

bool FindFirstMp3Frame(const uint8_t* bytes, size_t size, Mp3Frame& frame, Mp3Frame& summary) {
  return FirstMp3FrameIn(bytes, size, Id3v2Size(bytes, size), size, frame, summary);
}

bool FindFirstMp3Frame(const uint8_t* bytes, size_t size, Mp3Frame& frame) {
  Mp3Frame summary;
  return FindFirstMp3Frame(bytes, size, frame, summary);
}

// `frame` is written only on success, so a caller's earlier value survives a failed try.
bool ConfirmedMp3FrameAt(const uint8_t* bytes, size_t size, size_t pos, const Mp3Frame& like, Mp3Frame& frame) {
  Mp3Frame f;
  if (!ConfirmedFrameAt(bytes, size, pos, f) || !SameStream(f, like)) return false;
  frame = f;
  return true;
}

bool NextConfirmedMp3Frame(const uint8_t* bytes, size_t size, size_t from, const Mp3Frame& like, Mp3Frame& frame,
                           size_t until) {
  // Moves one byte at a time, since after damage a frame may start anywhere.
  for (size_t pos = from; size >= 4 && pos <= size - 4 && pos < until; ++pos)
    if (ConfirmedMp3FrameAt(bytes, size, pos, like, frame)) return true;
  return false;
}

// Weaker than ConfirmedMp3FrameAt: what follows the frame is not looked at, so the last good frame
// before damage still passes. Mp3Walk::Next therefore also checks that no confirmed frame starts
// inside it.
bool IsMp3FrameOf(const uint8_t* bytes, size_t size, size_t pos, const Mp3Frame& like, Mp3Frame& frame) {
  Mp3Frame f;
  if (size < 4 || pos > size - 4 || !ParseMp3Header(bytes + pos, f) || !SameStream(f, like) ||
      f.frameBytes > size - pos)
    return false;
  f.offset = pos;
  frame = f;
  return true;
}
