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

// Finds the first frame of the stream: after any ID3v2 tag, the first header
// whose frame is followed by another matching header (or ends the file). Two
// in a row make a false sync in tag or garbage data unlikely. An encoder's
// summary frame is passed over when a sound frame follows it.
bool FindFirstMp3Frame(const uint8_t* bytes, size_t size, Mp3Frame& frame);
