#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/audio/mp3_frame.h"
#include "frame/audio/pcm.h"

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

// Walks the frames from the first one to the file's end. A frame whose header
// is broken, or whose size does not lead to another frame, is damage: decoding
// picks up at the next sound frame, and the bytes in between become as many
// silent frames as they would have held, so that what follows stays in time.
// False when the file holds no MP3 stream.
bool ScanMp3(const uint8_t* bytes, size_t size, Mp3Stream& stream);

// Cuts a decoder's whole output of `stream` down to the song's own samples: the
// encoder's delay and padding and the decoder's own delay (`decoderDelay`
// samples, which may be negative) go. Samples the decoder held back are silence.
void TrimToSong(const Mp3Stream& stream, int32_t decoderDelay, Pcm& decoded);
