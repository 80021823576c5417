// Timing program for audio output (run under Wine with a sound server, or on
// Windows). Not a test: it prints what it measured.
//   audio_bench [song-file]
// 1. Steadiness: a song plays for 10 s while the position is read every
//    16.7 ms, as a game frame would; per frame, |change of position - change
//    of wall clock| (goal: 99th percentile at most 1 ms), and the change of the
//    position's pace from one frame to the next, as ms over a 16.7 ms frame,
//    which a device's steady rate offset cancels (goal: p99 at most 0.25 ms).
//    The device's own play count is sampled every millisecond meanwhile and
//    replayed, at the same frame times, through the clock and through the
//    clock this one replaced, side by side.
// 2. Cost: one song and 16 effects play for 10 s; CPU time of the output
//    thread as a share of one core. Goal: at most 1 %. Silence is measured the
//    same way beside it.
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/audio_engine.h"
#include "audio/audio_output.h"
#include "audio/position_clock.h"
#include "audio/resampler.h"

namespace {

double Wall() { return AudioOutput::Now(); }  // the output's own clock: seconds of QueryPerformanceCounter

void SleepUntil(double t) {
  for (double now = Wall(); now < t; now = Wall()) {
    if (t - now > 0.002) Sleep(1);
  }
}

void Put(std::ofstream& f, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) f.put(char(v >> (8 * i)));
}

