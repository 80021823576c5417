#pragma once
// Doubles of the chart module and the dance for the screen tests: a chart view
// the test fills in, and a log of the calls that change things.
#include <string>
#include <utility>
#include <vector>

#include "gameplay/beatmap.h"

namespace ChartDouble {
struct View {
    double songBeat = 0.0;
    uint32_t queueHead = 0;
    std::vector<std::pair<double, LaneMask>> notes;  // beat, lanes
    LaneMask held = 0;
    LaneMask pressed = 0;
    bool autoplay = false;
    Judgement lastJudgement = None;
    int32_t combo = 0;
    int32_t score = 0;
    // What Beatmap::Load gives: empty for a chart that starts, else its reason.
    std::string loadFailure;
    // Stamped presses the next SampleTimedPresses hands out (none: polled keys count).
    std::vector<TimedPress> timedPresses;
    bool timedInput = false;
    std::vector<HitError> recentHits;
    double badWindow = 0.09;
    double perfectWindow = 0.03, goodWindow = 0.06;
    PauseState pauseState = PauseState::Running;
    double countInLeft = 0.0;
    // The play's figures and presses, and whether it has just ended (taken once).
    PlayResult playResult;
    std::vector<HitError> playHits;
    bool chartEnded = false;
    // Dance::SetParams as last called.
    float danceParams[5] = {};
};

View& State();
// "Beatmap::Reset", "Beatmap::Load <path>", "Beatmap::UpdateInput", "Beatmap::Update",
// "Dance::Update", "Dance::SetEnabled <0|1>", "Dance::SetParams".
std::vector<std::string>& Log();
void Reset();
}  // namespace ChartDouble
