#pragma once
#include <string>
#include <vector>

// Song and sound-effect output. At most one song; effects free themselves.
namespace Audio {
bool Initialize();
bool LoadSong(const std::string& path);
// Why the last LoadSong failed: the file and the reason ("song.ogg (damaged)");
// empty after a success.
const std::string& GetSongLoadFailure();
void PlaySong();
void StopSong();
double GetSongPosition();
void PlayEffect(const std::string& path, float volume);
// Off the game's thread, once, before any chart: starts the output and decodes
// `effects`, so that neither a chart's first start nor its first hit waits for
// that on the game's thread (under Wine the output's start alone takes about
// 100 ms). The module's own calls are unchanged: Initialize still starts the
// output where this failed, and waits for it while this is starting it.
void StartAhead(const std::vector<std::string>& effects);
}  // namespace Audio
