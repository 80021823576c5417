// The play frame: judging notes, score, combo, multiplier and the end of the chart.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "audio/audio.h"
#include "gameplay/beatmap.h"
#include "gameplay/chart_state.h"
#include "gameplay/dance.h"
#include "platform/platform.h"
#include "scores/score_store.h"
#include "settings/overlay_mode.h"
#include "settings/settings.h"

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
// Stamped presses of different lanes this close together are one chord.
constexpr double ChordSeconds = 0.025;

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

const char* const JudgementNames[] = {"None", "Perfect", "Good", "Bad", "Miss"};

// A judged press: the meter's history and one debugger line with the signed
// distance from the note ("Perfect -12.5 ms"; negative is early).
void NotePress(Judgement judgement, double t) {
    if (recentHits.size() >= RecentHitCount) recentHits.erase(recentHits.begin());
    recentHits.push_back({t, judgement});
    playHits.push_back({t, judgement});
    char line[48];
    std::snprintf(line, sizeof line, "%s %+.1f ms", JudgementNames[judgement], t * 1000.0);
    Platform::DebugOutput(line);
}

// A press of `pressed` at song time `at`, against the note at the cursor.
void JudgePress(LaneMask pressed, double at) {
    const Note& note = notes[noteCursor];
    const double t = at - note.time;
    if (t < -badWindow || t > badWindow) return;  // too far from the note: the press is free

    if ((pressed & note.lanes) != note.lanes) {
        BreakCombo();
        JudgeAtCursor(Miss);
        NotePress(Miss, t);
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
    NotePress(lastJudgement, t);
    Audio::PlayEffect(HitSound, HitSoundVolume);
}

// Every note whose window closed before song time t is a Miss.
void SweepMisses(double t) {
    while (HasNextNote() && !notes[noteCursor].judged && t > notes[noteCursor].time + badWindow) {
        BreakCombo();
        JudgeAtCursor(Miss);
    }
}

void JudgeChord() {
    SweepMisses(chordTime);
    if (HasNextNote()) JudgePress(chordLanes, chordTime);
    chordLanes = 0;
}

// Stamped presses, judged at their own times in the order they happened. Lanes
// pressed within ChordSeconds make one chord, judged at its first press, so a
// chord note is hit by its keys pressed together whichever frames saw them. A
// chord that covers its note is judged at once; one that does not waits out
// the chord time for its other keys, then counts as it stands.
void JudgeTimedPresses(double t) {
    for (const TimedPress& press : GetTimedPresses()) {
        const double at = press.position + offset + GetSettings().PlayerOffset;
        if (chordLanes != 0 && (at - chordTime > ChordSeconds || (chordLanes & press.lanes) != 0)) JudgeChord();
        if (chordLanes == 0) chordTime = at;
        chordLanes |= press.lanes;
        SweepMisses(chordTime);
        if (!HasNextNote() || (chordLanes & notes[noteCursor].lanes) == notes[noteCursor].lanes) JudgeChord();
    }
    if (chordLanes != 0 && t - chordTime > ChordSeconds) JudgeChord();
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
    const ScoreRecord before = RecordResult(SelectedStem(), SaturatedScore(), highestCombo, Accuracy());
    resultNewBest = SaturatedScore() > before.bestScore;
    chartEnded = true;
    SetOverlayMode(Menu);
}
}  // namespace

void Update() {
    if (autoplay) autoplayUsed = true;
    if (pauseState == PauseState::Paused) return;  // no song time, judging or countdown
    AdvanceSongTime();
    const double t = songTime;

    // Autoplay presses every note it has reached at that note's own time, before
    // a late frame could count the note as passed.
    if (autoplay) {
        chordLanes = 0;
        AutoplayReachedNotes(JudgePress);
    } else if (timedInput) {
        JudgeTimedPresses(t);
    } else if (chordLanes != 0) {
        JudgeChord();  // the setting went off with a chord gathering
    }

    // A chord still gathering keys holds back the misses after its press.
    SweepMisses(chordLanes != 0 && chordTime < t ? chordTime : t);

    // Polled keys are judged at this frame's song time (under autoplay every
    // press was judged above; stamped ones were too).
    const LaneMask pressed = GetPressedLanes();
    if (!autoplay && !timedInput && pressed != 0 && HasNextNote()) JudgePress(pressed, t);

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
const std::vector<HitError>& GetRecentHits() { return recentHits; }
const std::vector<HitError>& GetPlayHits() { return playHits; }

PlayResult GetPlayResult() {
    PlayResult r;
    r.score = SaturatedScore();
    r.accuracy = Accuracy();
    r.maxCombo = highestCombo;
    r.perfect = perfectCount;
    r.good = goodCount;
    r.bad = badCount;
    r.miss = judgedCount - perfectCount - goodCount - badCount;
    // A Miss by a wrong lane has a distance too, but says nothing of timing.
    double sum = 0.0;
    for (const HitError& hit : playHits)
        if (hit.judgement != Miss) {
            sum += hit.offset;
            ++r.hitCount;
        }
    if (r.hitCount > 0) {
        const double mean = sum / r.hitCount;
        double squares = 0.0;
        for (const HitError& hit : playHits)
            if (hit.judgement != Miss) squares += (hit.offset - mean) * (hit.offset - mean);
        r.meanErrorMs = mean * 1000.0;
        r.spreadMs = std::sqrt(squares / r.hitCount) * 1000.0;
    }
    r.autoplay = autoplayUsed;
    r.newBest = resultNewBest;
    return r;
}

bool TakeChartEnd() {
    const bool ended = chartEnded;
    chartEnded = false;
    return ended;
}

void PrepareSound() { Audio::StartAhead({HitSound}); }

}  // namespace Beatmap
