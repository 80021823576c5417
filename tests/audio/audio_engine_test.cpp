// The engine on a hand-driven sound device: streams, mixing, volume, positions
// and self-freeing effects, with time passing only when the test says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/fake/fake_output.h"
#include "audio/sound_files.h"

namespace {

constexpr double kQueue = 882 / 44100.0;  // the fake device holds 20 ms ahead of the listener

std::shared_ptr<Pcm> ConstantPcm(uint32_t rate, uint16_t channels, double seconds, int16_t value) {
  auto pcm = std::make_shared<Pcm>();
  pcm->rate = rate;
  pcm->channels = channels;
  pcm->samples.assign(size_t(std::llround(seconds * rate)) * channels, value);
  return pcm;
}

using FakeOutput::LeftFrom;
using FakeOutput::RenderedFrames;

class Engine : public testing::Test {
 protected:
  void SetUp() override {
    FakeOutput::SetDeviceAvailable(true);
    ASSERT_TRUE(AudioEngine::Start());
    FakeOutput::Advance(0.05);
  }
  void TearDown() override {
    for (uint32_t h : made) AudioEngine::FreeStream(h);
  }
  uint32_t Make(std::shared_ptr<Pcm> pcm) {
    const uint32_t h = AudioEngine::CreateStream(std::move(pcm));
    made.push_back(h);
    return h;
  }
  std::vector<uint32_t> made;
};

TEST_F(Engine, PositionCountsWhatWasHeard) {
  const uint32_t song = Make(ConstantPcm(44100, 2, 2.0, 1000));
  ASSERT_NE(song, 0u);
  EXPECT_EQ(AudioEngine::GetPosition(song), 0.0);
  FakeOutput::Advance(0.3);
  EXPECT_EQ(AudioEngine::GetPosition(song), 0.0) << "a stream that was never started stays at 0";

  AudioEngine::Play(song);
  // The first frames of the song reach the listener only once the queue ahead of them has played.
  FakeOutput::Advance(kQueue - 0.005);
  EXPECT_EQ(AudioEngine::GetPosition(song), 0.0);
  FakeOutput::Advance(0.5 + 0.005);
  EXPECT_NEAR(AudioEngine::GetPosition(song), 0.5, 0.011);

  // Positions read once per game frame: steady and never backwards.
  double last = AudioEngine::GetPosition(song);
  for (int frame = 0; frame < 30; ++frame) {
    FakeOutput::Advance(1.0 / 60);
    const double now = AudioEngine::GetPosition(song);
    EXPECT_NEAR(now - last, 1.0 / 60, 0.0005) << frame;
    last = now;
  }

  // Stop: the stream stays and keeps its place; once the queued frames have
  // played the position holds and the output is silent.
  AudioEngine::Stop(song);
  FakeOutput::Advance(0.1);
  const double stoppedAt = AudioEngine::GetPosition(song);
  EXPECT_NEAR(stoppedAt, last + kQueue, 0.011);
  const size_t silentFrom = RenderedFrames();
  FakeOutput::Advance(0.2);
  EXPECT_EQ(AudioEngine::GetPosition(song), stoppedAt);
  for (int16_t s : LeftFrom(silentFrom)) ASSERT_EQ(s, 0);
  EXPECT_EQ(AudioEngine::StreamCount(), 1u);

  // Play again: it goes on from where it stopped, to its end.
  AudioEngine::Play(song);
  FakeOutput::Advance(kQueue + 0.1);
  EXPECT_NEAR(AudioEngine::GetPosition(song), stoppedAt + 0.1, 0.011);
  FakeOutput::Advance(3.0);
  EXPECT_NEAR(AudioEngine::GetPosition(song), 2.0, 1e-4) << "an ended stream rests at its length";

  // Playing an ended stream starts it again from its beginning.
  AudioEngine::Play(song);
  FakeOutput::Advance(kQueue + 0.25);
  EXPECT_NEAR(AudioEngine::GetPosition(song), 0.25, 0.011);
}

// The output thread is held up and the clock, read meanwhile, runs on past
// the frames written; the song is stopped then. Its position rests where it was
// last shown, never before it, and once played again stands until its sound
// gets there, then keeps the sound's time to its end.
TEST_F(Engine, AStreamStoppedAfterTheClockRanAheadNeverGoesBack) {
  const uint32_t song = Make(ConstantPcm(44100, 2, 4.0, 1000));
  const size_t from = RenderedFrames();
  // Seconds of the song the listener has heard: its frames among those played.
  auto heard = [&] {
    const auto left = LeftFrom(from);
    const size_t played = std::min(left.size(), size_t(FakeOutput::PlayedFrames() - from));
    return double(std::count(left.begin(), left.begin() + played, int16_t(1000))) / 44100;
  };
  AudioEngine::Play(song);
  FakeOutput::Advance(0.5);
  FakeOutput::Stall(0.03);
  const double shown = AudioEngine::GetPosition(song);
  EXPECT_GT(shown, heard() + kQueue) << "the clock ran past what was written";
  AudioEngine::Stop(song);
  FakeOutput::Advance(0.2);
  const double stoppedAt = AudioEngine::GetPosition(song);
  EXPECT_GE(stoppedAt, shown) << "a stopped stream never goes back";
  EXPECT_LT(stoppedAt, heard() + 0.021) << "and rests at most 20 ms ahead of its sound";
  FakeOutput::Advance(0.2);
  EXPECT_EQ(AudioEngine::GetPosition(song), stoppedAt);

  AudioEngine::Play(song);
  double last = stoppedAt;
  for (int frame = 0; frame < 30; ++frame) {
    FakeOutput::Advance(1.0 / 60);
    const double now = AudioEngine::GetPosition(song);
    ASSERT_GE(now, last) << "frame " << frame;
    last = now;
  }
  FakeOutput::Advance(4.0);
  EXPECT_NEAR(AudioEngine::GetPosition(song), 4.0, 1e-4) << "it ends at its length: its sound's time";
}

TEST_F(Engine, OtherRatesPlayAtTheRightSpeed) {
  for (uint32_t rate : {48000u, 22050u}) {
    SCOPED_TRACE(rate);
    const uint32_t song = Make(ConstantPcm(rate, 1, 1.0, 2000));
    const size_t from = RenderedFrames();
    AudioEngine::Play(song);
    FakeOutput::Advance(0.5);
    EXPECT_NEAR(AudioEngine::GetPosition(song), 0.5 - kQueue, 0.011);
    FakeOutput::Advance(1.0);
    EXPECT_NEAR(AudioEngine::GetPosition(song), 1.0, 1e-4);
    // One second of sound fills one second of output.
    const auto left = LeftFrom(from);
    const auto heard = std::count(left.begin(), left.end(), int16_t(2000));
    EXPECT_NEAR(double(heard), 44100, 8);  // a few frames at the edges are interpolated towards silence
  }
}

// The song position is the time of the sample being heard: a click at 1.000 s
// of the song is heard while the position reads 1.000 s, at any rate.
TEST_F(Engine, AClickIsHeardAtItsOwnTime) {
  for (uint32_t rate : {44100u, 48000u, 22050u}) {
    SCOPED_TRACE(rate);
    auto pcm = ConstantPcm(rate, 1, 2.0, 0);
    pcm->samples[rate] = 30000;
    const uint32_t song = Make(pcm);
    const uint64_t from = RenderedFrames();
    AudioEngine::Play(song);
    std::vector<std::pair<uint64_t, double>> heard;  // frames played, position then
    for (int i = 0; i < 2400; ++i) {
      FakeOutput::Advance(0.0005);
      heard.emplace_back(FakeOutput::PlayedFrames(), AudioEngine::GetPosition(song));
    }
    const auto left = LeftFrom(from);
    const uint64_t click = from + uint64_t(std::max_element(left.begin(), left.end()) - left.begin());
    const auto when = std::find_if(heard.begin(), heard.end(), [&](const auto& h) { return h.first > click; });
    ASSERT_NE(when, heard.end());
    EXPECT_NEAR(when->second, 1.0, 0.001);
    AudioEngine::Stop(song);
  }
}

void FreeOnEnd(uint32_t handle, void* user) {
  ++*static_cast<int*>(user);
  AudioEngine::FreeStream(handle);
}

TEST_F(Engine, EffectsOverlapAtTheirVolumesAndFreeThemselves) {
  const uint32_t song = Make(ConstantPcm(44100, 2, 5.0, 8000));
  AudioEngine::SetVolume(song, 0.5f);
  AudioEngine::Play(song);
  FakeOutput::Advance(0.1);

  int ends = 0;
  const uint32_t a = AudioEngine::CreateStream(ConstantPcm(44100, 1, 0.1, 4000));
  const uint32_t b = AudioEngine::CreateStream(ConstantPcm(44100, 2, 0.2, 10000));
  for (uint32_t e : {a, b}) AudioEngine::SetEndProc(e, &FreeOnEnd, &ends);
  AudioEngine::SetVolume(a, 0.2f);
  AudioEngine::SetVolume(b, 1.0f);
  const size_t from = RenderedFrames();
  AudioEngine::Play(a);
  AudioEngine::Play(b);
  AudioEngine::Stop(song);  // effects do not depend on the song
  EXPECT_EQ(AudioEngine::StreamCount(), 3u);
  FakeOutput::Advance(0.5);

  // Every frame is the sum of what plays in it, each at its own volume.
  const auto left = LeftFrom(from);
  const std::vector<int16_t> levels = {800 + 10000, 10000, 0};
  std::vector<int> counts(levels.size());
  for (int16_t s : left) {
    const auto it = std::find(levels.begin(), levels.end(), s);
    ASSERT_NE(it, levels.end()) << s;
    ++counts[it - levels.begin()];
  }
  EXPECT_NEAR(counts[0], 4410, 2);
  EXPECT_NEAR(counts[1], 4410, 2);
  EXPECT_EQ(ends, 2);
  EXPECT_EQ(AudioEngine::StreamCount(), 1u) << "each effect freed itself at its end";
  EXPECT_EQ(AudioEngine::GetPosition(a), 0.0);
}

TEST_F(Engine, FreedStreamsFallSilentAndNotifyNobody) {
  int ends = 0;
  const uint32_t e = AudioEngine::CreateStream(ConstantPcm(44100, 1, 0.05, 3000));
  AudioEngine::SetEndProc(e, &FreeOnEnd, &ends);
  AudioEngine::Play(e);
  FakeOutput::Advance(0.01);
  EXPECT_TRUE(AudioEngine::FreeStream(e));
  EXPECT_FALSE(AudioEngine::FreeStream(e));
  EXPECT_FALSE(AudioEngine::Play(e));
  const size_t from = RenderedFrames();
  FakeOutput::Advance(0.2);
  for (int16_t s : LeftFrom(from)) ASSERT_EQ(s, 0);
  EXPECT_EQ(ends, 0);
  EXPECT_EQ(AudioEngine::GetPosition(e), 0.0);
}

void ThrowOnEnd(uint32_t, void*) { throw std::bad_alloc(); }

TEST_F(Engine, AFailureWhileMixingSilencesThatBufferAndPlayGoesOn) {
  const uint32_t song = Make(ConstantPcm(44100, 2, 2.0, 5000));
  const uint32_t effect = Make(ConstantPcm(44100, 2, 0.1, 1000));
  AudioEngine::SetEndProc(effect, &ThrowOnEnd, nullptr);
  AudioEngine::Play(song);
  FakeOutput::Advance(0.1);
  const size_t from = RenderedFrames();
  AudioEngine::Play(effect);
  ASSERT_NO_THROW(FakeOutput::Advance(0.3));
  // The one buffer in which the effect ended (and its end failed) is silent; the
  // song plays on before and after it, the frames counted without a gap.
  const auto left = LeftFrom(from);
  const auto silent = std::count(left.begin(), left.end(), int16_t(0));
  EXPECT_EQ(silent, 441) << "one buffer of the fake device";
  EXPECT_EQ(std::count(left.begin(), left.end(), int16_t(6000)) + std::count(left.begin(), left.end(), int16_t(5000)) + silent,
            static_cast<long>(left.size()));
  EXPECT_EQ(left.back(), 5000);
  EXPECT_EQ(RenderedFrames() - from, left.size());
  EXPECT_GT(AudioEngine::GetPosition(song), 0.35);
}

TEST_F(Engine, LoudMixesClipInsteadOfWrapping) {
  const uint32_t x = Make(ConstantPcm(44100, 2, 0.1, 30000));
  const uint32_t y = Make(ConstantPcm(44100, 2, 0.1, -30000));
  const uint32_t z = Make(ConstantPcm(44100, 2, 0.1, 30000));
  AudioEngine::SetVolume(y, std::nanf(""));  // nonsense volumes are silence
  const size_t from = RenderedFrames();
  for (uint32_t h : {x, y, z}) AudioEngine::Play(h);
  FakeOutput::Advance(0.2);
  const auto left = LeftFrom(from);
  EXPECT_EQ(std::count(left.begin(), left.end(), int16_t(32767)), 4410);
}

TEST_F(Engine, ShortSoundsAreDecodedOnceUntilTheirFileChanges) {
  using namespace TestSounds;
  const auto dir = ScratchFolder("engine-files");
  const std::string path = (dir / "hit.wav").string();
  auto levelOf = [&](uint32_t h) {
    const size_t from = RenderedFrames();
    AudioEngine::Play(h);
    FakeOutput::Advance(0.03);
    AudioEngine::FreeStream(h);
    return LeftFrom(from).at(0);
  };
  WriteFile(path, WavBytes(44100, 1, 16, false, Constant(44100, 1, 0.1, 0.25f)));
  EXPECT_NEAR(levelOf(AudioEngine::CreateStream(path.c_str())), 8192, 1);
  EXPECT_NEAR(levelOf(AudioEngine::CreateStream(path.c_str())), 8192, 1);
  // Decoded ahead: a stream plays what was decoded then, not the file as it is
  // now while its size and time are unchanged (here put back by hand).
  const std::string ahead = (dir / "ahead.wav").string();
  WriteFile(ahead, WavBytes(44100, 1, 16, false, Constant(44100, 1, 0.1, 0.125f)));
  EXPECT_TRUE(AudioEngine::Preload(ahead.c_str()));
  const auto written = std::filesystem::last_write_time(ahead);
  WriteFile(ahead, WavBytes(44100, 1, 16, false, Constant(44100, 1, 0.1, 0.75f)));
  std::filesystem::last_write_time(ahead, written);
  EXPECT_NEAR(levelOf(AudioEngine::CreateStream(ahead.c_str())), 4096, 1);
  EXPECT_FALSE(AudioEngine::Preload((dir / "none.wav").string().c_str()));
  // Rewritten with other samples (and another length): the new sound plays.
  WriteFile(path, WavBytes(44100, 1, 16, false, Constant(44100, 1, 0.2, -0.5f)));
  EXPECT_NEAR(levelOf(AudioEngine::CreateStream(path.c_str())), -16384, 1);
  // Gone, or a folder: no stream, whatever was decoded before.
  std::filesystem::remove(path);
  EXPECT_EQ(AudioEngine::CreateStream(path.c_str()), 0u);
  EXPECT_EQ(AudioEngine::CreateStream(dir.string().c_str()), 0u);
}

// A song streams from its file: it plays sample for sample well past what is
// held decoded at once, and a file that fails under it (here: cut short while
// it plays) ends the song where decoding stopped, like a song's end.
// A 30 s mono song whose every sample tells where it lies in the song.
int16_t SongValue(uint64_t i) { return int16_t(int64_t(i % 30011) - 15000); }
constexpr uint32_t kSongFrames = 30 * 44100;

std::string WriteLongSong(const char* folder) {
  using namespace TestSounds;
  auto bytes = WavBytes(44100, 1, 16, false, {});
  for (uint32_t i = 0; i < kSongFrames; ++i) Put16(bytes, uint16_t(SongValue(i)));
  for (auto [at, v] : {std::pair<size_t, uint32_t>{4, uint32_t(bytes.size() - 8)}, {40, kSongFrames * 2}})
    for (int b = 0; b < 4; ++b) bytes[at + b] = uint8_t(v >> (8 * b));
  return WriteFile(ScratchFolder(folder) / "long.wav", bytes);
}

bool Noted(const char* what) {
  const auto& notes = FakeOutput::Notes();
  return std::any_of(notes.begin(), notes.end(), [&](const std::string& n) { return n.find(what) != n.npos; });
}

TEST_F(Engine, SongsStreamAndEndWhereTheirFileFails) {
  auto value = SongValue;
  const std::string path = WriteLongSong("engine-song");

  int ends = 0;
  const uint32_t song = AudioEngine::CreateSongStream(path.c_str());
  ASSERT_NE(song, 0u);
  made.push_back(song);
  AudioEngine::SetEndProc(song, [](uint32_t, void* user) { ++*static_cast<int*>(user); }, &ends);
  const size_t from = RenderedFrames();
  AudioEngine::Play(song);
  FakeOutput::Advance(10.0);
  EXPECT_NEAR(AudioEngine::GetPosition(song), 10.0 - kQueue, 0.011);
  // The file loses all after 20 s while the song is at 10 s, a few seconds
  // decoded ahead of it.
  constexpr double kCut = 20.0;
  std::filesystem::resize_file(path, 44 + 2 * size_t(kCut * 44100));
  FakeOutput::Advance(15.0);
  EXPECT_NEAR(AudioEngine::GetPosition(song), kCut, 1e-4) << "it rests at the end of what decoded";
  EXPECT_EQ(ends, 1);
  AudioEngine::SongStats stats;
  ASSERT_TRUE(AudioEngine::GetSongStats(song, stats));
  EXPECT_TRUE(stats.decodeEnded && stats.decodeFailed);
  EXPECT_EQ(stats.decodedFrames, uint64_t(kCut * 44100));
  EXPECT_EQ(stats.expectedFrames, kSongFrames);
  EXPECT_EQ(stats.dryCount, 0u);
  EXPECT_TRUE(Noted("audio: song stopped decoding at ")) << "the early end is in the log";
  const auto left = LeftFrom(from);
  size_t start = 0;
  while (start < left.size() && left[start] == 0) ++start;
  ASSERT_GE(left.size() - start, size_t(kCut * 44100));
  for (size_t i = 0; i < size_t(kCut * 44100); ++i) ASSERT_EQ(left[start + i], value(i)) << i;
  for (size_t i = start + size_t(kCut * 44100); i < left.size(); ++i) ASSERT_EQ(left[i], 0) << i;

  // Played again after its end, it starts from its first sample.
  const size_t again = RenderedFrames();
  AudioEngine::Play(song);
  FakeOutput::Advance(kQueue + 0.5);
  EXPECT_NEAR(AudioEngine::GetPosition(song), 0.5, 0.011);
  const auto replay = LeftFrom(again);
  const auto first = std::find_if(replay.begin(), replay.end(), [](int16_t v) { return v != 0; });
  ASSERT_NE(first, replay.end());
  EXPECT_EQ(*first, value(0));
  EXPECT_EQ(first[4410], value(4410));
}

// How many files of this process are open on `path` (Linux: /proc/self/fd).
int OpenOn(const std::string& path) {
  const auto target = std::filesystem::canonical(path);
  int n = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    n += std::filesystem::read_symlink(fd.path(), ec) == target;
  }
  return n;
}