// A stereo 16-bit tone of our own.
std::string WriteTone(const char* name, double seconds, double hz) {
  const uint32_t frames = uint32_t(seconds * 44100);
  std::ofstream f(name, std::ios::binary);
  f.write("RIFF", 4);
  Put(f, 36 + frames * 4, 4);
  f.write("WAVEfmt ", 8);
  Put(f, 16, 4);
  Put(f, 1, 2);
  Put(f, 2, 2);
  Put(f, 44100, 4);
  Put(f, 44100 * 4, 4);
  Put(f, 4, 2);
  Put(f, 16, 2);
  f.write("data", 4);
  Put(f, frames * 4, 4);
  for (uint32_t i = 0; i < frames; ++i) {
    const int16_t v = int16_t(8000 * std::sin(2 * 3.14159265358979 * hz * i / 44100));
    Put(f, uint16_t(v), 2);
    Put(f, uint16_t(v), 2);
  }
  return name;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

struct Share {
  double cpu, render;
  uint64_t underruns;
};

// CPU share of the output thread over `seconds`, with whatever plays now.
Share MeasureShare(double seconds) {
  const auto a = AudioOutput::GetStats();
  const double start = Wall();
  SleepUntil(start + seconds);
  const auto b = AudioOutput::GetStats();
  const double span = Wall() - start;
  return Share{(b.threadCpuSeconds - a.threadCpuSeconds) / span, (b.renderSeconds - a.renderSeconds) / span,
               b.underruns - a.underruns};
}


// The clock this one replaced, kept to measure against on the same reports:
// the nominal rate, nudged by at most 2 % per report, and a share of the error
// stepped into the position at each report.
struct PreviousClock {
  bool started = false;
  double base = 0, since = 0, rate = 44100;
  void Report(double played, double seconds, double /*written*/) {
    if (!started) {
      started = true;
      base = played, since = seconds, rate = 44100;
      return;
    }
    const double predicted = base + (seconds - since) * rate;
    const double error = played - predicted;
    if (std::fabs(error) > 0.05 * 44100) {
      base = played, since = seconds, rate = 44100;
      return;
    }
    base = predicted + error * 0.05, since = seconds;
    rate = 44100 + std::clamp(error * 0.5, -0.02 * 44100, 0.02 * 44100);
  }
  double At(double seconds) const { return base + std::max(0.0, seconds - since) * rate; }
  bool Started() const { return started; }
};

struct Sample {
  double seconds;
  uint64_t played;
  uint64_t written;  // frames handed to the device by then
};

struct Steadiness {
  double errorP50, errorP99, errorMax;  // |dpos - dwall| per frame, ms
  double stepP50, stepP99, stepMax;     // change of the pace between frames, ms over 1/60 s
  double endLagMs;                      // the position behind the device's count at the last frame
};

// Positions (seconds) read at `frames` (seconds), measured as above.
Steadiness Measure(const std::vector<double>& frames, const std::vector<double>& positions, double endDeviceSeconds) {
  std::vector<double> errors, steps;
  double lastPace = 0;
  for (size_t i = 1; i < frames.size(); ++i) {
    const double dt = frames[i] - frames[i - 1], dpos = positions[i] - positions[i - 1];
    errors.push_back(std::fabs(dpos - dt) * 1000);
    const double pace = dt > 0 ? dpos / dt : lastPace;
    if (i > 1) steps.push_back(std::fabs(pace - lastPace) / 60 * 1000);
    lastPace = pace;
  }
  return {Percentile(errors, 0.5), Percentile(errors, 0.99), Percentile(errors, 1.0), Percentile(steps, 0.5),
          Percentile(steps, 0.99), Percentile(steps, 1.0), (endDeviceSeconds - positions.back()) * 1000};
}

// The device's reports, as the output thread takes them (only counts that have
// just moved), through `clock`, read at the frames' times.
template <typename Clock>
std::vector<double> Replay(const std::vector<Sample>& samples, const std::vector<double>& frames, Clock& clock) {
  std::vector<double> positions;
  size_t next = 0;
  uint64_t last = ~uint64_t(0);
  double lastRead = 0;
  for (const double frame : frames) {
    for (; next < samples.size() && samples[next].seconds <= frame; ++next) {
      if (samples[next].played == last) continue;
      last = samples[next].played;
      clock.Report(double(samples[next].played), samples[next].seconds, double(samples[next].written));
    }
    if (clock.Started()) lastRead = std::max(lastRead, clock.At(frame) / 44100);  // never back, as the engine reads
    positions.push_back(lastRead);
  }
  return positions;
}

struct LoopClock {
  PositionClock::Loop loop;
  void Report(double played, double seconds, double written) {
    loop.Report(played, seconds);
    loop.Cap(written + PositionClock::kAheadFrames, seconds);  // as the output thread does
  }
  bool Started() const { return loop.Started(); }
  double At(double seconds) const {
    const auto& line = loop.Current();
    return line.base + std::max(0.0, seconds - line.since) * line.slope;
  }
};

void PrintSteadiness(const char* name, const Steadiness& s) {
  std::printf("  %-22s |dpos - dwall| p50 %.3f p99 %.3f max %.3f ms; pace change p50 %.3f p99 %.3f max %.3f ms; "
              "end %.2f ms behind the device's count\n",
              name, s.errorP50, s.errorP99, s.errorMax, s.stepP50, s.stepP99, s.stepMax, s.endLagMs);
}
}  // namespace

