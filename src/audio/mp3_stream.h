#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/byte_reader.h"
#include "audio/mp3_frame.h"
#include "audio/pcm.h"

// The delay LAME puts before the first sample, taken where no tag gives one:
// most MP3s come from LAME or from encoders built on it.
constexpr uint32_t kStandardEncoderDelay = 576;

// The sound frames of an MP3 file, back to back as a decoder wants them, and
// where among their samples the song itself lies.
struct Mp3Stream {
  Mp3Frame first;               // the first sound frame; its offset is 0 in `bytes`
  std::vector<uint8_t> bytes;   // every sound frame, stand-ins for damaged ones included
  uint32_t frames = 0;          // frames in `bytes`
  uint32_t damaged = 0;         // silent stand-ins among them
  bool gapless = false;         // delay and padding come from the encoder's tag
  uint32_t encoderDelay = kStandardEncoderDelay;
  uint32_t padding = 0;         // unknown (0) without the tag: the last frame plays whole
};

// Walks the frames of a file from the first one to the file's end, a frame at a
// time, holding only a small window of the file. A frame whose header is broken,
// or whose size does not lead to another frame, is damage: decoding picks up at
// the next sound frame, and the bytes in between become as many silent frames as
// they would have held, so that what follows stays in time.
class Mp3Walk {
 public:
  // Finds the first sound frame (after any ID3v2 tags) and the encoder's
  // summary. False when the file holds no MP3 stream. `reader` must outlive the walk.
  bool Begin(const ByteReader& reader);
  // Appends the next frame (or a silent stand-in) to `out`; false at the end.
  bool Next(std::vector<uint8_t>& out);

  // As Mp3Stream's fields; `frames` and `damaged` count what Next gave so far.
  Mp3Stream info;
  bool failed = false;  // the file could not be read to its end
  uint64_t firstOffset = 0;    // of the first sound frame in the file
  uint32_t summaryFrames = 0;  // sound frames the encoder's summary gives (0: none)

 private:
  bool Cover(uint64_t pos, size_t need);
  bool Search(uint64_t from, uint64_t& found);
  const uint8_t* At(uint64_t pos) const { return window_.data() + (pos - base_); }
  size_t Size() const { return window_.size(); }
  size_t Rel(uint64_t pos) const { return size_t(pos - base_); }
  uint64_t End() const { return end_; }
  bool WindowAtEnd() const { return base_ + window_.size() >= end_; }

  const ByteReader* reader_ = nullptr;
  std::vector<uint8_t> window_;  // file bytes from base_ on
  uint64_t base_ = 0;
  uint64_t end_ = 0;            // the file's size, or where reading it failed
  uint64_t pos_ = 0;
  std::vector<uint8_t> candidate_;
  uint8_t lastHeader_[4] = {};  // of the last good frame: its size measures damage
  Mp3Frame last_;
  uint32_t silentLeft_ = 0;     // stand-ins still to give before pos_
  // The last search: the first confirmed frame at or after searchFrom_ (none: searchFound_ false).
  bool searched_ = false, searchFound_ = false;
  uint64_t searchFrom_ = 0, searchAt_ = 0;
  uint32_t maxFrames_ = 0;
  bool ended_ = false;
};

// Walks a whole file held in memory (Mp3Walk from start to end).
bool ScanMp3(const uint8_t* bytes, size_t size, Mp3Stream& stream);

// Cuts a decoder's output down to the song's own samples as it comes: the
// encoder's delay and padding and the decoder's own delay (`decoderDelay`
// samples, which may be negative) go. Samples the decoder held back are
// silence. Song samples are given out only once they are known to lie before
// the song's end, which the frame count at the file's end settles.
class Mp3Trim {
 public:
  Mp3Trim(const Mp3Stream& info, int32_t decoderDelay, uint16_t channels);
  // The decoder's next output samples (interleaved), after `walkedFrames` frames went into it.
  void Take(const int16_t* samples, size_t count, uint32_t walkedFrames);
  // The file has ended after `totalFrames` frames. A stream whose decoding
  // failed ends with what decoded; otherwise it runs to its full length.
  void Finish(uint32_t totalFrames, bool failed);
  // Moves the song samples ready so far to the end of `out`.
  void Drain(std::vector<int16_t>& out);
  bool Done() const { return finished_ && ready_.empty(); }

 private:
  void Release(int64_t until, bool fillSilence);
  int64_t start_;              // decoder output frame that is the song's frame 0
  int64_t delayAndPadding_;
  uint32_t samplesPerFrame_;
  uint16_t channels_;
  std::vector<int16_t> held_;  // decoder frames from heldBase_ on, not yet given out
  int64_t heldBase_ = 0;
  int64_t emitted_ = 0;        // song frames given out
  std::vector<int16_t> ready_;
  bool finished_ = false;
};

// Cuts a decoder's whole output of `stream` down to the song's own samples
// (Mp3Trim over the whole output at once). `failed`: decoding stopped early.
void TrimToSong(const Mp3Stream& stream, int32_t decoderDelay, Pcm& decoded, bool failed = false);