// A song holds its file and decoder only while it decodes: one decoded to its
// end lets go of them on the decoder thread (and opens the file again to play
// once more), and one replaced by the next chart's is released there whole.
TEST_F(Engine, SongsLetGoOfTheirFilesOnceDecodedToTheEndOrReplaced) {
  auto value = SongValue;
  const std::string path = WriteLongSong("engine-let-go");
  const uint32_t song = AudioEngine::CreateSongStream(path.c_str());
  ASSERT_NE(song, 0u);
  made.push_back(song);
  AudioEngine::Play(song);
  FakeOutput::Advance(10.0);
  EXPECT_EQ(OpenOn(path), 1) << "decoding";
  FakeOutput::Advance(21.0);  // past its 30 s
  AudioEngine::SongStats stats;
  ASSERT_TRUE(AudioEngine::GetSongStats(song, stats));
  ASSERT_TRUE(stats.decodeEnded);
  EXPECT_EQ(OpenOn(path), 0) << "decoded to its end and played out";

  // Played again after its end, it starts from its first sample, from the file opened anew.
  const size_t again = RenderedFrames();
  AudioEngine::Play(song);
  FakeOutput::Advance(kQueue + 0.5);
  EXPECT_EQ(OpenOn(path), 1);
  EXPECT_NEAR(AudioEngine::GetPosition(song), 0.5, 0.011);
  const auto replay = LeftFrom(again);
  const auto first = std::find_if(replay.begin(), replay.end(), [](int16_t v) { return v != 0; });
  ASSERT_NE(first, replay.end());
  EXPECT_EQ(*first, value(0));
  EXPECT_EQ(first[4410], value(4410));
  AudioEngine::Stop(song);

  // Fifty charts, each song freed for the next: one stays open, the rest are released.
  const auto notesBefore = FakeOutput::Notes().size();
  uint32_t current = 0;
  for (int chart = 0; chart < 50; ++chart) {
    if (current) AudioEngine::FreeStream(current);
    current = AudioEngine::CreateSongStream(path.c_str());
    ASSERT_NE(current, 0u);
    AudioEngine::Play(current);
    FakeOutput::Advance(0.2);
  }
  EXPECT_EQ(OpenOn(path), 2) << "the first song, replaying, and the last chart's";
  const auto& notes = FakeOutput::Notes();
  EXPECT_EQ(std::count_if(notes.begin() + long(notesBefore), notes.end(),
                          [](const std::string& n) { return n.find("audio: song released") != n.npos; }),
            49);
  AudioEngine::FreeStream(current);
}

