#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A sound device for native tests, driven by hand: time passes only through
// Advance, and the frames "played" are kept for inspection.
namespace FakeOutput {

// While false, opening fails as it does on a machine without a sound device.
void SetDeviceAvailable(bool available);
int OpenCount();  // successful opens

// How far ahead of the listener the device is filled, and the size of its blocks.
void SetQueueFrames(uint32_t frames);
void SetBlockFrames(uint32_t frames);
// Device reports of its play count come in steps of this many frames (0: exact).
void SetReportGranularity(uint32_t frames);
// While held, the song decoder gets no turn: as a decoder thread that falls behind.
void HoldDecoder(bool held);
// While set, the song decoder's thread cannot start (as when the system has no
// thread left to give).
void SetDecoderThreadFails(bool fails);
// Lines the engine wrote for the debugger output.
const std::vector<std::string>& Notes();

// Lets `seconds` of real time pass: frames play, blocks are rendered as the
// queue drains, and the device reports its play count after each block.
void Advance(double seconds);
// Lets `seconds` of real time pass with the output thread held up: nothing is
// rendered or reported meanwhile (the device plays out what it holds).
void Stall(double seconds);

double Time();
uint64_t PlayedFrames();
// Every stereo frame rendered so far, interleaved.
const std::vector<int16_t>& Rendered();
uint64_t RenderedFrames();
// Left-channel samples rendered from output frame `from` on.
std::vector<int16_t> LeftFrom(uint64_t from);

}  // namespace FakeOutput
