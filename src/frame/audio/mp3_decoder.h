#pragma once
#include <cstddef>
#include <cstdint>

#include "frame/audio/mp3_frame.h"
#include "frame/audio/pcm.h"

// Decodes a whole MP3 file held in memory, whose first frame is `first`. The
// decoder is the platform's (the Audio Compression Manager on Windows).
bool DecodeMp3(const uint8_t* bytes, size_t size, const Mp3Frame& first, Pcm& out);
