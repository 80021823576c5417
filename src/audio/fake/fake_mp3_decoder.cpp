#include "audio/mp3_decoder.h"

// No MP3 decoder off Windows: native tests play WAV files.
Mp3Decoder* OpenMp3Decoder(const Mp3Frame&) { return nullptr; }
bool FeedMp3Decoder(Mp3Decoder*, const uint8_t*, size_t, bool, std::vector<int16_t>&) { return false; }
void KeepMp3DecoderReady(const Mp3Frame&) {}
void CloseMp3Decoder(Mp3Decoder*) {}
