#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/mp3_frame.h"
#include "audio/pcm.h"

// The platform's MP3 decoder (the Audio Compression Manager on Windows), fed
// the frames of one stream as they are walked, `first` the first of them. Its
// output is the decoder's whole output, its own delay and the encoder's delay
// and padding still in it.
struct Mp3Decoder;

// Null when the platform cannot decode this stream. Quick when a decoder of a
// stream of the same rate and channel count was closed before (or made ready):
// that one starts again from nothing.
Mp3Decoder* OpenMp3Decoder(const Mp3Frame& first);

// Makes a decoder for streams like `like` wait idle unless one does already,
// so that the next OpenMp3Decoder of such a stream is quick. For a thread that
// may take the time an open costs.
void KeepMp3DecoderReady(const Mp3Frame& like);

// Decodes `size` more bytes of frames and appends the samples that come out
// (interleaved, 16-bit) to `out`. `end`: nothing more follows, and whatever the
// codec still holds comes out too. False when the codec refuses; what it gave
// before stays.
bool FeedMp3Decoder(Mp3Decoder* decoder, const uint8_t* bytes, size_t size, bool end, std::vector<int16_t>& out);

// Done with it: it waits idle for the next stream of its kind (a few are kept).
void CloseMp3Decoder(Mp3Decoder* decoder);

// A whole stream held in memory, through the three above: true when anything decoded.
bool DecodeMp3(const uint8_t* bytes, size_t size, const Mp3Frame& first, Pcm& out);
