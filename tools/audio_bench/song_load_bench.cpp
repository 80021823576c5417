// Timing program for starting a song (run under Wine with a sound server, or on
// Windows). Not a test: it prints what it measured.
//   song_load_bench song.mp3...
// 1. The cost on the calling thread of starting each song, against its length:
//    the whole file read and decoded there (what starting a song cost when songs
//    were decoded whole: ReadWholeFile, then DecodeSound) beside Audio::LoadSong,
//    which decodes only the first frames there. Wall time (median) and the
//    thread's CPU time (mean; Wine counts it in 10 ms ticks, hence many rounds).
// 2. The process's working set idle, while the last song plays streamed, and
//    while it plays decoded whole.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frame/audio.h"
#include "frame/audio/audio_engine.h"
#include "frame/audio/audio_output.h"
#include "frame/audio/sound_file.h"

namespace {

double Wall() { return AudioOutput::Now(); }

double ThreadCpu() {
  FILETIME c, e, k, u;
  GetThreadTimes(GetCurrentThread(), &c, &e, &k, &u);
  auto s = [](const FILETIME& f) { return double(uint64_t(f.dwHighDateTime) << 32 | f.dwLowDateTime) * 1e-7; };
  return s(k) + s(u);
}

double WorkingSetMb(bool peak = false) {
  PROCESS_MEMORY_COUNTERS m{};
  m.cb = sizeof m;
  GetProcessMemoryInfo(GetCurrentProcess(), &m, sizeof m);
  return double(peak ? m.PeakWorkingSetSize : m.WorkingSetSize) / (1 << 20);
}

struct Cost {
  double wallMs, cpuMs;
};

template <typename Load>
Cost Measure(int rounds, Load load) {
  std::vector<double> walls;
  double cpu = 0;
  for (int i = 0; i < rounds; ++i) {
    const double c0 = ThreadCpu(), w0 = Wall();
    load();
    walls.push_back(Wall() - w0);
    cpu += ThreadCpu() - c0;
    Sleep(100);  // the decoder thread's first round happens outside the measurement
  }
  std::sort(walls.begin(), walls.end());
  return Cost{walls[walls.size() / 2] * 1000, cpu / rounds * 1000};
}

}  // namespace

int main(int argc, char** argv) {
  if (!Audio::Initialize()) {
    std::printf("no sound device\n");
    return 1;
  }
  Sleep(300);
  const double idle = WorkingSetMb();
  std::printf("%-18s %8s | %-30s | %-30s\n", "song", "length", "whole decode on the caller", "Audio::LoadSong (streamed)");
  std::printf("%-18s %8s | %14s %15s | %14s %15s\n", "", "", "wall ms (p50)", "thread CPU ms", "wall ms (p50)",
              "thread CPU ms");
  for (int i = 1; i < argc; ++i) {
    const char* path = argv[i];
    Pcm probe;
    double length = 0;
    if (LoadSoundFile(path, probe)) length = double(probe.Frames()) / probe.rate;
    probe = Pcm{};
    const Cost whole = Measure(3, [&] {
      std::vector<uint8_t> bytes;
      Pcm pcm;
      ReadWholeFile(path, bytes);
      DecodeSound(bytes.data(), bytes.size(), pcm);
    });
    const Cost streamed = Measure(20, [&] {
      if (!Audio::LoadSong(path)) std::printf("cannot load %s\n", path);
    });
    std::printf("%-18s %7.1fs | %14.2f %15.2f | %14.3f %15.2f\n", path, length, whole.wallMs, whole.cpuMs, streamed.wallMs,
                streamed.cpuMs);
  }
  if (argc > 1) {
    const char* song = argv[argc - 1];
    Audio::LoadSong(song);
    Audio::PlaySong();
    Sleep(3000);
    const double streamed = WorkingSetMb();
    Audio::LoadSong("no such song");  // frees it
    Sleep(300);
    auto pcm = std::make_shared<Pcm>();
    LoadSoundFile(song, *pcm);
    const uint32_t whole = AudioEngine::CreateStream(pcm);
    pcm.reset();
    AudioEngine::Play(whole);
    Sleep(3000);
    const double decoded = WorkingSetMb();
    std::printf("working set: idle %.1f MB; %s playing streamed %.1f MB (+%.1f); decoded whole %.1f MB (+%.1f); "
                "peak %.1f MB\n",
                idle, song, streamed, streamed - idle, decoded, decoded - idle, WorkingSetMb(true));
  }
  std::fflush(stdout);
  AudioOutput::Close();
  ExitProcess(0);
}
