// The play frame: judging notes, score, combo, multiplier and the end of the chart.
#include <algorithm>
#include <cmath>
#include <limits>

#include "frame/audio.h"
#include "frame/overlay_mode.h"
#include "gameplay/beatmap.h"
#include "gameplay/chart_state.h"
#include "gameplay/dance.h"
#include "scores/score_store.h"

namespace Beatmap {
using namespace State;

namespace {
constexpr int32_t PerfectPoints = 300;
constexpr int32_t GoodPoints = 150;
constexpr int32_t BadPoints = 50;  // never multiplied
constexpr int32_t MaxMultiplier = 20;
constexpr float EndSeconds = 3.0f;
constexpr const char* HitSound = "PulsewickAssets/PWsoft.mp3";
constexpr float HitSoundVolume = 0.2f;

void JudgeAtCursor(Judgement judgement) {
    ++judgedCount;
    notes[noteCursor].judged = true;
    ++noteCursor;
    lastJudgement = judgement;
}

void BreakCombo() {
    combo = 0;
    multiplier = 1;
}

void Hit(int32_t points) {
    ++combo;
    multiplier = combo / 10 + 1;
    if (multiplier > MaxMultiplier) multiplier = MaxMultiplier;
    score += points * multiplier;
    if (combo > highestCombo) highestCombo = combo;
}

// A press of `pressed` at song time `at`, against the note at the cursor.
void JudgePress(LaneMask pressed, double at) {
    const Note& note = notes[noteCursor];
    const double t = at - note.time;
    if (t < -badWindow || t > badWindow) return;  // too far from the note: the press is free

    if ((pressed & note.lanes) != note.lanes) {
        BreakCombo();
        JudgeAtCursor(Miss);
        return;
    }
    const double distance = std::fabs(t);
    if (distance <= perfectWindow) {
        Hit(PerfectPoints);
        ++perfectCount;
        JudgeAtCursor(Perfect);
    } else if (distance <= goodWindow) {
        Hit(GoodPoints);
        ++goodCount;
        JudgeAtCursor(Good);
    } else {
        score += BadPoints;
        ++badCount;
        BreakCombo();
        JudgeAtCursor(Bad);
    }
    Audio::PlayEffect(HitSound, HitSoundVolume);
}

// The score as the 32-bit world sees it (the playfield and the score file).
int32_t SaturatedScore() {
    return static_cast<int32_t>(std::min<int64_t>(score, std::numeric_limits<int32_t>::max()));
}

double Accuracy() {
    if (judgedCount == 0) return 0.0;
    return (perfectCount + 0.7 * goodCount + 0.4 * badCount) / judgedCount * 100.0;
}

void EndChart() {
    chartEnding = false;
    Audio::StopSong();
    Dance::SetEnabled(false);
    RecordResult(SelectedStem(), SaturatedScore(), highestCombo, Accuracy());
    SetOverlayMode(Menu);
}
}  // namespace

void Update() {
    AdvanceSongTime();
    const double t = songTime;

    // Autoplay presses every note it has reached at that note's own time, before
    // a late frame could count the note as passed.
    if (autoplay) AutoplayReachedNotes(JudgePress);

    while (HasNextNote() && !notes[noteCursor].judged && t > notes[noteCursor].time + badWindow) {
        BreakCombo();
        JudgeAtCursor(Miss);
    }

    // The keys' presses are judged at this frame's song time (under autoplay
    // every press was judged above).
    const LaneMask pressed = GetPressedLanes();
    if (!autoplay && pressed != 0 && HasNextNote()) JudgePress(pressed, t);

    if (!chartEnding && HasNextNote()) return;
    if (!chartEnding) {
        chartEnding = true;
        endCountdown = EndSeconds;
    }
    endCountdown -= playDelta;
    if (endCountdown > 0.0f) return;
    EndChart();
}

int32_t GetScore() { return SaturatedScore(); }
int32_t GetCombo() { return combo; }
Judgement GetLastJudgement() { return lastJudgement; }

}  // namespace Beatmap
