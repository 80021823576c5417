#pragma once
#include <string>

// Song and sound-effect output. At most one song; effects free themselves.
namespace Audio {
bool Initialize();
bool LoadSong(const std::string& path);
void PlaySong();
void StopSong();
double GetSongPosition();
void PlayEffect(const std::string& path, float volume);
}  // namespace Audio
