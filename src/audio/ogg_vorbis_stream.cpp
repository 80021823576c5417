#include "audio/ogg_vorbis_stream.h"

#include <algorithm>

#include "audio/pcm.h"

namespace {
// A packet longer than this is damage: real ones are a few kilobytes.
constexpr size_t kMaxPacketBytes = 4u << 20;
}  // namespace

bool OggVorbisStream::ReadPage() {
  OggPage page;
  for (;;) {
    bool skipped = false;  // bytes that were no page: harmless unless a page of ours went with them
    if (!pages_.Next(page, skipped)) return false;
    if (page.serial == serial_) break;  // pages of other streams in the file are not ours
  }
  const bool broken = page.sequence != lastSequence_ + 1;
  lastSequence_ = page.sequence;
  if (broken) {
    ++damagedPages_;
    damage_ = true;
    partial_.clear();
    partialOk_ = false;
    decoder_.Reset();
  }
  bool dropping = false;
  if (page.Continued()) {
    dropping = !partialOk_ || partial_.empty();
  } else if (!partial_.empty()) {
    partial_.clear();  // a packet left unfinished: its end is lost
    damage_ = true;
    decoder_.Reset();
  }
  if (dropping) {
    damage_ = true;
    decoder_.Reset();
  }
  done_.clear();
  size_t at = 0;
  for (uint8_t length : page.lacing) {
    if (!dropping) {
      if (partial_.size() + length > kMaxPacketBytes) {
        partial_.clear();
        dropping = true;
        damage_ = true;
        decoder_.Reset();
      } else {
        partial_.insert(partial_.end(), page.body.begin() + long(at), page.body.begin() + long(at + length));
      }
    }
    at += length;
    if (length < 255) {
      if (!dropping) done_.push_back(std::move(partial_));
      partial_.clear();
      dropping = false;
    }
  }
  partialOk_ = !dropping;
  pageGranule_ = page.granule;
  pageLast_ = page.Last();
  return true;
}

SoundFailure OggVorbisStream::Begin(const ByteReader& reader) {
  reader_ = &reader;
  pages_.Begin(reader, 0);
  OggPage first;
  bool skipped = false;
  if (!pages_.Next(first, skipped) || skipped || !first.First()) return SoundFailure::Damaged;
  serial_ = first.serial;
  lastSequence_ = first.sequence;
  if (first.Continued() || first.lacing.empty()) return SoundFailure::Damaged;
  size_t idSize = 0, i = 0;
  for (; i < first.lacing.size(); ++i) {
    idSize += first.lacing[i];
    if (first.lacing[i] < 255) break;
  }
  if (i == first.lacing.size()) return SoundFailure::Damaged;
  switch (decoder_.ReadIdentification(first.body.data(), idSize)) {
    case VorbisDecoder::Result::Ok: break;
    case VorbisDecoder::Result::NotVorbis: return SoundFailure::UnknownFormat;  // Opus, FLAC, video...
    case VorbisDecoder::Result::Damaged: return SoundFailure::Damaged;
    case VorbisDecoder::Result::Unsupported: return SoundFailure::Unsupported;
  }
  // The comment and setup headers follow, on pages of their own.
  std::vector<std::vector<uint8_t>> headers;
  while (headers.size() < 2) {
    if (!ReadPage() || damage_) return SoundFailure::Damaged;
    for (auto& packet : done_) headers.push_back(std::move(packet));
    done_.clear();
  }
  if (decoder_.ReadComment(headers[0].data(), headers[0].size()) != VorbisDecoder::Result::Ok)
    return SoundFailure::Damaged;
  switch (decoder_.ReadSetup(headers[1].data(), headers[1].size())) {
    case VorbisDecoder::Result::Ok: break;
    case VorbisDecoder::Result::Unsupported: return SoundFailure::Unsupported;
    default: return SoundFailure::Damaged;
  }
  // Audio packets on the setup header's page belong to its granule position.
  for (size_t k = 2; k < headers.size(); ++k) done_.push_back(std::move(headers[k]));
  pagePending_ = !done_.empty();
  finalGranule_ = LastOggGranule(reader, serial_);
  return SoundFailure::None;
}

void OggVorbisStream::DecodePage(std::vector<int16_t>& out) {
  const uint16_t channels = Channels();
  page_.clear();
  for (const auto& packet : done_) decoder_.DecodePacket(packet.data(), packet.size(), page_);
  done_.clear();
  int64_t frames = int64_t(page_.size() / channels);
  int64_t skipFront = 0, silence = 0;
  const int64_t granule = pageGranule_;
  if (granule >= 0) {
    const bool last = pageLast_ || granule == finalGranule_;
    const int64_t before = granule - base_ - emitted_ - frames;  // frames the page should follow
    if (firstAudio_ && !damage_) {
      if (before < 0 && !last) {
        skipFront = std::min(-before, frames);  // the encoder's lead-in before the first sample
      } else if (before < 0) {
        frames = std::max<int64_t>(0, granule);  // one page only: its end is cut
      } else {
        base_ = before;  // a stream that begins past 0: its first sample is song time 0
      }
    } else if (before > 0 && damage_) {
      silence = before;
    } else if (before < 0 && last) {
      frames = std::max<int64_t>(0, frames + before);
    }
    firstAudio_ = false;
    damage_ = false;
  }
  // Lost pages cannot have held more than the song has left.
  if (finalGranule_ >= 0) silence = std::min(silence, finalGranule_ - base_ - emitted_ - frames);
  const int64_t room = int64_t(kMaxDecodedFrames) - emitted_;
  silence = std::clamp<int64_t>(silence, 0, std::max<int64_t>(room, 0));
  out.insert(out.end(), size_t(silence) * channels, int16_t(0));
  emitted_ += silence;
  const int64_t keep = std::clamp<int64_t>(frames - skipFront, 0, std::max<int64_t>(int64_t(kMaxDecodedFrames) - emitted_, 0));
  out.insert(out.end(), page_.begin() + long(skipFront * channels), page_.begin() + long((skipFront + keep) * channels));
  emitted_ += keep;
  if (pageLast_ || emitted_ >= int64_t(kMaxDecodedFrames)) ended_ = true;
}

bool OggVorbisStream::Next(std::vector<int16_t>& out) {
  if (ended_) return false;
  if (pagePending_) {
    pagePending_ = false;
    DecodePage(out);
    return !ended_;
  }
  if (!ReadPage()) {
    ended_ = true;
    failed_ = true;  // no last page: the file was cut short
    return false;
  }
  DecodePage(out);
  return !ended_;
}
