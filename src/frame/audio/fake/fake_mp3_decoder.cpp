#include "frame/audio/mp3_decoder.h"

// No MP3 decoder off Windows: native tests play WAV files.
bool DecodeMp3(const uint8_t*, size_t, const Mp3Frame&, Pcm&) { return false; }
