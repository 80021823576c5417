// The chart's notes, tempo map, judge windows and offset, and their accessors.
#include <algorithm>
#include <utility>
#include <vector>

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

void AddNotes(const std::vector<std::pair<double, LaneMask>>& added) {
    const size_t first = notes.size();
    notes.reserve(first + added.size());
    for (const auto& [time, lanes] : added) notes.push_back(Note{time, 0.0, lanes, false});
    if (tempoMap.empty()) {
        for (size_t i = first; i < notes.size(); ++i) notes[i].beat = BeatAt(notes[i].time);
        return;
    }
    // The notes in time order (a file's are nearly always so already), so that
    // one walk along the tempo map serves them all.
    std::vector<uint32_t> order(added.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto earlier = [&](uint32_t a, uint32_t b) { return added[a].first < added[b].first; };
    if (!std::is_sorted(order.begin(), order.end(), earlier)) std::stable_sort(order.begin(), order.end(), earlier);
    // The walk adds up the same terms in the same order as BeatAt does for
    // each note alone, so every beat comes out bit for bit the same.
    size_t next = 0;  // the first change the walk has not passed
    double beat = 0.0, previousTime = 0.0, tempo = currentBpm;
    for (const uint32_t i : order) {
        const double x = added[i].first;
        while (next < tempoMap.size() && !(x < tempoMap[next].time)) {
            beat += tempo / 60.0 * (tempoMap[next].time - previousTime);
            previousTime = tempoMap[next].time;
            tempo = tempoMap[next].bpm;
            ++next;
        }
        double b = beat;
        if (x > previousTime) b += (x - previousTime) * tempo / 60.0;
        notes[first + i].beat = b;
    }
}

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
double GetGoodWindow() { return goodWindow; }
double GetBadWindow() { return badWindow; }
bool HasNote(uint32_t i) { return i < notes.size(); }
double GetNoteBeat(uint32_t i) { return i < notes.size() ? notes[i].beat : 0.0; }
LaneMask GetNoteLanes(uint32_t i) { return i < notes.size() ? notes[i].lanes : 0; }
bool IsNoteJudged(uint32_t i) { return i < notes.size() && notes[i].judged; }

}  // namespace Beatmap
