#include "audio/sound_file.h"

#include <algorithm>
#include <climits>
#include <new>

#include "audio/mp3_decoder.h"
#include "audio/mp3_decoder_delay.h"
#include "platform/platform.h"

namespace {

// Frames handed to the MP3 decoder at a time, at most: fewer when fewer
// samples are asked for, so that a song's start decodes no more than it needs.
constexpr uint32_t kFramesPerFeed = 8;
// The decoder must have given something within this many frames: a file it
// gives nothing for is not one it can decode.
constexpr uint32_t kFramesToFirstSound = 32;

}  // namespace

bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  std::FILE* f = Platform::OpenFile(path, "rb");  // the name is UTF-8: opened by its wide form
  if (!f) return false;
  bool ok = false;
  // A folder opens on some systems; its size or its first read then fails.
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size > 0 && uint64_t(size) <= kMaxSoundFileBytes && std::fseek(f, 0, SEEK_SET) == 0) {
      try {
        bytes.resize(size_t(size));
        ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
      } catch (const std::bad_alloc&) {
        ok = false;
      }
    }
  }
  std::fclose(f);
  if (!ok) bytes.clear();
  return ok;
}

bool DecodeMp3(const uint8_t* bytes, size_t size, const Mp3Frame& first, Pcm& out) {
  out.rate = first.rate;
  out.channels = first.channels;
  out.samples.clear();
  if (first.offset >= size) return false;
  Mp3Decoder* decoder = OpenMp3Decoder(first);
  if (!decoder) return false;
  FeedMp3Decoder(decoder, bytes + first.offset, size - first.offset, true, out.samples);
  CloseMp3Decoder(decoder);
  out.samples.resize(out.samples.size() - out.samples.size() % first.channels);
  return !out.samples.empty();
}

SoundStream::~SoundStream() { Close(); }

