#pragma once
// State of the chart module, shared by its source files (loader, timeline,
// lane input, chart play). Not for use outside gameplay/ (tests read it).
#include <cstdint>
#include <vector>

#include "gameplay/beatmap.h"
#include "platform/frame_clock.h"

namespace Beatmap::State {

// Chart data
inline std::vector<Note> notes;
inline std::vector<BpmChange> tempoMap;  // ascending by time
inline double currentBpm = 140.0;
inline double perfectWindow = 0.045;
inline double goodWindow = 0.075;
inline double badWindow = 0.115;
inline double offset = -0.05;

// Song timeline
inline float songTime = 0.0f;
inline uint32_t tempoCursor = 0;
inline double beatsAtLastChange = 0.0;
inline double timeOfLastChange = 0.0;
inline uint32_t noteCursor = 0;
inline FrameClock playClock;
inline float playDelta = 0.0f;

// Lane input and autoplay
inline int32_t laneKeys[6] = {85, 74, 75, 73, 76, 79};  // U J K I L O
inline bool autoplay = false;
inline LaneMask downLanes = 0;
inline LaneMask previousDownLanes = 0;
inline LaneMask pressedLanes = 0;
inline LaneMask heldLanes = 0;
inline LaneMask pulseLanes = 0;
inline float pulseTimer = 0.0f;
inline LaneMask holdLanes = 0;
inline float holdTimer = 0.0f;
inline int32_t lastAutoPressedNote = -1;
inline LaneMask autoPulseLanes = 0;  // the lanes of autoplay's last press, down until
inline double autoPulseEnd = 0.0;    // this song time

// Presses stamped when they happened (the precise-input setting)
inline bool timedInput = false;               // this frame's presses come stamped
inline std::vector<TimedPress> timedPresses;  // this frame's, oldest first
inline bool timedHavePrevious = false;        // a frame's (counter, position) to interpolate from
inline uint64_t timedPreviousCounter = 0;
inline double timedPreviousPosition = 0.0;
inline LaneMask chordLanes = 0;  // presses gathered into one chord, not judged yet
inline double chordTime = 0.0;   // song time of its first press

// Chart play
inline int64_t score = 0;  // wide: a long chart at x20 passes the 32-bit limit
inline int32_t combo = 0;
inline int32_t highestCombo = 0;
inline int32_t multiplier = 1;
inline int32_t judgedCount = 0;
inline int32_t perfectCount = 0;
inline int32_t goodCount = 0;
inline int32_t badCount = 0;
inline Judgement lastJudgement = None;
inline std::vector<HitError> recentHits;  // oldest first, at most RecentHitCount
inline bool chartEnding = false;
inline float endCountdown = 0.0f;

// The play as a whole, for its results
inline std::vector<HitError> playHits;  // every judged press, oldest first
inline bool autoplayUsed = false;       // autoplay was on in some frame of the play
inline bool resultNewBest = false;      // set when the play's result is recorded
inline bool chartEnded = false;         // the play ended and recorded; not yet taken

// Pause and count-in
inline PauseState pauseState = PauseState::Running;
inline double countInTo = 0.0;         // song position where the song goes on
inline uint64_t countInStart = 0;      // performance counter when the count-in began
inline uint64_t countInFrequency = 0;  // its ticks per second

}  // namespace Beatmap::State

namespace Beatmap {
// Beat position of song time x along the tempo map, the current tempo holding
// before its first change.
double BeatAt(double x);

// Autoplay's presses, once the frame's song time is known: every note that the
// song time has reached is pressed at its own time, in order, and handed to
// `judge` with the lanes pressed and that time. However far apart frames come
// (a slow frame rate, a stall), each note is pressed when it is due.
void AutoplayReachedNotes(void (*judge)(LaneMask pressed, double at));

// Forgets every stamped press, queued or gathered: a new chart or recording begins.
void DropTimedPresses();

// The song position a play frame goes by: the song's own, or during a
// count-in the count-in's clock (which ends it, and starts the song, once the
// second is over).
double PlayPosition();
}  // namespace Beatmap
