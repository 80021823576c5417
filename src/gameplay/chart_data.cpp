// The chart's notes, tempo map, judge windows and offset, and their accessors.
#include "gameplay/beatmap.h"
#include "gameplay/chart_state.h"

namespace Beatmap {
using namespace State;

double BeatAt(double x) {
    if (tempoMap.empty()) return currentBpm / 60.0 * x;
    double beat = 0.0;
    double previousTime = 0.0;
    double tempo = currentBpm;
    for (const BpmChange& change : tempoMap) {
        if (x < change.time) break;
        beat += tempo / 60.0 * (change.time - previousTime);
        previousTime = change.time;
        tempo = change.bpm;
    }
    if (x > previousTime) beat += (x - previousTime) * tempo / 60.0;
    return beat;
}

void ClearNotes() {
    notes.clear();
    noteCursor = 0;
}

void AddNote(double time, LaneMask lanes) { notes.push_back(Note{time, BeatAt(time), lanes, false}); }

void SetBpmChanges(const std::vector<BpmChange>& changes) {
    tempoMap = changes;
    tempoCursor = 0;
    beatsAtLastChange = 0.0;
    timeOfLastChange = 0.0;
}

void SetJudgeWindows(double perfect, double good, double bad) {
    perfectWindow = perfect;
    goodWindow = good;
    badWindow = bad;
}

void SetBpm(double bpm) { currentBpm = static_cast<double>(static_cast<float>(bpm)); }

void SetOffset(double value) { offset = value; }

double GetPerfectWindow() { return perfectWindow; }
double GetBadWindow() { return badWindow; }
bool HasNote(uint32_t i) { return i < notes.size(); }
double GetNoteBeat(uint32_t i) { return i < notes.size() ? notes[i].beat : 0.0; }
LaneMask GetNoteLanes(uint32_t i) { return i < notes.size() ? notes[i].lanes : 0; }
bool IsNoteJudged(uint32_t i) { return i < notes.size() && notes[i].judged; }

}  // namespace Beatmap
