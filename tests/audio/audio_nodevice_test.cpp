// Without any sound device (ctest runs this with no reachable PulseAudio).
#include <gtest/gtest.h>

#include "audio/audio.h"

TEST(AudioWithoutDevice, NothingStartsAndNothingBreaks) {
  EXPECT_FALSE(Audio::Initialize());
  EXPECT_FALSE(Audio::Initialize()) << "each call tries again and fails again";
  EXPECT_FALSE(Audio::LoadSong("sine44k.mp3"));
  Audio::PlaySong();
  Audio::StopSong();
  Audio::PlayEffect("hit.mp3", 0.2f);
  EXPECT_EQ(Audio::GetSongPosition(), 0.0);
}