// A decoder that falls behind: the song plays what it has, then stands still
// in silence, its position held to what was heard, and plays on from the next
// sample once decoding has caught up. Each dry spell is counted and logged.
TEST_F(Engine, ASongThatRunsDryStandsStillAndPlaysOnFromWhereItStood) {
  const std::string path = WriteLongSong("engine-dry");
  const uint32_t song = AudioEngine::CreateSongStream(path.c_str());
  ASSERT_NE(song, 0u);
  made.push_back(song);
  const size_t from = RenderedFrames();
  AudioEngine::Play(song);
  FakeOutput::Advance(2.0);
  FakeOutput::HoldDecoder(true);
  FakeOutput::Advance(7.0);  // more than the few seconds decoded ahead
  const double held = AudioEngine::GetPosition(song);
  EXPECT_GT(held, 5.0);
  EXPECT_LT(held, 6.5);
  FakeOutput::Advance(1.0);
  EXPECT_EQ(AudioEngine::GetPosition(song), held) << "a dry song stands still";
  AudioEngine::SongStats stats;
  ASSERT_TRUE(AudioEngine::GetSongStats(song, stats));
  EXPECT_EQ(stats.dryCount, 0u) << "counted when it ends";

  FakeOutput::HoldDecoder(false);
  FakeOutput::Advance(1.0);
  ASSERT_TRUE(AudioEngine::GetSongStats(song, stats));
  EXPECT_EQ(stats.dryCount, 1u);
  EXPECT_EQ(stats.longestDrySeconds, stats.drySeconds);
  EXPECT_NEAR(stats.drySeconds, 10.0 - held, 0.011);  // from where it stood to the decoder's return
  // What was heard and the position agree: the time since play less the time held.
  const double played = double(FakeOutput::PlayedFrames() - from) / 44100;
  EXPECT_NEAR(AudioEngine::GetPosition(song), played - stats.drySeconds, 0.011);
  EXPECT_TRUE(Noted("audio: song dry spell at ")) << "the spell is in the log";

  // The song as heard: every sample in order, one stretch of silence where it stood.
  const auto left = LeftFrom(from);
  size_t i = 0;
  while (i < left.size() && left[i] == 0) ++i;  // before the first block that played it
  const size_t gap = size_t(std::llround(stats.drySeconds * 44100));
  size_t song_at = 0;
  for (bool gapSeen = false; i < left.size(); ++i, ++song_at) {
    if (!gapSeen && left[i] != SongValue(song_at) &&
        std::all_of(left.begin() + i, left.begin() + std::min(left.size(), i + gap), [](int16_t v) { return v == 0; })) {
      gapSeen = true;
      i += gap;
      if (i >= left.size()) break;
    }
    ASSERT_EQ(left[i], SongValue(song_at)) << "output frame " << i;
  }
  EXPECT_NEAR(double(song_at) / 44100, AudioEngine::GetPosition(song) + kQueue, 0.011);
}

}  // namespace
