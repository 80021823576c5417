// Timing program for song decoding (not a test): the CPU time the decoding
// thread spends per second of song, for each file given, decoded in the
// pieces that thread asks for. Run under Wine (MP3 through the system's
// decoder beside our Ogg Vorbis decoder) or natively (Ogg Vorbis and WAV only:
// the native MP3 decoder is a test fake).
//   decode_bench [--rounds N] song.mp3 song.ogg...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <ctime>
#endif

#include "audio/sound_file.h"

namespace {

// This thread's CPU time in seconds (Wine counts it in 10 ms ticks: rounds make it long).
double ThreadCpu() {
#ifdef _WIN32
  FILETIME c, e, k, u;
  GetThreadTimes(GetCurrentThread(), &c, &e, &k, &u);
  auto s = [](const FILETIME& f) { return double(uint64_t(f.dwHighDateTime) << 32 | f.dwLowDateTime) * 1e-7; };
  return s(k) + s(u);
#else
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
#endif
}

double Wall() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::vector<std::string> songs;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      songs.push_back(argv[i]);
    }
  }
  PrepareMp3Decoding();  // as the engine does before the first song
  std::printf("%-28s %8s %6s %10s %14s %14s\n", "song", "seconds", "rounds", "wall s", "CPU ms per s", "x real time");
  for (const std::string& song : songs) {
    double seconds = 0, cpu = 0, wall = 0;
    bool ok = true;
    std::vector<int16_t> piece;
    for (int r = 0; r < rounds && ok; ++r) {
      const double c0 = ThreadCpu(), w0 = Wall();
      SoundStream stream;
      if (!stream.Open(song.c_str())) {
        std::printf("%-28s cannot be opened: %s\n", song.c_str(), SoundFailureText(stream.Failure()));
        ok = false;
        break;
      }
      uint64_t frames = 0;
      // The decoding thread's pieces: a tenth of a second at a time.
      for (bool more = true; more;) {
        piece.clear();
        more = stream.Decode(piece, stream.Rate() / 10);
        frames += piece.size() / stream.Channels();
      }
      cpu += ThreadCpu() - c0;
      wall += Wall() - w0;
      seconds += double(frames) / stream.Rate();
    }
    if (!ok || seconds <= 0) continue;
    const char* name = std::strrchr(song.c_str(), '/');
    std::printf("%-28s %8.1f %6d %10.3f %14.2f %14.0f\n", name ? name + 1 : song.c_str(), seconds / rounds, rounds,
                wall, 1000.0 * cpu / seconds, seconds / std::max(cpu, 1e-9));
  }
  return 0;
}
