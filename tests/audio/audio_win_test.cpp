// Audio on the real platform: WinMM output into the PulseAudio null sink and
// MP3 through the Audio Compression Manager. Sounds are made by sox at build
// time (see CMakeLists.txt) and by the test itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "audio/audio.h"
#include "audio/audio_engine.h"
#include "audio/audio_output.h"
#include "audio/mp3_decoder.h"
#include "audio/mp3_decoder_delay.h"
#include "audio/mp3_frame.h"
#include "audio/resampler.h"
#include "audio/sound_file.h"
#include "audio/sound_files.h"

namespace {

double Wall() {
  LARGE_INTEGER c, f;
  QueryPerformanceCounter(&c);
  QueryPerformanceFrequency(&f);
  return double(c.QuadPart) / double(f.QuadPart);
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits (at most `limit` seconds) until `done` holds.
template <typename Done>
bool WaitFor(double limit, Done done) {
  for (const double end = Wall() + limit; Wall() < end; SleepMs(20))
    if (done()) return true;
  return done();
}

// Waits (at most 10 s) until the device has played `frames` more than it had
// at the call: time as the device counts it, whatever the machine's load.
void WaitForDevice(uint64_t frames) {
  const uint64_t until = AudioOutput::LastPlayed() + frames;
  WaitFor(10, [&] { return AudioOutput::LastPlayed() >= until; });
}

// The moment the device's count has just moved: its count and the song's
// position then belong to the same instant.
struct Reading {
  double position, wall;
  uint64_t played;
};
Reading ReadWhenTheCountMoves() {
  const uint64_t before = AudioOutput::LastPlayed();
  const double limit = Wall() + 1;
  while (AudioOutput::LastPlayed() == before && Wall() < limit) {
  }
  return {Audio::GetSongPosition(), Wall(), AudioOutput::LastPlayed()};
}

// Polls the song position every ~10 ms for `seconds` and checks it never goes
// back. The position must advance like the frames the device reports played,
// and like the wall clock whenever the device itself kept time, in the window
// and in the 0.6 s before it. Wine's waveOut
// on a PulseAudio null sink plays anywhere from 0.5 to 1.0 s per second from
// run to run, even on an idle machine and whatever our buffer sizes; the
// position then rightly follows what was played. Both ends are read when the
// device's count has just moved, so the count read is not a wake of the output
// thread older than the position.
void ExpectPlaysInTime(double seconds, double tolerance) {
  ASSERT_TRUE(WaitFor(2, [] { return Audio::GetSongPosition() > 0; })) << "the song never moved";
  // The device's pace over 0.6 s before the window: after a change of it
  // (Wine's device starts at two thirds of its rate) the position bends back
  // onto the count for a while, faster or slower than the wall clock by design.
  // (The songs are 2 s long: 0.6 s before and the window still fit in them.)
  const Reading before = ReadWhenTheCountMoves();
  SleepMs(600);
  const Reading start = ReadWhenTheCountMoves();
  const double paceBefore = double(start.played - before.played) / 44100 / (start.wall - before.wall);
  double last = start.position;
  for (const double end = start.wall + seconds; Wall() < end; SleepMs(10)) {
    const double pos = Audio::GetSongPosition();
    EXPECT_GE(pos, last) << "the position went back";
    last = pos;
  }
  const Reading stop = ReadWhenTheCountMoves();
  EXPECT_GE(stop.position, last) << "the position went back";
  const double span = stop.wall - start.wall;
  const double advanced = stop.position - start.position;
  const double played = double(stop.played - start.played) / 44100;
  const double rate = advanced / span;
  const double deviceRate = played / span;
  // The position eases onto the device's count and snaps to it from 50 ms off
  // (a stall or a restart); add a device period either side.
  EXPECT_NEAR(advanced, played, 0.07) << "position against the device's own count";
  if (std::fabs(deviceRate - 1) < tolerance / 4 && std::fabs(paceBefore - 1) < tolerance / 4) {
    EXPECT_NEAR(rate, 1.0, tolerance) << "position against the wall clock";
  } else {
    std::printf("note: the device played %.3f s per second of wall clock (%.3f in the 0.6 s before); "
                "position advanced %.3f s per second\n", deviceRate, paceBefore, rate);
  }
}

class AudioWin : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(Audio::Initialize()) << "no sound device: is PulseAudio running?"; }
  static void TearDownTestSuite() { AudioOutput::Close(); }
};

