#include "audio/mp3_stream.h"

#include <algorithm>
#include <cstring>

namespace {

// The longest frame of any rate and bitrate (MPEG-1 at 320 kbit/s and 32 kHz,
// padded). A check at a position reads at most one frame and the next header
// past it; the window always holds that much past the position it checks,
// unless the file ends sooner, so a piece of the file is never mistaken for its end.
constexpr size_t kMaxFrameBytes = 1441;
constexpr size_t kAhead = 2 * kMaxFrameBytes + 16;
constexpr size_t kReadBytes = 64 * 1024;

// A frame that decodes to silence in any decoder: the header of a neighbour
// without its check word, and side information of zeros (no reservoir, no
// coded values).
void AppendSilentFrame(const uint8_t* header, uint32_t frameBytes, std::vector<uint8_t>& out) {
  const size_t at = out.size();
  out.resize(at + frameBytes, 0);
  std::copy(header, header + 4, out.begin() + at);
  out[at + 1] |= 1;
}

}  // namespace

bool Mp3Walk::Cover(uint64_t pos, size_t need) {
  const uint64_t want = std::min<uint64_t>(pos + need, end_);
  if (pos >= base_ && base_ + window_.size() >= want) return true;
  base_ = pos;
  window_.clear();
  if (pos >= end_) return false;
  const size_t n = size_t(std::min<uint64_t>(std::max(need, kReadBytes), end_ - pos));
  window_.resize(n);
  const size_t got = reader_->Read(pos, window_.data(), n);
  if (got < n) {
    // The file failed or shrank under us: it ends here.
    window_.resize(got);
    failed = true;
    end_ = pos + got;
  }
  return true;
}

bool Mp3Walk::Search(uint64_t from, uint64_t& found) {
  if (searched_ && searchFrom_ <= from && (!searchFound_ || from <= searchAt_)) {
    found = searchAt_;
    return searchFound_;
  }
  searched_ = true;
  searchFrom_ = from;
  searchFound_ = false;
  for (uint64_t p = from; p + 4 <= End();) {
    Cover(p, 2 * kAhead);  // past the margin, so that every round tries some positions
    const bool atEnd = WindowAtEnd();
    const size_t until = atEnd ? Size() : Size() - kAhead;
    Mp3Frame f;
    if (NextConfirmedMp3Frame(window_.data(), Size(), Rel(p), info.first, f, until)) {
      searchFound_ = true;
      searchAt_ = base_ + f.offset;
      break;
    }
    if (atEnd) break;
    p = base_ + until;
  }
  found = searchAt_;
  return searchFound_;
}

bool Mp3Walk::Begin(const ByteReader& reader) {
  *this = Mp3Walk{};
  reader_ = &reader;
  end_ = reader.size;
  // ID3v2 tags, one after another; one that claims more than the file holds hides everything.
  uint64_t pos = 0;
  while (End() - pos >= 10 && Cover(pos, 10) && Size() - Rel(pos) >= 10) {
    const uint8_t* h = At(pos);
    if (std::memcmp(h, "ID3", 3) != 0) break;
    if (h[3] == 0xFF || h[4] == 0xFF || ((h[6] | h[7] | h[8] | h[9]) & 0x80)) break;
    uint64_t tag = 10 + (uint64_t(h[6]) << 21 | uint64_t(h[7]) << 14 | uint64_t(h[8]) << 7 | h[9]);
    if (h[5] & 0x10) tag += 10;  // footer
    if (tag > End() - pos) return false;
    pos += tag;
  }
  Mp3Frame first, summaryFrame;
  for (;;) {
    if (!Cover(pos, 2 * kAhead)) return false;
    const bool atEnd = WindowAtEnd();
    const size_t until = atEnd ? Size() : Size() - kAhead;
    if (FirstMp3FrameIn(window_.data(), Size(), Rel(pos), until, first, summaryFrame)) break;
    if (atEnd) return false;
    pos = base_ + until;
  }
  Mp3Summary summary;
  const bool hasSummary = summaryFrame.frameBytes && ParseMp3Summary(window_.data(), Size(), summaryFrame, summary);
  if (hasSummary) summaryFrames = summary.frames;
  if (hasSummary && summary.gapless) {
    info.gapless = true;
    info.encoderDelay = summary.encoderDelay;
    info.padding = summary.padding;
  }
  pos_ = base_ + first.offset;
  firstOffset = pos_;
  std::copy_n(At(pos_), 4, lastHeader_);
  last_ = first;
  last_.offset = pos_;
  info.first = first;
  info.first.offset = 0;
  maxFrames_ = uint32_t(kMaxDecodedFrames / first.samplesPerFrame);
  return true;
}

