// Timing program for starting a song (run under Wine with a sound server, or on
// Windows). Not a test: it prints what it measured.
//   song_load_bench song.mp3...
//   song_load_bench --first song.mp3   (only the process's first song start, once)
// 1. What starting each song costs the calling thread, piece by piece, as
//    SoundStream::Open and AudioEngine::CreateSongStream do it: the file's
//    open, the search for its first frame, the decoder's open, the first frames
//    decoded (enough to refuse a file the decoder gives nothing for), then the
//    rest of a whole Audio::LoadSong. Wall time, medians over many rounds: the
//    thread's CPU time under Wine counts in 10 ms ticks.
// 2. The whole file read and decoded on the caller (what starting a song cost
//    when songs were decoded whole) beside Audio::LoadSong.
// 3. The process's working set idle, while the last song plays streamed, and
//    while it plays decoded whole.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/audio_engine.h"
#include "audio/audio_output.h"
#include "audio/mp3_decoder.h"
#include "audio/mp3_decoder_delay.h"
#include "audio/mp3_stream.h"
#include "audio/sound_file.h"
#include "platform/platform.h"

namespace {

constexpr int kRounds = 41;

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

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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
  return Cost{Median(walls) * 1000, cpu / rounds * 1000};
}

// Milliseconds of each piece of an MP3 song's start, one round.
struct Pieces {
  double open = 0, search = 0, decoder = 0, first = 0;
  int feeds = 0;
  bool ok = false;
};

// The pieces SoundStream::Open goes through for an MP3, each timed: the same
// calls in the same order.
Pieces OpenPieces(const char* path) {
  Pieces p;
  double t = Wall();
  auto lap = [&t] {
    const double now = Wall(), ms = (now - t) * 1000;
    t = now;
    return ms;
  };
  std::FILE* file = Platform::OpenFile(path, "rb");
  long size = -1;
  if (file && std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  p.open = lap();
  if (size <= 0 || size == LONG_MAX) {
    if (file) std::fclose(file);
    return p;
  }
  const ByteReader reader{nullptr, file, uint64_t(size)};
  Mp3Walk walk;
  const bool found = walk.Begin(reader);
  p.search = lap();
  Mp3Decoder* decoder = found ? OpenMp3Decoder(walk.info.first) : nullptr;
  Mp3Trim trim(walk.info, Mp3DecoderDelay(), walk.info.first.channels);
  p.decoder = lap();
  if (decoder) {
    std::vector<uint8_t> input;
    std::vector<int16_t> decoded, out;
    // A frame at a time until the decoder gives anything, at most 32.
    bool any = false;
    for (uint32_t walked = 0; !any && walked < 32; ++p.feeds) {
      input.clear();
      const bool more = walk.Next(input);
      walked += more;
      decoded.clear();
      FeedMp3Decoder(decoder, input.data(), input.size(), !more, decoded);
      any = !decoded.empty();
      trim.Take(decoded.data(), decoded.size(), walk.info.frames);
      trim.Drain(out);
      if (!more) break;
    }
    p.first = lap();
    p.ok = any;
  }
  CloseMp3Decoder(decoder);
  std::fclose(file);
  return p;
}

void StartPieces(const char* path) {
  std::vector<double> open, search, decoder, first, stream, firstSeconds, load;
  int feeds = 0;
  for (int i = 0; i < kRounds; ++i) {
    const Pieces p = OpenPieces(path);
    if (!p.ok) {
      std::printf("%s: not an MP3 the decoder plays\n", path);
      return;
    }
    open.push_back(p.open), search.push_back(p.search), decoder.push_back(p.decoder), first.push_back(p.first);
    feeds = p.feeds;
    Sleep(20);
    // SoundStream::Open whole, then the song's first 0.1 s as CreateSongStream decoded it on the caller.
    {
      SoundStream s;
      double t = Wall();
      s.Open(path);
      stream.push_back((Wall() - t) * 1000);
      std::vector<int16_t> out;
      t = Wall();
      s.Decode(out, size_t(0.1 * s.Rate()));
      firstSeconds.push_back((Wall() - t) * 1000);
    }
    Sleep(20);
    const double t = Wall();
    if (!Audio::LoadSong(path)) std::printf("cannot load %s\n", path);
    load.push_back((Wall() - t) * 1000);
    Sleep(100);  // the decoder thread's rounds happen outside the measurements
  }
  const double total = Median(load);
  const double openWhole = Median(stream);
  std::printf("%s, wall ms, median of %d rounds:\n", path, kRounds);
  std::printf("  file open            %8.3f\n", Median(open));
  std::printf("  first-frame search   %8.3f\n", Median(search));
  std::printf("  decoder open         %8.3f\n", Median(decoder));
  std::printf("  first frames decode  %8.3f  (%d feed%s of 1 frame)\n", Median(first), feeds, feeds == 1 ? "" : "s");
  std::printf("  = SoundStream::Open  %8.3f  (measured whole)\n", openWhole);
  std::printf("  then 0.1 s decoded   %8.3f  (SoundStream::Decode after Open)\n", Median(firstSeconds));
  std::printf("  rest of LoadSong     %8.3f  (whole less the two above)\n", total - openWhole - Median(firstSeconds));
  std::printf("  = Audio::LoadSong    %8.3f  (measured whole)\n", total);
}

// The first song of a process, as a game's first chart starts: one start, timed.
int FirstSong(const char* path) {
  Audio::StartAhead({});
  Sleep(1000);
  const double t = Wall();
  const bool ok = Audio::LoadSong(path);
  std::printf("first song start: %.3f ms%s\n", (Wall() - t) * 1000, ok ? "" : " (failed)");
  std::fflush(stdout);
  AudioOutput::Close();
  ExitProcess(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--first") return FirstSong(argv[2]);
  Audio::StartAhead({});  // as the game's start-up thread does
  if (!Audio::Initialize()) {
    std::printf("no sound device\n");
    return 1;
  }
  Mp3DecoderDelay();
  Sleep(300);
  const double idle = WorkingSetMb();
  for (int i = 1; i < argc; ++i) StartPieces(argv[i]);
  std::printf("\n%-18s %8s | %-30s | %-30s\n", "song", "length", "whole decode on the caller", "Audio::LoadSong (streamed)");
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