TEST_F(AudioWin, SongsPlayInTimeWithTheWallClock) {
  using namespace TestSounds;
  const auto dir = ScratchFolder("audio-win");
  const std::string wav = WriteFile(dir / "song.wav", WavBytes(44100, 2, 16, false, Sine(44100, 2, 2.0, 440, 0.3f)));
  for (const std::string& song : {wav, std::string("sine48k.mp3"), std::string("sine44k.mp3"), std::string("click-q3.ogg"),
                                   std::string("click-v0.mp3")}) {
    SCOPED_TRACE(song);
    ASSERT_TRUE(Audio::LoadSong(song));
    SleepMs(50);
    EXPECT_EQ(Audio::GetSongPosition(), 0.0) << "silent until played";
    Audio::PlaySong();
    ExpectPlaysInTime(1.2, 0.02);
  }
  // The last one plays to its end and rests at its length: its source's 3 s,
  // counted in the same samples that hold its click at 1.000 s (checked below).
  EXPECT_TRUE(WaitFor(10, [] { return Audio::GetSongPosition() > 2.9; }));
  WaitForDevice(13230);
  EXPECT_NEAR(Audio::GetSongPosition(), 3.0, 0.001);
}

TEST_F(AudioWin, StopKeepsTheSongAndEffectsPlayOn) {
  ASSERT_TRUE(Audio::LoadSong("sine48k.mp3"));
  Audio::PlaySong();
  EXPECT_TRUE(WaitFor(10, [] { return Audio::GetSongPosition() > 0.3; }));
  Audio::StopSong();
  WaitForDevice(4410);  // the frames already queued play out
  const double stoppedAt = Audio::GetSongPosition();
  EXPECT_GT(stoppedAt, 0.3);
  WaitForDevice(13230);  // 0.3 s more of the device's own time
  EXPECT_EQ(Audio::GetSongPosition(), stoppedAt) << "stopped means standing still";
  EXPECT_EQ(AudioEngine::StreamCount(), 1u) << "and the stream stays";

  // Play again goes on from there.
  Audio::PlaySong();
  ExpectPlaysInTime(0.6, 0.04);
  EXPECT_GT(Audio::GetSongPosition(), stoppedAt + 0.1);

  // Effects outlive the song's stop, then free themselves at their own end:
  // two-second ones, so that the test's own thread, however late it wakes on a
  // busy machine, looks while they still play.
  Audio::PlayEffect("sine44k.mp3", 0.2f);
  Audio::PlayEffect("sine44k.mp3", 0.2f);
  Audio::StopSong();
  WaitForDevice(4410);
  EXPECT_EQ(AudioEngine::StreamCount(), 3u);
  EXPECT_TRUE(WaitFor(10, [] { return AudioEngine::StreamCount() == 1; })) << "the effects never ended";
}

TEST_F(AudioWin, AFailedLoadLeavesNoSong) {
  ASSERT_TRUE(Audio::LoadSong("sine44k.mp3"));
  Audio::PlaySong();
  SleepMs(200);
  EXPECT_FALSE(Audio::LoadSong("no-such-song.mp3"));
  EXPECT_EQ(AudioEngine::StreamCount(), 0u);
  Audio::PlaySong();
  SleepMs(100);
  EXPECT_EQ(Audio::GetSongPosition(), 0.0);
  Audio::StopSong();
  Audio::PlayEffect("no-such-hit.mp3", 0.2f);
  EXPECT_EQ(AudioEngine::StreamCount(), 0u);
}

TEST_F(AudioWin, BadFilesNeitherCrashNorHang) {
  using namespace TestSounds;
  const auto dir = ScratchFolder("audio-win-bad");
  std::vector<uint8_t> mp3;
  ASSERT_TRUE(ReadWholeFile("sine44k.mp3", mp3));
  std::vector<uint8_t> noise(20000);
  uint32_t x = 12345;
  for (auto& b : noise) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
  // Real frame headers with noise for bodies: the decoder itself meets the damage.
  std::vector<uint8_t> damaged = mp3;
  for (size_t i = 2000; i < damaged.size(); i += 7) damaged[i] ^= 0x5A;
  auto lyingWav = WavBytes(44100, 2, 16, false, Sine(44100, 2, 0.2, 440, 0.3f));
  for (int i = 0; i < 4; ++i) lyingWav[40 + i] = 0xFF;  // data size far past the end

  struct Case { std::string path; bool loads; };
  const Case cases[] = {
      {(dir / "missing.mp3").string(), false},
      {WriteFile(dir / "empty.mp3", {}), false},
      {dir.string(), false},
      {WriteFile(dir / "noise.mp3", noise), false},
      {WriteFile(dir / "truncated.mp3", {mp3.begin(), mp3.begin() + 3000}), true},
      {WriteFile(dir / "damaged.mp3", damaged), true},
      {WriteFile(dir / "lying.wav", lyingWav), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Audio::LoadSong(c.path), c.loads);
    Audio::PlaySong();
    Audio::PlayEffect(c.path, 0.5f);
    SleepMs(50);
    Audio::StopSong();
    const double pos = Audio::GetSongPosition();
    EXPECT_TRUE(pos >= 0.0 && pos < 0.5) << pos;
  }
  EXPECT_TRUE(WaitFor(8, [] { return AudioEngine::StreamCount() <= 1; }))
      << "every effect that could play has ended and gone";
}

