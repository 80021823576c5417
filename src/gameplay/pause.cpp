// Pause and the count-in after it: the song stops where it is, and when the
// play goes on, song time runs for a second on the performance counter up to
// that point before the song itself plays on from it.
#include <algorithm>
#include <vector>

#include "audio/audio.h"
#include "gameplay/beatmap.h"
#include "gameplay/chart_state.h"
#include "platform/key_sampler.h"
#include "platform/platform.h"

namespace Beatmap {
using namespace State;

namespace {
// Seconds since the count-in began; the whole count-in when the counter fails.
double CountInElapsed() {
    uint64_t now = 0;
    if (countInFrequency == 0 || !Platform::QueryCounter(now) || now < countInStart) return CountInSeconds;
    return static_cast<double>(now - countInStart) / static_cast<double>(countInFrequency);
}
}  // namespace

void TogglePause() {
    if (pauseState != PauseState::Paused) {
        pauseState = PauseState::Paused;
        Audio::StopSong();
        return;
    }
    // Where the song stopped: what the output had left to play has been heard
    // by now, so this is where it goes on from.
    countInTo = Audio::GetSongPosition();
    uint64_t frequency = 0;
    countInFrequency = Platform::QueryCounter(countInStart) && Platform::QueryCounterFrequency(frequency) ? frequency : 0;
    pauseState = PauseState::CountingIn;
    // The pause is no play time, and presses made during it are not judged.
    playClock = FrameClock{};
    std::vector<Platform::KeyPress> stale;
    Platform::TakeKeyPresses(stale);
    timedHavePrevious = false;
}

PauseState GetPauseState() { return pauseState; }

double GetCountInLeft() {
    if (pauseState != PauseState::CountingIn) return 0.0;
    return std::max(0.0, CountInSeconds - CountInElapsed());
}

double PlayPosition() {
    if (pauseState != PauseState::CountingIn) return Audio::GetSongPosition();
    const double elapsed = CountInElapsed();
    if (elapsed < CountInSeconds) return countInTo - CountInSeconds + elapsed;
    pauseState = PauseState::Running;
    Audio::PlaySong();
    return std::max(countInTo, Audio::GetSongPosition());
}

}  // namespace Beatmap
