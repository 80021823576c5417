// Songs when the decoder's thread cannot start: a song then decodes only its
// first moments on the caller's thread and would stand still there for good,
// its chart never ending. Its own program: the engine starts once a process.
#include <gtest/gtest.h>

#include <string>

#include "audio/audio.h"
#include "audio/audio_engine.h"
#include "audio/fake/fake_output.h"
#include "audio/sound_files.h"

TEST(SongDecoderThread, WithoutItASongFailsToLoadAndTheNextLoadStartsIt) {
  using namespace TestSounds;
  const std::string song = WriteFile(ScratchFolder("audio-decoder-thread") / "song.wav",
                                     WavBytes(44100, 1, 16, false, Constant(44100, 1, 2.0, 0.25f)));
  FakeOutput::SetDeviceAvailable(true);
  FakeOutput::SetDecoderThreadFails(true);
  ASSERT_TRUE(Audio::Initialize()) << "sound effects need no decoder thread";
  EXPECT_FALSE(Audio::LoadSong(song)) << "a song that could not play to its end is not loaded";
  EXPECT_EQ(AudioEngine::StreamCount(), 0u);

  // The system can give a thread again: the next load starts it, and the song plays to its end.
  FakeOutput::SetDecoderThreadFails(false);
  ASSERT_TRUE(Audio::LoadSong(song));
  EXPECT_EQ(AudioEngine::StreamCount(), 1u);
  Audio::PlaySong();
  FakeOutput::Advance(2.5);
  EXPECT_NEAR(Audio::GetSongPosition(), 2.0, 1e-4) << "it played to its end";
}