// Where the loudest sample of the first `within` seconds lands once mixed at
// the output rate, in seconds: the click of a timed song, after any resampling.
double ClickSeconds(const Pcm& pcm, double within) {
  std::vector<float> mix(size_t(within * AudioOutput::kRate) * 2, 0.0f);
  uint64_t position = 0;
  const uint32_t made = MixResampled(pcm, position, ResampleStep(pcm.rate, AudioOutput::kRate), 1.0f, mix.data(),
                                     uint32_t(mix.size() / 2));
  size_t loudest = 0;
  for (size_t i = 0; i < made; ++i)
    if (std::fabs(mix[2 * i]) > std::fabs(mix[2 * loudest])) loudest = i;
  return double(loudest) / AudioOutput::kRate;
}

// Song time 0 is the song's first sample and the song ends with its last one,
// whatever made the MP3 and whatever the installed decoder's own delay, and
// for Ogg Vorbis songs as well. The
// songs are made at build time (make_timed_songs.py): a click at exactly 1.000 s.
TEST_F(AudioWin, SongTimeIsTheSourcesTime) {
  using namespace TestSounds;
  // One frame in the middle (2.0 s) lost: its header gone, its body noise.
  std::vector<uint8_t> damaged;
  ASSERT_TRUE(ReadWholeFile("click-cbr128.mp3", damaged));
  Mp3Frame f;
  ASSERT_TRUE(FindFirstMp3Frame(damaged.data(), damaged.size(), f));
  for (size_t pos = f.offset, frame = 0; pos + 4 <= damaged.size() && ParseMp3Header(&damaged[pos], f); pos += f.frameBytes, ++frame) {
    if (frame == 2 * 44100 / 1152) {
      uint32_t x = 99;
      for (size_t i = pos; i < pos + f.frameBytes; ++i) damaged[i] = i < pos + 4 ? 0 : uint8_t((x = x * 1103515245 + 12345) >> 16);
      break;
    }
  }
  std::printf("the installed MP3 decoder delays its output by %d samples\n", int(Mp3DecoderDelay()));
  const auto dir = ScratchFolder("audio-win-timed");
  struct Case { std::string path; double seconds; bool hasClick; bool endKnown; };
  const Case cases[] = {
      {"click44k.wav", 3.0, true, true},
      {"click48k.wav", 3.0, true, true},
      {"click-cbr128.mp3", 3.0, true, true},
      {"click-v0.mp3", 3.0, true, true},
      {"click-v9.mp3", 3.0, true, true},
      {"click48k-cbr128.mp3", 3.0, true, true},
      // Without the encoder's tag the file does not say where its sound ends:
      // the last frame's padding stays.
      {"click-notag.mp3", 3.0, true, false},
      {WriteFile(dir / "click-damaged.mp3", damaged), 3.0, true, true},
      {"loudquiet-v0.mp3", 20.0, false, true},
      {"loudquiet-v9.mp3", 20.0, false, true},
      // Ogg Vorbis, through our own decoder: the granule positions give start and end.
      {"click-q3.ogg", 3.0, true, true},
      {"click48k-q5.ogg", 3.0, true, true},
      {"click22k-mono-q3.ogg", 3.0, true, true},
      {"loudquiet-q0.ogg", 20.0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Pcm pcm;
    ASSERT_TRUE(LoadSoundFile(c.path.c_str(), pcm));
    const double length = double(pcm.Frames()) / pcm.rate;
    const double click = c.hasClick ? ClickSeconds(pcm, 1.5) : 0.0;
    std::printf("%-24s %5u Hz  click %.4f s  length %.4f s\n", std::filesystem::path(c.path).filename().string().c_str(),
                pcm.rate, click, length);
    if (c.hasClick) {
      EXPECT_NEAR(click, 1.0, 0.001);
    }
    if (c.endKnown) {
      EXPECT_NEAR(length, c.seconds, 0.001);
    } else {
      EXPECT_GE(length, c.seconds - 0.001);
      EXPECT_LT(length, c.seconds + 1152.0 / pcm.rate);
    }
    // Decoded a piece at a time, as a playing song is: never more than asked, the same samples.
    SoundStream stream;
    ASSERT_TRUE(stream.Open(c.path.c_str()));
    std::vector<int16_t> pieces;
    for (bool more = true; more;) {
      const size_t before = pieces.size();
      more = stream.Decode(pieces, 1000);
      ASSERT_LE(pieces.size() - before, 1000u * pcm.channels);
    }
    EXPECT_TRUE(pieces == pcm.samples);
  }
}

// Decoders go from song to song: one left anywhere in a loud song, or at its
// end, starts the next song of its rate exactly as a decoder never used would.
TEST_F(AudioWin, AReusedDecoderStartsTheNextSongAfresh) {
  auto decodeAll = [](const char* path, std::vector<int16_t>& out) {
    out.clear();
    SoundStream stream;
    if (!stream.Open(path)) return false;
    while (stream.Decode(out, 1 << 16)) {
    }
    return true;
  };
  // The reference from new decoders: every idle one of the rate is held meanwhile.
  std::vector<uint8_t> song;
  ASSERT_TRUE(ReadWholeFile("click-cbr128.mp3", song));
  Mp3Frame first;
  ASSERT_TRUE(FindFirstMp3Frame(song.data(), song.size(), first));
  std::vector<Mp3Decoder*> held;
  for (int i = 0; i < 8; ++i) held.push_back(OpenMp3Decoder(first));
  std::vector<int16_t> fresh, again;
  ASSERT_TRUE(decodeAll("click-cbr128.mp3", fresh));
  for (Mp3Decoder* d : held) CloseMp3Decoder(d);
  ASSERT_FALSE(fresh.empty());

  // Loud noise at a variable bitrate (its decoder's reservoir and overlap full),
  // left after its first frames, in its middle, and at its end.
  for (size_t frames : {size_t(1), size_t(3 * 44100 + 77), size_t(1) << 30}) {
    SCOPED_TRACE(frames);
    {
      SoundStream loud;
      ASSERT_TRUE(loud.Open("loudquiet-v0.mp3"));
      std::vector<int16_t> out;
      for (size_t left = frames; left > 0 && loud.Decode(out, std::min<size_t>(left, 1 << 16));)
        left -= std::min<size_t>(left, 1 << 16);
    }
    ASSERT_TRUE(decodeAll("click-cbr128.mp3", again));
    EXPECT_TRUE(again == fresh);
  }
}

TEST_F(AudioWin, Mp3DecodesAtItsOwnRateAndLength) {
  struct Case { const char* path; uint32_t rate; uint16_t channels; };
  for (const Case& c : {Case{"sine48k.mp3", 48000, 1}, Case{"sine44k.mp3", 44100, 2}, Case{"sine22k.mp3", 22050, 1}}) {
    SCOPED_TRACE(c.path);
    Pcm pcm;
    ASSERT_TRUE(LoadSoundFile(c.path, pcm));
    EXPECT_EQ(pcm.rate, c.rate);
    EXPECT_EQ(pcm.channels, c.channels);
    // Two seconds, and the padding after them that files without the encoder's tag do not record.
    EXPECT_NEAR(double(pcm.Frames()) / c.rate, 2.0, 0.08);
  }

  // The same stream behind an encoder's summary frame plays the same sound, no longer.
  std::vector<uint8_t> mp3;
  ASSERT_TRUE(ReadWholeFile("sine44k.mp3", mp3));
  Mp3Frame first;
  ASSERT_TRUE(FindFirstMp3Frame(mp3.data(), mp3.size(), first));
  std::vector<uint8_t> summary(first.frameBytes, 0);
  std::copy(mp3.begin() + first.offset, mp3.begin() + first.offset + 4, summary.begin());
  std::copy_n("Info", 4, summary.begin() + 4 + 32);
  summary.insert(summary.end(), mp3.begin() + first.offset, mp3.end());
  Pcm plain, tagged;
  ASSERT_TRUE(DecodeSound(mp3.data(), mp3.size(), plain));
  ASSERT_TRUE(DecodeSound(summary.data(), summary.size(), tagged));
  EXPECT_EQ(tagged.samples, plain.samples);
}

}  // namespace
