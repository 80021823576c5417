#pragma once
#include <cstddef>
#include <cstdint>

#include "frame/audio/mp3_frame.h"
#include "frame/audio/pcm.h"

// Decodes MP3 frames held in memory, the first of them `first`, to their end.
// The output is the decoder's whole output, its own delay and the encoder's
// delay and padding still in it. The decoder is the platform's (the Audio
// Compression Manager on Windows).
bool DecodeMp3(const uint8_t* bytes, size_t size, const Mp3Frame& first, Pcm& out);
