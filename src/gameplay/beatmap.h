#pragma once
// The chart module: exactly one chart, its timeline, lane input, autoplay and play.
#include <cstdint>
#include <string>
#include <vector>

enum Lane : int32_t { SlowSpin = 0, Left = 1, Down = 2, Up = 3, Right = 4, QuickSpin = 5 };
using LaneMask = int32_t;  // bit i stands for lane i

struct BpmChange {
    double time;
    double bpm;
};

struct Note {
    double time;
    double beat;
    LaneMask lanes;
    bool judged;
};

enum Judgement : int32_t { None = 0, Perfect = 1, Good = 2, Bad = 3, Miss = 4 };

namespace Beatmap {
// Loader and chart data
bool Load(const std::string& path);
// Why the last Load failed, as its debugger message without the line end
// ("Beatmap file malformed", "AUDIO LOAD FAILED", ...); empty after a success.
const std::string& GetLoadFailure();
void ClearNotes();
void AddNote(double time, LaneMask lanes);
void SetBpmChanges(const std::vector<BpmChange>& changes);
void SetJudgeWindows(double perfect, double good, double bad);
void SetBpm(double bpm);
void SetOffset(double offset);
double GetPerfectWindow();
bool HasNote(uint32_t i);
double GetNoteBeat(uint32_t i);
LaneMask GetNoteLanes(uint32_t i);
bool IsNoteJudged(uint32_t i);

// Song timeline
void Reset();
void AdvanceSongTime();
float GetSongTime();
double GetCurrentBeat();
uint32_t GetNoteIndex();
bool HasNextNote();
LaneMask GetNextNoteLanes();
double GetTimeToNextNote();
float GetDeltaTime();

// Lane input and autoplay
void UpdateInput();
LaneMask GetPressedLanes();
LaneMask GetHeldLanes();
void SetLaneKey(uint32_t lane, int32_t key);
bool IsAutoplay();
void ToggleAutoplay();

// Chart play
void Update();
int32_t GetScore();
int32_t GetCombo();
Judgement GetLastJudgement();
}  // namespace Beatmap
