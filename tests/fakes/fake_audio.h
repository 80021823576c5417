#pragma once
// Controls of the audio fake used by native tests: a song clock the test sets,
// switchable failures, and a record of what was asked of the audio output.
#include <string>
#include <vector>

namespace FakeAudio {
struct EffectCall {
    std::string path;
    float volume;
};

void Reset();  // no song, no failures, nothing recorded, not initialised

void SetSongPosition(double seconds);  // read back only while a song stream exists
void SetInitializeFails(bool fails);
void SetLoadFails(bool fails);

bool IsInitialized();
bool HasSong();
bool IsSongPlaying();
const std::string& SongPath();       // path of the last LoadSong call
int LoadCalls();
int PlayCalls();
int StopCalls();
const std::vector<EffectCall>& Effects();
}  // namespace FakeAudio
