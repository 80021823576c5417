// Audio's operations and their failure behaviour, on the hand-driven device.
// One story in order: the module's state lives as long as the program.
#include <gtest/gtest.h>

#include <thread>

#include "audio/audio.h"
#include "audio/audio_engine.h"
#include "audio/fake/fake_output.h"
#include "audio/sound_files.h"

namespace {

constexpr double kQueue = 882 / 44100.0;

using FakeOutput::LeftFrom;
using FakeOutput::RenderedFrames;

}  // namespace

TEST(Audio, Story) {
  using namespace TestSounds;
  const auto dir = ScratchFolder("audio-module");
  const std::string songA = WriteFile(dir / "a.wav", WavBytes(44100, 2, 16, false, Constant(44100, 2, 2.0, 0.25f)));
  const std::string songB = WriteFile(dir / "b.wav", WavBytes(48000, 1, 16, false, Constant(48000, 1, 2.0, 0.5f)));
  const std::string hit = WriteFile(dir / "hit.wav", WavBytes(44100, 1, 16, false, Constant(44100, 1, 0.1, 0.5f)));
  const std::string missing = (dir / "missing.wav").string();

  // Without a device nothing starts, and each call tries again.
  FakeOutput::SetDeviceAvailable(false);
  EXPECT_EQ(Audio::GetSongPosition(), 0.0);
  EXPECT_FALSE(Audio::Initialize());
  EXPECT_FALSE(Audio::Initialize());
  EXPECT_FALSE(Audio::LoadSong(songA)) << "no stream without output";
  EXPECT_EQ(Audio::GetSongLoadFailure(), songA + " (no sound output)");
  Audio::PlaySong();
  Audio::StopSong();
  Audio::PlayEffect(hit, 0.2f);
  EXPECT_EQ(Audio::GetSongPosition(), 0.0);
  EXPECT_EQ(FakeOutput::OpenCount(), 0);

  // Started ahead on another thread, without a device: nothing starts, and
  // the game's thread still tries for itself.
  std::thread([&] { Audio::StartAhead({hit}); }).join();
  EXPECT_EQ(FakeOutput::OpenCount(), 0);
  EXPECT_FALSE(Audio::Initialize());

  // The device appears: the start-up thread starts it, and the game's calls leave it be.
  FakeOutput::SetDeviceAvailable(true);
  std::thread([&] { Audio::StartAhead({hit}); }).join();
  EXPECT_EQ(FakeOutput::OpenCount(), 1);
  EXPECT_TRUE(Audio::Initialize());
  EXPECT_TRUE(Audio::Initialize());
  EXPECT_EQ(FakeOutput::OpenCount(), 1);
  FakeOutput::Advance(0.05);

  // A song plays from its start once asked to.
  ASSERT_TRUE(Audio::LoadSong(songA));
  EXPECT_EQ(Audio::GetSongLoadFailure(), "");
  FakeOutput::Advance(0.1);
  EXPECT_EQ(Audio::GetSongPosition(), 0.0);
  Audio::PlaySong();
  FakeOutput::Advance(kQueue + 0.5);
  EXPECT_NEAR(Audio::GetSongPosition(), 0.5, 0.011);

  // Loading another song drops the playing one at once; the new one waits for PlaySong.
  ASSERT_TRUE(Audio::LoadSong(songB));
  EXPECT_EQ(AudioEngine::StreamCount(), 1u);
  EXPECT_EQ(Audio::GetSongPosition(), 0.0);
  FakeOutput::Advance(kQueue);
  size_t from = RenderedFrames();
  FakeOutput::Advance(0.2);
  for (int16_t s : LeftFrom(from)) ASSERT_EQ(s, 0);
  Audio::PlaySong();
  FakeOutput::Advance(kQueue + 1.0);
  EXPECT_NEAR(Audio::GetSongPosition(), 1.0, 0.011) << "a 48000 Hz song keeps time";

  // The song stops, the effects it leaves behind play out and then free themselves.
  from = RenderedFrames();
  Audio::StopSong();
  Audio::PlayEffect(hit, 0.2f);
  Audio::PlayEffect(hit, 0.2f);
  Audio::PlayEffect(missing, 0.2f);  // skipped without a trace
  EXPECT_EQ(AudioEngine::StreamCount(), 3u);
  FakeOutput::Advance(0.05);
  const auto left = LeftFrom(from);
  ASSERT_FALSE(left.empty());
  EXPECT_NEAR(left.front(), 2 * 0.2 * 0.5 * 32767, 2) << "two hits at 0.2 each, no song";
  FakeOutput::Advance(0.2);
  EXPECT_EQ(AudioEngine::StreamCount(), 1u);
  const double stoppedAt = Audio::GetSongPosition();
  FakeOutput::Advance(0.5);
  EXPECT_EQ(Audio::GetSongPosition(), stoppedAt) << "a stopped song stands still";

  // A load that fails still drops the old song: nothing plays, the position reads 0.
  EXPECT_FALSE(Audio::LoadSong(missing));
  EXPECT_EQ(Audio::GetSongLoadFailure(), missing + " (missing)") << "the player sees which file and why";
  EXPECT_EQ(AudioEngine::StreamCount(), 0u);
  EXPECT_EQ(Audio::GetSongPosition(), 0.0);
  Audio::PlaySong();
  Audio::StopSong();
  FakeOutput::Advance(0.2);
  EXPECT_EQ(Audio::GetSongPosition(), 0.0);
  EXPECT_EQ(AudioEngine::StreamCount(), 0u);
}
