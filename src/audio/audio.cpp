/*
 * Passes song and effect calls on to AudioEngine by stream handle. The one song's handle is kept
 * here between calls, while an effect gets a fresh stream per call, which its end procedure frees.
 */
#include "audio/audio.h"

#include <cstdint>

#include "audio/audio_engine.h"
#include "audio/sound_file.h"

namespace {

uint32_t songStream = 0;  // 0: no song
std::string songFailure;
bool initialised = false;

// Runs on the output thread when an effect has played out; touches only that effect.
void FreeEffect(uint32_t, void* user) { AudioEngine::FreeStream(uint32_t(reinterpret_cast<uintptr_t>(user))); }

}  // namespace

namespace Audio {

bool Initialize() {
  if (!initialised) initialised = AudioEngine::Start();
  return initialised;
}

bool LoadSong(const std::string& path) {
  if (!initialised) initialised = AudioEngine::Start();  // a failure shows as the load failing
  // Freed before the new file is tried, so after a failed load there is no song and its position
  // reads 0.0.
  if (songStream != 0) {
    AudioEngine::FreeStream(songStream);
    songStream = 0;
  }
  std::string why;
  songStream = AudioEngine::CreateSongStream(path.c_str(), &why);
  songFailure = songStream != 0 ? std::string() : path + " (" + why + ")";
  return songStream != 0;
}

const std::string& GetSongLoadFailure() { return songFailure; }

void PlaySong() {
  if (songStream != 0) AudioEngine::Play(songStream);
}

// The position is kept: PlaySong goes on from there, or from 0 once the song has played out.
void StopSong() {
  if (songStream != 0) AudioEngine::Stop(songStream);
}

double GetSongPosition() { return songStream != 0 ? AudioEngine::GetPosition(songStream) : 0.0; }

void PlayEffect(const std::string& path, float volume) {
  const uint32_t effect = AudioEngine::CreateStream(path.c_str());
  if (effect == 0) return;
  AudioEngine::SetVolume(effect, volume);
  // Set before Play, or a very short effect could end unnoticed and its stream would stay in the
  // table.
  AudioEngine::SetEndProc(effect, &FreeEffect, reinterpret_cast<void*>(uintptr_t(effect)));
  AudioEngine::Play(effect);
}

void StartAhead(const std::vector<std::string>& effects) {
  // Leaves `initialised` alone, as that plain bool belongs to the game's thread; Start takes its
  // own lock.
  if (!AudioEngine::Start()) return;
  for (const std::string& effect : effects) AudioEngine::Preload(effect.c_str());
  PrepareMp3Decoding();
}

}  // namespace Audio
