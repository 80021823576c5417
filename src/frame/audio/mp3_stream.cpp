#include "frame/audio/mp3_stream.h"

#include <algorithm>

namespace {

// A frame that decodes to silence in any decoder: the header of a neighbour
// without its check word, and side information of zeros (no reservoir, no
// coded values).
void AppendSilentFrame(const uint8_t* header, const Mp3Frame& like, std::vector<uint8_t>& out) {
  const size_t at = out.size();
  out.resize(at + like.frameBytes, 0);
  std::copy(header, header + 4, out.begin() + at);
  out[at + 1] |= 1;
}

}  // namespace

bool ScanMp3(const uint8_t* bytes, size_t size, Mp3Stream& stream) {
  stream = Mp3Stream{};
  Mp3Frame first, summaryFrame;
  if (!FindFirstMp3Frame(bytes, size, first, summaryFrame)) return false;
  Mp3Summary summary;
  if (summaryFrame.frameBytes && ParseMp3Summary(bytes, size, summaryFrame, summary) && summary.gapless) {
    stream.gapless = true;
    stream.encoderDelay = summary.encoderDelay;
    stream.padding = summary.padding;
  }
  stream.first = first;
  stream.first.offset = 0;
  auto& out = stream.bytes;
  out.reserve(size - first.offset);

  Mp3Frame last = first;  // the last good frame: its size measures damage
  auto take = [&](const Mp3Frame& f) {
    out.insert(out.end(), bytes + f.offset, bytes + f.offset + f.frameBytes);
    ++stream.frames;
    last = f;
  };
  const uint32_t maxFrames = uint32_t(kMaxDecodedFrames / first.samplesPerFrame);
  size_t pos = first.offset;
  while (size >= 4 && pos <= size - 4 && stream.frames < maxFrames) {
    Mp3Frame f, next;
    if (ConfirmedMp3FrameAt(bytes, size, pos, first, f)) {
      take(f);
      pos += f.frameBytes;
      continue;
    }
    // A good frame before damage, or the file's last frame before a trailing
    // tag: its own header holds, and no frame of the stream starts inside it.
    const bool found = NextConfirmedMp3Frame(bytes, size, pos + 1, first, next);
    if (IsMp3FrameOf(bytes, size, pos, first, f) && (!found || next.offset >= pos + f.frameBytes)) {
      take(f);
      pos += f.frameBytes;
      continue;
    }
    if (!found) break;
    // Damage up to the next frame: as many frames as the gap would hold,
    // measured by the last good frame.
    const size_t lost = (next.offset - pos + last.frameBytes / 2) / last.frameBytes;
    for (size_t i = 0; i < lost && stream.frames < maxFrames; ++i) {
      AppendSilentFrame(bytes + last.offset, last, out);
      ++stream.frames;
      ++stream.damaged;
    }
    pos = next.offset;
  }
  return stream.frames > 0;
}

void TrimToSong(const Mp3Stream& stream, int32_t decoderDelay, Pcm& decoded) {
  const int64_t total = int64_t(stream.frames) * stream.first.samplesPerFrame;
  const int64_t length =
      std::clamp<int64_t>(total - stream.encoderDelay - stream.padding, 0, int64_t(kMaxDecodedFrames));
  const int64_t start = int64_t(stream.encoderDelay) + decoderDelay;
  const size_t channels = decoded.channels;
  const int64_t have = int64_t(decoded.Frames());
  std::vector<int16_t> song(size_t(length) * channels, 0);
  const int64_t from = std::clamp<int64_t>(start, 0, have);
  const int64_t to = std::clamp<int64_t>(start + length, 0, have);
  if (to > from) {
    std::copy(decoded.samples.begin() + from * channels, decoded.samples.begin() + to * channels,
              song.begin() + (from - start) * channels);
  }
  decoded.samples = std::move(song);
}
