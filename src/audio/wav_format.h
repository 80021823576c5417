#pragma once
#include <cstddef>
#include <cstdint>

#include "audio/byte_reader.h"
#include "audio/pcm.h"

// RIFF WAVE: PCM 8/16/24/32-bit integer or 32-bit float, mono or stereo.
struct WavInfo {
  uint32_t rate = 0;
  uint16_t channels = 0;
  uint16_t bitsPerSample = 0;
  bool isFloat = false;
  size_t dataOffset = 0;  // first byte of the samples
  size_t dataBytes = 0;   // whole frames only, never past the end of the file
};

// True when `bytes` starts like a RIFF WAVE file (whether or not it is one we can play).
bool LooksLikeWav(const uint8_t* bytes, size_t size);

// Reads the header of a WAV file held in memory. Sizes in the file are not
// trusted: a data chunk that claims more than the file holds is cut to what is there.
bool ParseWav(const uint8_t* bytes, size_t size, WavInfo& info);
// The same, reading only the chunk headers and the format from a file.
bool ParseWav(const ByteReader& reader, WavInfo& info);

// Converts `count` samples at `bytes`, laid out as `info` says, to 16-bit.
void ConvertWavSamples(const uint8_t* bytes, size_t count, const WavInfo& info, int16_t* out);

// ParseWav, then converts the samples to 16-bit.
bool DecodeWav(const uint8_t* bytes, size_t size, Pcm& out);