void SoundStream::Close() {
  ogg_.reset();
  CloseMp3Decoder(decoder_);
  decoder_ = nullptr;
  trim_.reset();
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

bool SoundStream::Open(const char* path) {
  Close();
  failure_ = SoundFailure::None;
  file_ = Platform::OpenFile(path, "rb");  // the name is UTF-8: opened by its wide form
  if (!file_) {
    failure_ = PathExists(path) ? SoundFailure::Unreadable : SoundFailure::Missing;
    return false;
  }
  // A folder opens on some systems; its size or its first read then fails.
  long size = -1;
  if (std::fseek(file_, 0, SEEK_END) == 0) size = std::ftell(file_);
  if (size <= 0 || size == LONG_MAX) {
    Close();
    failure_ = size == 0 ? SoundFailure::Damaged : SoundFailure::Unreadable;  // empty: a copy that failed
    return false;
  }
  reader_ = ByteReader{nullptr, file_, uint64_t(size)};
  failure_ = Start();
  if (failure_ == SoundFailure::None) return true;
  Close();
  return false;
}

bool SoundStream::Open(const uint8_t* bytes, size_t size) {
  Close();
  reader_ = ByteReader{bytes, nullptr, size};
  failure_ = size > 0 ? Start() : SoundFailure::Damaged;
  return failure_ == SoundFailure::None;
}

SoundFailure SoundStream::Start() {
  ended_ = failed_ = false;
  expected_ = 0;
  pending_.clear();
  ogg_.reset();
  try {
    uint8_t head[12];
    const size_t n = reader_.Read(0, head, sizeof head);
    if (n == 0) return SoundFailure::Unreadable;
    isWav_ = LooksLikeWav(head, n);
    isOgg_ = !isWav_ && LooksLikeOgg(head, n);
    if (isWav_) {
      if (!ParseWav(reader_, wav_)) return SoundFailure::Damaged;
      rate_ = wav_.rate;
      channels_ = wav_.channels;
      wavFrame_ = 0;
      wavFrames_ = std::min<uint64_t>(wav_.dataBytes / (wav_.channels * (wav_.bitsPerSample / 8)), kMaxDecodedFrames);
      expected_ = wavFrames_;
      return SoundFailure::None;
    }
    if (isOgg_) {
      ogg_ = std::make_unique<OggVorbisStream>();
      const SoundFailure why = ogg_->Begin(reader_);
      if (why != SoundFailure::None) {
        ogg_.reset();
        return why;
      }
      rate_ = ogg_->Rate();
      channels_ = ogg_->Channels();
      expected_ = std::min<uint64_t>(ogg_->ExpectedFrames(), kMaxDecodedFrames);
      return SoundFailure::None;
    }
    if (!walk_.Begin(reader_)) return SoundFailure::UnknownFormat;
    const Mp3Frame& first = walk_.info.first;
    if (first.channels != 1 && first.channels != 2) return SoundFailure::Unsupported;
    CloseMp3Decoder(decoder_);
    decoder_ = OpenMp3Decoder(first);
    if (!decoder_) return SoundFailure::Unsupported;
    rate_ = first.rate;
    channels_ = first.channels;
    trim_ = std::make_unique<Mp3Trim>(walk_.info, Mp3DecoderDelay(), channels_);
    // Only for the log's "decoded N of M": a file without a summary is taken as of one bitrate.
    const uint64_t frames = walk_.summaryFrames ? walk_.summaryFrames
                                                : (reader_.size - walk_.firstOffset) / std::max(first.frameBytes, 1u);
    const uint64_t cut = uint64_t(walk_.info.encoderDelay) + walk_.info.padding;
    expected_ = std::min<uint64_t>(frames * first.samplesPerFrame > cut ? frames * first.samplesPerFrame - cut : 0,
                                   kMaxDecodedFrames);
    // The first frames now, until the decoder gives anything: a file it gives
    // nothing for is refused at once.
    decodedAny_ = false;
    DecodeMp3Frames(pending_, 1, kFramesToFirstSound);
    return decodedAny_ ? SoundFailure::None : SoundFailure::Damaged;
  } catch (const std::bad_alloc&) {
    return SoundFailure::Unreadable;
  }
}

bool SoundStream::DecodeMp3Frames(std::vector<int16_t>& out, size_t frames, uint32_t untilSound) {
  const size_t want = out.size() + frames * channels_;
  const uint32_t spf = walk_.info.first.samplesPerFrame;
  std::vector<uint8_t>& input = bytes_;
  for (uint32_t walked = 0; out.size() < want && !ended_ && (!untilSound || (!decodedAny_ && walked < untilSound));) {
    const size_t missing = (want - out.size()) / channels_;
    const uint32_t feed = uint32_t(std::clamp<size_t>((missing + spf - 1) / spf, 1, kFramesPerFeed));
    input.clear();
    uint32_t fed = 0;
    while (fed < feed && walk_.Next(input)) ++fed;
    walked += fed;
    const bool end = fed < feed;
    decoded_.clear();
    const bool ok = FeedMp3Decoder(decoder_, input.data(), input.size(), end, decoded_);
    decodedAny_ = decodedAny_ || !decoded_.empty();
    trim_->Take(decoded_.data(), decoded_.size(), walk_.info.frames);
    if (!ok || walk_.failed) {
      failed_ = true;
      trim_->Finish(walk_.info.frames, true);
      ended_ = true;
    } else if (end) {
      trim_->Finish(walk_.info.frames, false);
      ended_ = true;
    }
    trim_->Drain(out);
  }
  return !ended_;
}

bool SoundStream::Decode(std::vector<int16_t>& out, size_t frames) {
  try {
    if (isOgg_) {
      // Whole pages come at a time; what goes past `frames` waits for the next call.
      const size_t want = frames * channels_;
      while (pending_.size() < want && ogg_ && !ended_) ended_ = !ogg_->Next(pending_);
      if (ogg_ && ended_) failed_ = ogg_->Failed();
      const size_t n = std::min(want, pending_.size());
      out.insert(out.end(), pending_.begin(), pending_.begin() + long(n));
      pending_.erase(pending_.begin(), pending_.begin() + long(n));
      return !(ended_ && pending_.empty());
    }
    if (!isWav_) {
      // The decoder gives whole feeds; what goes past `frames` waits for the next call.
      const size_t want = frames * channels_;
      if (pending_.size() < want && decoder_ && !ended_) DecodeMp3Frames(pending_, frames - pending_.size() / channels_);
      const size_t n = std::min(want, pending_.size());
      out.insert(out.end(), pending_.begin(), pending_.begin() + n);
      pending_.erase(pending_.begin(), pending_.begin() + n);
      return !(ended_ && pending_.empty());
    }
    const size_t frameBytes = size_t(channels_) * (wav_.bitsPerSample / 8);
    while (frames > 0 && wavFrame_ < wavFrames_) {
      const size_t n = size_t(std::min<uint64_t>({frames, wavFrames_ - wavFrame_, 16384}));
      bytes_.resize(n * frameBytes);
      const size_t got = reader_.Read(wav_.dataOffset + wavFrame_ * frameBytes, bytes_.data(), bytes_.size()) / frameBytes;
      const size_t at = out.size();
      out.resize(at + got * channels_);
      ConvertWavSamples(bytes_.data(), got * channels_, wav_, out.data() + at);
      wavFrame_ += got;
      frames -= got;
      if (got < n) {
        failed_ = true;  // the file shrank or failed under us: it ends with what was read
        wavFrames_ = wavFrame_;
      }
    }
    ended_ = wavFrame_ >= wavFrames_;
    return !ended_;
  } catch (const std::bad_alloc&) {
    // Out of memory: the sound ends here rather than the game.
    failed_ = ended_ = true;
    return false;
  }
}

void SoundStream::KeepDecoderReady() const {
  if (!isWav_ && !isOgg_ && decoder_) KeepMp3DecoderReady(walk_.info.first);
}

bool SoundStream::Rewind() {
  if (!file_ && !reader_.memory) return false;
  if (!isWav_) {
    CloseMp3Decoder(decoder_);
    decoder_ = nullptr;
  }
  return Start() == SoundFailure::None;
}

void PrepareMp3Decoding() {
  Mp3DecoderDelay();
  Mp3Frame common;
  common.rate = 44100;
  common.channels = 2;
  common.bitrate = 128000;
  common.frameBytes = 417;
  common.samplesPerFrame = 1152;
  common.mpeg1 = true;
  KeepMp3DecoderReady(common);
}

bool DecodeSound(const uint8_t* bytes, size_t size, Pcm& out) {
  out = Pcm{};
  try {
    SoundStream stream;
    if (!stream.Open(bytes, size)) return false;
    out.rate = stream.Rate();
    out.channels = stream.Channels();
    while (stream.Decode(out.samples, 1 << 16)) {
    }
  } catch (const std::bad_alloc&) {
    out = Pcm{};
    return false;
  }
  const bool ok = (out.channels == 1 || out.channels == 2) && out.rate > 0;
  if (!ok) out = Pcm{};
  return ok;
}

bool LoadSoundFile(const char* path, Pcm& out) {
  out = Pcm{};
  try {
    SoundStream stream;
    if (!stream.Open(path)) return false;
    out.rate = stream.Rate();
    out.channels = stream.Channels();
    while (stream.Decode(out.samples, 1 << 16)) {
    }
  } catch (const std::bad_alloc&) {
    out = Pcm{};
    return false;
  }
  return true;
}
