/*
 * Simulates a sound device on a clock that moves only when Advance or Stall moves it. Advance
 * turns elapsed time into frames played, tops the queue up through the render callback and reports
 * the count through observe. The namespaces here share the variables below: Open restarts the play
 * count and the recording, while settings, notes and the decoder's work function carry over from
 * one Open to the next.
 */
#include "audio/fake/fake_output.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "audio/audio_output.h"
#include "audio/decode_thread.h"

namespace {

bool available = true;
int opens = 0;
AudioOutput::Callbacks callbacks{};
uint32_t queueFrames = 882;
uint32_t blockFrames = 441;
uint32_t granularity = 0;
double now = 0;
double openedAt = 0;
uint64_t played = 0;
std::vector<int16_t> rendered;
void (*decodeWork)() = nullptr;
bool decoderHeld = false;
bool decoderThreadFails = false;
std::vector<std::string> notes;

void Fill() {
  // Samples are interleaved stereo, so half the size is the frame count. With the defaults and
  // nothing played, two blocks of 441 reach the 882 wanted.
  while (rendered.size() / 2 < played + queueFrames) {
    if (decodeWork && !decoderHeld) decodeWork();  // the decoder is late only when a test holds it
    const size_t at = rendered.size();
    rendered.resize(at + size_t(blockFrames) * 2);
    callbacks.render(rendered.data() + at, blockFrames);
  }
}

}  // namespace

namespace AudioOutput {

bool Open(const Callbacks& cb) {
  if (!available) return false;
  callbacks = cb;
  ++opens;
  played = 0;
  openedAt = now;
  rendered.clear();
  return true;
}

void Close() { callbacks = {}; }

double Now() { return now; }

Stats GetStats() { return Stats{}; }
uint64_t LastPlayed() { return GetStats().played; }

void Note(const char* line) { notes.emplace_back(line); }

}  // namespace AudioOutput

// The song decoder runs on the test's thread, before every block the device renders.
namespace DecodeThread {
bool Start(void (*work)()) {
  if (decoderThreadFails) return false;
  decodeWork = work;
  return true;
}
void Wake() {}
}  // namespace DecodeThread

namespace FakeOutput {

void SetDeviceAvailable(bool a) { available = a; }
int OpenCount() { return opens; }
void SetQueueFrames(uint32_t frames) { queueFrames = frames; }
void SetBlockFrames(uint32_t frames) { blockFrames = std::max(1u, frames); }
void SetReportGranularity(uint32_t frames) { granularity = frames; }
void HoldDecoder(bool held) { decoderHeld = held; }
void SetDecoderThreadFails(bool fails) { decoderThreadFails = fails; }
const std::vector<std::string>& Notes() { return notes; }

void Advance(double seconds) {
  // With no device open, time still passes but nothing is rendered or reported.
  if (!callbacks.render) {
    now += seconds;
    return;
  }
  // The queue is filled before time moves, or the first step would have nothing to play.
  Fill();
  const double end = now + seconds;
  const double stepSeconds = double(blockFrames) / AudioOutput::kRate;
  while (now < end) {
    now = std::min(end, now + stepSeconds);
    // The small addend keeps a product just below a whole frame from losing that frame to floor;
    // the cap stops the device from playing frames that were never rendered, as after a long
    // Stall.
    played = std::min<uint64_t>(uint64_t(std::floor((now - openedAt) * AudioOutput::kRate + 1e-6)), RenderedFrames());
    Fill();
    // Rounds down to a step: with a granularity of 1000, 2500 played is reported as 2000.
    const uint64_t reported = granularity ? played / granularity * granularity : played;
    callbacks.observe(reported, now);
  }
}

void Stall(double seconds) { now += seconds; }

double Time() { return now; }
uint64_t PlayedFrames() { return played; }
const std::vector<int16_t>& Rendered() { return rendered; }
uint64_t RenderedFrames() { return rendered.size() / 2; }

std::vector<int16_t> LeftFrom(uint64_t from) {
  std::vector<int16_t> left;
  for (size_t i = size_t(from) * 2; i < rendered.size(); i += 2) left.push_back(rendered[i]);
  return left;
}

}  // namespace FakeOutput
