#pragma once
#include <cstdint>

// Samples by which the installed MP3 decoder's output lags its input (the
// synthesis filter bank's delay, and whatever else the codec adds): measured
// once, on first use, by decoding a click of our own. Decoders differ between
// systems, so this is never assumed. The delay is a count of samples at the
// stream's own rate, whatever that rate. 0 when the probe does not decode.
int32_t Mp3DecoderDelay();
