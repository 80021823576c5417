// Timing program for audio output (run under Wine with a sound server, or on
// Windows). Not a test: it prints what it measured.
//   audio_bench [song-file]
// 1. Steadiness: a song plays for 10 s while the position is read every
//    16.7 ms, as a game frame would; per frame, |change of position - change
//    of wall clock|. Goal: 99th percentile at most 1 ms.
// 2. Cost: one song and 16 effects play for 10 s; CPU time of the output
//    thread as a share of one core. Goal: at most 1 %. Silence is measured the
//    same way beside it.
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/audio_engine.h"
#include "audio/audio_output.h"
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
  std::vector<double> errorsMs;
  int backwards = 0;
  double lastPos = Audio::GetSongPosition(), lastWall = Wall();
  const double firstPos = lastPos, firstWall = lastWall;
  double next = lastWall;
  const auto before = AudioOutput::GetStats();
  for (int frame = 0; frame < 600; ++frame) {
    next += 1.0 / 60;
    SleepUntil(next);
    const double pos = Audio::GetSongPosition();
    const double wall = Wall();
    if (pos < lastPos) ++backwards;
    errorsMs.push_back(std::fabs((pos - lastPos) - (wall - lastWall)) * 1000);
    lastPos = pos;
    lastWall = wall;
  }
  const auto after = AudioOutput::GetStats();
  std::printf("steadiness over %zu frames of 16.7 ms (%s):\n", errorsMs.size(), song.c_str());
  std::printf("  |dpos - dwall| per frame: p50 %.3f ms, p99 %.3f ms, max %.3f ms (goal p99 <= 1 ms)\n",
              Percentile(errorsMs, 0.5), Percentile(errorsMs, 0.99), Percentile(errorsMs, 1.0));
  std::printf("  position moved %.4f s in %.4f s of wall clock (ratio %.5f); went back %d times; underruns %llu\n",
              lastPos - firstPos, lastWall - firstWall, (lastPos - firstPos) / (lastWall - firstWall), backwards,
              (unsigned long long)(after.underruns - before.underruns));
  std::printf("  the device itself played %.4f s in that time (ratio %.5f): below 1, the device kept slow time\n",
              double(after.played - before.played) / 44100,
              double(after.played - before.played) / 44100 / (lastWall - firstWall));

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
