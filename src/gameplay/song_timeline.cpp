// Where the chart stands: song time, the tempo walk, the current beat, the note cursor.
#include <algorithm>

#include "audio/audio.h"
#include "gameplay/beatmap.h"
#include "gameplay/chart_state.h"
#include "gameplay/dance.h"
#include "platform/frame_clock.h"
#include "settings/settings.h"

namespace Beatmap {
using namespace State;

void Reset() {
    songTime = 0.0f;
    playClock = FrameClock{};
    ClearNotes();
    SetBpmChanges({});
    currentBpm = 140.0;

    score = 0;
    combo = 0;
    highestCombo = 0;
    multiplier = 1;
    judgedCount = 0;
    perfectCount = 0;
    goodCount = 0;
    badCount = 0;
    chartEnding = false;
    endCountdown = 0.0f;
    // Neither may leak into the next chart: the playfield would show the old
    // judgement, and autoplay would skip the note with the same index.
    lastJudgement = None;
    lastAutoPressedNote = -1;
    autoPulseLanes = 0;
    autoPulseEnd = 0.0;
    recentHits.clear();
    DropTimedPresses();
    playHits.clear();
    autoplayUsed = false;
    resultNewBest = false;
    chartEnded = false;
    pauseState = PauseState::Running;
}

void AdvanceSongTime() {
    const double position = PlayPosition();
    songTime = static_cast<float>(position + offset + GetSettings().PlayerOffset);
    SampleTimedPresses(position);

    const double t = songTime;
    while (tempoCursor < tempoMap.size() && t >= tempoMap[tempoCursor].time) {
        const BpmChange& change = tempoMap[tempoCursor];
        // The stretch ending here ran at the current tempo from the last change (or 0).
        const double stretchStart = tempoCursor == 0 ? 0.0 : tempoMap[tempoCursor - 1].time;
        beatsAtLastChange += currentBpm / 60.0 * (change.time - stretchStart);
        timeOfLastChange = change.time;
        currentBpm = change.bpm;
        ++tempoCursor;
    }

    if (GetSettings().SyncJellyToCurrentBPM) Dance::SetJellyBpm(static_cast<float>(currentBpm));
    playDelta = FrameClock::Tick(playClock);
}

float GetSongTime() { return songTime; }

double GetCurrentBeat() {
    const double t = songTime;
    if (tempoMap.empty()) return currentBpm / 60.0 * t;
    if (tempoCursor == 0 && tempoMap[0].time > t) return currentBpm / 60.0 * t;
    return std::max(0.0, t - timeOfLastChange) * currentBpm / 60.0 + beatsAtLastChange;
}

uint32_t GetNoteIndex() { return noteCursor; }
bool HasNextNote() { return noteCursor < notes.size(); }
LaneMask GetNextNoteLanes() { return HasNextNote() ? notes[noteCursor].lanes : 0; }
double GetTimeToNextNote() {
    return HasNextNote() ? notes[noteCursor].time - static_cast<double>(songTime) : 999999.0;
}
float GetDeltaTime() { return playDelta; }

}  // namespace Beatmap
