#pragma once
#include <cstddef>
#include <cstdint>

// One MPEG audio layer III frame header, as the decoder needs it described.
struct Mp3Frame {
  size_t offset = 0;        // of the header within the file
  uint32_t rate = 0;        // samples per second
  uint16_t channels = 0;    // 1 or 2
  uint32_t bitrate = 0;     // bits per second
  uint32_t frameBytes = 0;  // header included
  uint32_t samplesPerFrame = 0;
  bool mpeg1 = false;       // MPEG-1; otherwise MPEG-2 or 2.5
  bool crc = false;         // a 16-bit check follows the header
};

// Decodes the four header bytes at `p` (needs 4 readable bytes). False for
// anything but a valid layer III header with a fixed bitrate and a known rate.
bool ParseMp3Header(const uint8_t* p, Mp3Frame& frame);

// Size of the ID3v2 tags at the start of the file (0 when there are none).
size_t Id3v2Size(const uint8_t* bytes, size_t size);

// True when `frame` (inside `bytes`) carries no sound but a Xing, Info or VBRI
// header: the encoder's summary, which decoders skip.
bool IsSummaryFrame(const uint8_t* bytes, size_t size, const Mp3Frame& frame);

// What an encoder's summary frame says of the sound around it.
struct Mp3Summary {
  uint32_t frames = 0;        // sound frames, the summary not counted; 0 when not given
  bool gapless = false;       // the two fields below come from a LAME-style tag
  uint32_t encoderDelay = 0;  // samples the encoder put before the first sample
  uint32_t padding = 0;       // samples it put after the last one
};

// Reads the Xing/Info header of a summary frame and the LAME-style tag that
// follows it. False when `frame` is no Xing/Info frame.
bool ParseMp3Summary(const uint8_t* bytes, size_t size, const Mp3Frame& frame, Mp3Summary& summary);

// Finds the first frame of the stream: after any ID3v2 tag, the first header
// whose frame is followed by another matching header (or ends the file). Two
// in a row make a false sync in tag or garbage data unlikely. An encoder's
// summary frame is passed over when a sound frame follows it.
bool FindFirstMp3Frame(const uint8_t* bytes, size_t size, Mp3Frame& frame);

// The same, and the summary frame passed over (offset 0, frameBytes 0 when there was none).
bool FindFirstMp3Frame(const uint8_t* bytes, size_t size, Mp3Frame& frame, Mp3Frame& summary);

// The same search among frames starting in [from, until), tags not skipped:
// for a piece of a file, whose end is then not the file's end.
bool FirstMp3FrameIn(const uint8_t* bytes, size_t size, size_t from, size_t until, Mp3Frame& frame,
                     Mp3Frame& summary);

// A frame at `pos` of the same stream (rate, version, channels) as `like`,
// whole inside the file.
bool IsMp3FrameOf(const uint8_t* bytes, size_t size, size_t pos, const Mp3Frame& like, Mp3Frame& frame);

// The same, confirmed as FindFirstMp3Frame confirms: followed by a frame of
// the same stream, the file's end or an ID3v1 tag.
bool ConfirmedMp3FrameAt(const uint8_t* bytes, size_t size, size_t pos, const Mp3Frame& like, Mp3Frame& frame);

// The first confirmed frame of the stream of `like` at or after `from`: where
// decoding picks up again after damage.
// Only frames starting before `until` are tried.
bool NextConfirmedMp3Frame(const uint8_t* bytes, size_t size, size_t from, const Mp3Frame& like, Mp3Frame& frame,
                           size_t until = SIZE_MAX);
