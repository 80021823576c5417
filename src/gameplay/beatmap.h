#pragma once
// The chart module: exactly one chart, its timeline, lane input, autoplay and play.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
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

// A lane press and the song position (the audio's own, before any offset) at
// the moment it happened.
struct TimedPress {
    LaneMask lanes;
    double position;
};

// A judged press: how far from its note (seconds, negative = early) and how it counted.
struct HitError {
    double offset;
    Judgement judgement;
};
constexpr size_t RecentHitCount = 20;

// How a play went, for the results page: its figures, the mean and spread
// (standard deviation) of the hit error of its Perfect, Good and Bad presses,
// and whether autoplay was on at any moment of it.
struct PlayResult {
    int32_t score = 0;
    double accuracy = 0.0;
    int32_t maxCombo = 0;
    int32_t perfect = 0, good = 0, bad = 0, miss = 0;
    int32_t hitCount = 0;  // the presses the mean and spread are of
    double meanErrorMs = 0.0;
    double spreadMs = 0.0;
    bool autoplay = false;
    bool newBest = false;  // the score beat the best stored before this play
};

// A play stands still (paused), counts in for a second before its song goes
// on (counting in), or runs.
enum class PauseState : int32_t { Running = 0, Paused = 1, CountingIn = 2 };
constexpr double CountInSeconds = 1.0;

namespace Beatmap {
// Loader and chart data
bool Load(const std::string& path);
// Why the last Load failed, as its debugger message without the line end
// ("Beatmap file malformed", "AUDIO LOAD FAILED: song.ogg (missing)", ...); empty after a success.
const std::string& GetLoadFailure();
void ClearNotes();
void AddNote(double time, LaneMask lanes);
// Many notes at once, each with the beat AddNote would give it, in time linear
// in notes plus tempo changes (after a sort when the notes are out of order).
void AddNotes(const std::vector<std::pair<double, LaneMask>>& notes);
void SetBpmChanges(const std::vector<BpmChange>& changes);
void SetJudgeWindows(double perfect, double good, double bad);
void SetBpm(double bpm);
void SetOffset(double offset);
double GetPerfectWindow();
double GetGoodWindow();
double GetBadWindow();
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
// Precise input: with the setting on, the key sampler's presses since the last
// frame, each at the song position of its own moment (Reset drops what queued
// before). Sample once a frame, with the song position just read; false when
// presses are not stamped (setting off, no sampler), and the frame's polled
// keys count instead.
bool SampleTimedPresses(double songPosition);
const std::vector<TimedPress>& GetTimedPresses();

// Chart play
void Update();
// Start-up thread, before any chart: the sound output started and the hit sound
// decoded, so that the game's thread waits for neither.
void PrepareSound();
int32_t GetScore();
int32_t GetCombo();
Judgement GetLastJudgement();
// The latest judged presses, oldest first, for the hit-error meter.
const std::vector<HitError>& GetRecentHits();
// Every judged press of the play since the last Reset, oldest first.
const std::vector<HitError>& GetPlayHits();
// The figures of the play so far (of the play that ended, once it has).
PlayResult GetPlayResult();
// True once after each chart that played to its end and recorded its result.
bool TakeChartEnd();

// Pause: the song stops, and so do judging and the end countdown. Resume
// counts in for CountInSeconds on the performance counter, song time running
// from a second before where the song stopped, with judging in time, and then
// the song goes on from that very point. Pausing during the count-in pauses
// again. Reset ends any pause.
void TogglePause();
PauseState GetPauseState();
// Seconds of the count-in left (0 unless counting in).
double GetCountInLeft();
}  // namespace Beatmap