bool Mp3Walk::Next(std::vector<uint8_t>& out) {
  auto take = [&](const uint8_t* bytes, const Mp3Frame& f) {
    out.insert(out.end(), bytes, bytes + f.frameBytes);
    std::copy_n(bytes, 4, lastHeader_);
    last_ = f;
    ++info.frames;
    pos_ = f.offset + f.frameBytes;
  };
  while (!ended_ && reader_ && info.frames < maxFrames_) {
    if (silentLeft_ > 0) {
      AppendSilentFrame(lastHeader_, last_.frameBytes, out);
      --silentLeft_;
      ++info.frames;
      ++info.damaged;
      return true;
    }
    if (pos_ + 4 > End() || !Cover(pos_, kAhead) || Size() - Rel(pos_) < 4) break;
    Mp3Frame f;
    if (ConfirmedMp3FrameAt(window_.data(), Size(), Rel(pos_), info.first, f)) {
      f.offset += base_;
      take(At(f.offset), f);
      return true;
    }
    // A good frame before damage, or the file's last frame before a trailing
    // tag: its own header holds, and no frame of the stream starts inside it.
    const bool isFrame = IsMp3FrameOf(window_.data(), Size(), Rel(pos_), info.first, f);
    if (isFrame) {
      f.offset += base_;
      candidate_.assign(At(pos_), At(pos_) + f.frameBytes);
    }
    uint64_t next = 0;
    const bool found = Search(pos_ + 1, next);
    if (isFrame && (!found || next >= pos_ + f.frameBytes)) {
      take(candidate_.data(), f);
      return true;
    }
    if (!found) break;
    // Damage up to the next frame: as many frames as the gap would hold,
    // measured by the last good frame.
    silentLeft_ = uint32_t((next - pos_ + last_.frameBytes / 2) / last_.frameBytes);
    pos_ = next;
  }
  ended_ = true;
  return false;
}

bool ScanMp3(const uint8_t* bytes, size_t size, Mp3Stream& stream) {
  stream = Mp3Stream{};
  const ByteReader reader{bytes, nullptr, size};
  Mp3Walk walk;
  if (!walk.Begin(reader)) return false;
  std::vector<uint8_t> out;
  out.reserve(size);
  while (walk.Next(out)) {
  }
  stream = walk.info;
  stream.bytes = std::move(out);
  return stream.frames > 0;
}

Mp3Trim::Mp3Trim(const Mp3Stream& info, int32_t decoderDelay, uint16_t channels)
    : start_(int64_t(info.encoderDelay) + decoderDelay),
      delayAndPadding_(int64_t(info.encoderDelay) + info.padding),
      samplesPerFrame_(info.first.samplesPerFrame),
      channels_(std::max<uint16_t>(channels, 1)) {}

void Mp3Trim::Release(int64_t until, bool fillSilence) {
  const int64_t heldFrames = int64_t(held_.size() / channels_);
  for (; emitted_ < until; ++emitted_) {
    const int64_t d = emitted_ + start_;  // the decoder's frame
    if (d >= heldBase_ && d < heldBase_ + heldFrames) {
      const auto from = held_.begin() + (d - heldBase_) * channels_;
      ready_.insert(ready_.end(), from, from + channels_);
    } else if (d < 0 || fillSilence) {
      ready_.insert(ready_.end(), channels_, 0);  // before the decoder's first frame, or held back by it
    } else {
      break;
    }
  }
  // Decoder frames before the next song frame are done with.
  const int64_t drop = std::clamp<int64_t>(emitted_ + start_ - heldBase_, 0, heldFrames);
  held_.erase(held_.begin(), held_.begin() + drop * channels_);
  heldBase_ += drop;
}

void Mp3Trim::Take(const int16_t* samples, size_t count, uint32_t walkedFrames) {
  held_.insert(held_.end(), samples, samples + count);
  const int64_t safe = std::clamp<int64_t>(int64_t(walkedFrames) * samplesPerFrame_ - delayAndPadding_, 0,
                                           int64_t(kMaxDecodedFrames));
  Release(safe, false);
}

void Mp3Trim::Finish(uint32_t totalFrames, bool failed) {
  int64_t length = std::clamp<int64_t>(int64_t(totalFrames) * samplesPerFrame_ - delayAndPadding_, 0,
                                       int64_t(kMaxDecodedFrames));
  if (failed) {
    const int64_t decoded = heldBase_ + int64_t(held_.size() / channels_) - start_;
    length = std::max(emitted_, std::min(length, decoded));
  }
  Release(length, true);
  finished_ = true;
  held_.clear();
}

void Mp3Trim::Drain(std::vector<int16_t>& out) {
  out.insert(out.end(), ready_.begin(), ready_.end());
  ready_.clear();
}

void TrimToSong(const Mp3Stream& stream, int32_t decoderDelay, Pcm& decoded, bool failed) {
  Mp3Trim trim(stream, decoderDelay, decoded.channels);
  trim.Take(decoded.samples.data(), decoded.samples.size(), stream.frames);
  trim.Finish(stream.frames, failed);
  decoded.samples.clear();
  trim.Drain(decoded.samples);
}