int main(int argc, char** argv) {
  timeBeginPeriod(1);
  if (!Audio::Initialize()) {
    std::printf("no sound device\n");
    return 1;
  }
  const std::string song = argc > 1 ? argv[1] : WriteTone("bench-song.wav", 14, 440);
  const std::string effect = WriteTone("bench-effect.wav", 12, 660);
  const std::string hit = WriteTone("bench-hit.wav", 0.2, 880);

  // 1. Steadiness.
  if (!Audio::LoadSong(song)) {
    std::printf("cannot load %s\n", song.c_str());
    return 1;
  }
  Audio::PlaySong();
  SleepUntil(Wall() + 0.3);
  int backwards = 0;
  double lastPos = Audio::GetSongPosition(), lastWall = Wall();
  const double firstPos = lastPos, firstWall = lastWall;
  double next = lastWall;
  const auto before = AudioOutput::GetStats();
  std::vector<double> frameTimes{lastWall}, livePositions{lastPos};
  std::vector<Sample> samples;
  for (int frame = 0; frame < 600; ++frame) {
    next += 1.0 / 60;
    while (Wall() < next) {
      samples.push_back({Wall(), AudioOutput::LastPlayed(), PositionClock::Written()});
      Sleep(1);
    }
    // The position and the time it was read at, as one pair: a read that the
    // system interrupted between the two is taken again, or its wall time
    // would be off by the interruption (several ms on a busy machine).
    double pos = 0, wall = 0;
    for (int tries = 0; tries < 20; ++tries) {
      const double before = Wall();
      pos = Audio::GetSongPosition();
      wall = Wall();
      if (wall - before < 0.0002) break;
    }
    if (pos < lastPos) ++backwards;
    frameTimes.push_back(wall);
    livePositions.push_back(pos);
    lastPos = pos;
    lastWall = wall;
  }
  const auto after = AudioOutput::GetStats();
  if (const char* trace = std::getenv("PW_CLOCK_TRACE")) {
    // The device's samples and the frames' times, for replaying offline.
    std::ofstream out(trace);
    for (const Sample& s : samples) out << "s " << std::fixed << s.seconds << ' ' << s.played << ' ' << s.written << '\n';
    for (size_t i = 0; i < frameTimes.size(); ++i) out << "f " << frameTimes[i] << ' ' << livePositions[i] << '\n';
  }
  std::printf("steadiness over %zu frames of 16.7 ms (%s):\n", frameTimes.size() - 1, song.c_str());
  // The live clock against the device's count as the song's position (at the first frame, the two agree).
  const double liveDeviceEnd = livePositions.front() + double(after.played - before.played) / 44100;
  PrintSteadiness("the clock, live:", Measure(frameTimes, livePositions, liveDeviceEnd));
  {
    // What the output keeps queued past the device's count: the delay a new
    // sound waits before the device counts it, and the room the clock has above it.
    std::vector<double> ahead;
    for (const Sample& sample : samples) ahead.push_back(double(sample.written - std::min(sample.written, sample.played)) / 44.1);
    std::printf("  written ahead of the device's count: p1 %.2f p50 %.2f max %.2f ms\n", Percentile(ahead, 0.01),
                Percentile(ahead, 0.5), Percentile(ahead, 1.0));
  }
  // The replays count from the first sample.
  const uint64_t first = samples.empty() ? 0 : samples.front().played;
  for (Sample& sample : samples) sample.played -= std::min(sample.played, first);
  const double deviceEnd = samples.empty() ? 0 : double(samples.back().played) / 44100;
  std::printf("  the device's count sampled %zu times; replayed at the same frames (the live one reads\n"
              "  reports of the output thread instead):\n", samples.size());
  LoopClock now;
  PreviousClock previous;
  PrintSteadiness("the clock, replayed:", Measure(frameTimes, Replay(samples, frameTimes, now), deviceEnd));
  PrintSteadiness("the previous clock:", Measure(frameTimes, Replay(samples, frameTimes, previous), deviceEnd));
  std::printf("  (goals: |dpos - dwall| p99 <= 1 ms where the device keeps time; pace change p99 <= 0.25 ms)\n");
  std::printf("  position moved %.4f s in %.4f s of wall clock (ratio %.5f); went back %d times; underruns %llu\n",
              lastPos - firstPos, lastWall - firstWall, (lastPos - firstPos) / (lastWall - firstWall), backwards,
              (unsigned long long)(after.underruns - before.underruns));
  std::printf("  the device itself played %.4f s in that time (ratio %.5f): below 1, the device kept slow time;\n"
              "  the clock learned %.5f, and jumped %d times in the replay\n",
              double(after.played - before.played) / 44100,
              double(after.played - before.played) / 44100 / (lastWall - firstWall),
              now.loop.DeviceRate() / 44100, now.loop.Jumps());

  // Cost of one position read.
  const int reads = 200000;
  const double t0 = Wall();
  double sink = 0;
  for (int i = 0; i < reads; ++i) sink += Audio::GetSongPosition();
  std::printf("  Audio::GetSongPosition: %.3f us per call\n", (Wall() - t0) / reads * 1e6 + sink * 0);

  // Cost of starting an effect: the first call reads and decodes the file,
  // later ones find it decoded (the file is only checked for changes).
  auto effectCost = [](const char* name) {
    const double f0 = Wall();
    Audio::PlayEffect(name, 0.05f);
    const double first = Wall() - f0;
    const double e0 = Wall();
    for (int i = 0; i < 20; ++i) Audio::PlayEffect(name, 0.05f);
    std::printf("  Audio::PlayEffect (%s): first call %.3f ms, then %.3f ms per call\n", name, first * 1000,
                (Wall() - e0) / 20 * 1000);
  };
  effectCost(hit.c_str());
  if (argc > 2) effectCost(argv[2]);
  Audio::StopSong();
  SleepUntil(Wall() + 0.5);

  // 2. Cost.
  Audio::LoadSong(WriteTone("bench-song2.wav", 14, 440));
  const Share silent = MeasureShare(10);
  Audio::PlaySong();
  for (int i = 0; i < 16; ++i) Audio::PlayEffect(effect, 0.05f);
  std::printf("mixer cost with 1 song + 16 effects (%zu streams):\n", AudioEngine::StreamCount());
  const Share busy = MeasureShare(10);
  std::printf("  output thread CPU: %.3f %% of one core (silence: %.3f %%) (goal <= 1 %%)\n", busy.cpu * 100,
              silent.cpu * 100);
  std::printf("  time inside the mixer: %.3f %% of wall time (silence: %.3f %%)\n", busy.render * 100,
              silent.render * 100);
  std::printf("  underruns: %llu while busy, %llu while silent\n", (unsigned long long)busy.underruns,
              (unsigned long long)silent.underruns);

  // 3. The mixing alone, off the device: one 48000 Hz stereo song resampled and
  // 16 mono effects, mixed in blocks of 220 frames for 10 s of output.
  {
    auto tone = [](uint32_t rate, uint16_t channels, double seconds) {
      Pcm pcm;
      pcm.rate = rate;
      pcm.channels = channels;
      pcm.samples.resize(size_t(seconds * rate) * channels);
      for (size_t i = 0; i < pcm.samples.size(); ++i) pcm.samples[i] = int16_t(8000 * std::sin(i * 0.01));
      return pcm;
    };
    const Pcm songPcm = tone(48000, 2, 11), effectPcm = tone(44100, 1, 11);
    std::vector<uint64_t> positions(17, 0);
    std::vector<float> mixBuffer(220 * 2);
    std::vector<int16_t> out(220 * 2);
    FILETIME c, e, k0, u0, k1, u1;
    GetThreadTimes(GetCurrentThread(), &c, &e, &k0, &u0);
    const double m0 = Wall();
    for (int blockIndex = 0; blockIndex < 44100 * 10 / 220; ++blockIndex) {
      std::fill(mixBuffer.begin(), mixBuffer.end(), 0.0f);
      MixResampled(songPcm, positions[0], ResampleStep(48000, 44100), 0.8f, mixBuffer.data(), 220);
      for (int i = 1; i < 17; ++i) MixResampled(effectPcm, positions[i], kOneFrame, 0.05f, mixBuffer.data(), 220);
      for (int i = 0; i < 440; ++i) out[i] = int16_t(std::lrint(std::clamp(mixBuffer[i] * 32768.0f, -32768.0f, 32767.0f)));
    }
    const double spent = Wall() - m0;
    GetThreadTimes(GetCurrentThread(), &c, &e, &k1, &u1);
    auto ticks = [](const FILETIME& f) { return double(uint64_t(f.dwHighDateTime) << 32 | f.dwLowDateTime) * 1e-7; };
    std::printf("mixing alone, 1 song (48000 Hz, resampled) + 16 effects, 10 s of output:\n");
    std::printf("  %.2f ms wall, %.2f ms CPU: %.3f %% of one core\n", spent * 1000,
                (ticks(k1) + ticks(u1) - ticks(k0) - ticks(u0)) * 1000, spent / 10 * 100);
  }
  std::fflush(stdout);
  AudioOutput::Close();
  ExitProcess(0);
}
