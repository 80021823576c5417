// Link-time fake of the audio output for native tests.
#include "fakes/fake_audio.h"

#include "audio/audio.h"

namespace {
// Audio and FakeAudio work on this one set of variables: a test sets the clock and the failures
// through FakeAudio, the code under test calls Audio, and the test reads back what that left.
// Nothing sounds and the clock moves only when set. A song exists only after Initialize and then
// LoadSong have succeeded.
bool initialized = false;
bool initializeFails = false;
bool loadFails = false;
bool hasSong = false;
bool playing = false;
double position = 0.0;
std::string songPath;
std::string songFailure;
int loadCalls = 0, playCalls = 0, stopCalls = 0;
std::vector<FakeAudio::EffectCall> effects;
}  // namespace

namespace FakeAudio {
void Reset() {
    initialized = initializeFails = loadFails = hasSong = playing = false;
    position = 0.0;
    songPath.clear();
    loadCalls = playCalls = stopCalls = 0;
    effects.clear();
}
void SetSongPosition(double seconds) { position = seconds; }
void SetInitializeFails(bool fails) { initializeFails = fails; }
void SetLoadFails(bool fails) { loadFails = fails; }
bool IsInitialized() { return initialized; }
bool HasSong() { return hasSong; }
bool IsSongPlaying() { return playing; }
const std::string& SongPath() { return songPath; }
int LoadCalls() { return loadCalls; }
int PlayCalls() { return playCalls; }
int StopCalls() { return stopCalls; }
const std::vector<EffectCall>& Effects() { return effects; }
}  // namespace FakeAudio

namespace Audio {
bool Initialize() {
    // Once initialised, later calls succeed even with the failure switch on, so the switch must be
    // set before the first success.
    if (!initialized && !initializeFails) initialized = true;
    return initialized;
}
bool LoadSong(const std::string& path) {
    ++loadCalls;
    songPath = path;
    hasSong = false;  // the previous stream goes first
    playing = false;
    songFailure.clear();
    if (!initialized) songFailure = path + " (no sound output)";
    // Checked last, so this reason replaces the one above when both apply.
    if (loadFails) songFailure = path + " (missing)";
    if (!songFailure.empty()) return false;
    hasSong = true;
    return true;
}
const std::string& GetSongLoadFailure() { return songFailure; }
void PlaySong() {
    ++playCalls;
    // The call is counted even without a song.
    if (hasSong) playing = true;
}
void StopSong() {
    ++stopCalls;
    // The song stays loaded, so GetSongPosition still returns the set clock after a stop.
    playing = false;
}
double GetSongPosition() { return hasSong ? position : 0.0; }
void PlayEffect(const std::string& path, float volume) { effects.push_back({path, volume}); }
void StartAhead(const std::vector<std::string>&) {}  // the output of these tests needs no start
}  // namespace Audio
