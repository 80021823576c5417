/*
 * The Beatmap and Dance functions are defined here over one shared view and one log. Getters
 * return what the test put in the view, while calls such as Load and Update do no chart work and
 * only append their name. Both outlive a single test, so ChartDouble::Reset has to run between
 * tests.
 */
#include "support/chart_doubles.h"

#include "gameplay/dance.h"

namespace {
ChartDouble::View view;
std::vector<std::string> log;
}  // namespace

namespace ChartDouble {
View& State() { return view; }
std::vector<std::string>& Log() { return log; }
void Reset() {
    view = View{};
    log.clear();
}
}  // namespace ChartDouble

namespace Beatmap {
double GetCurrentBeat() { return view.songBeat; }
uint32_t GetNoteIndex() { return view.queueHead; }
bool HasNote(uint32_t i) { return i < view.notes.size(); }
// at() throws std::out_of_range past the last note, so callers must check HasNote first.
double GetNoteBeat(uint32_t i) { return view.notes.at(i).first; }
LaneMask GetNoteLanes(uint32_t i) { return view.notes.at(i).second; }
LaneMask GetHeldLanes() { return view.held; }
LaneMask GetPressedLanes() { return view.pressed; }
bool IsAutoplay() { return view.autoplay; }
Judgement GetLastJudgement() { return view.lastJudgement; }
int32_t GetCombo() { return view.combo; }
int32_t GetScore() { return view.score; }
// Only logs: the view keeps its notes and score, unlike after ChartDouble::Reset.
void Reset() { log.push_back("Beatmap::Reset"); }
bool Load(const std::string& path) {
    log.push_back("Beatmap::Load " + path);
    // Succeeds only while loadFailure is empty; the notes stay as the test set them either way.
    return view.loadFailure.empty();
}
const std::string& GetLoadFailure() { return view.loadFailure; }
void UpdateInput() { log.push_back("Beatmap::UpdateInput"); }
void ToggleAutoplay() { view.autoplay = !view.autoplay; }
void Update() { log.push_back("Beatmap::Update"); }
bool SampleTimedPresses(double) { return view.timedInput; }
const std::vector<TimedPress>& GetTimedPresses() { return view.timedPresses; }
const std::vector<HitError>& GetRecentHits() { return view.recentHits; }
double GetBadWindow() { return view.badWindow; }
double GetPerfectWindow() { return view.perfectWindow; }
double GetGoodWindow() { return view.goodWindow; }
PauseState GetPauseState() { return view.pauseState; }
void TogglePause() {
    log.push_back("Beatmap::TogglePause");
    // Running and CountingIn both go to Paused, and Paused goes to CountingIn. No call leads back
    // to Running; the test sets that itself.
    view.pauseState = view.pauseState == PauseState::Paused ? PauseState::CountingIn : PauseState::Paused;
}
double GetCountInLeft() { return view.countInLeft; }
PlayResult GetPlayResult() { return view.playResult; }
const std::vector<HitError>& GetPlayHits() { return view.playHits; }
// Reading clears the flag, so after one chartEnded = true the first call gives true and the next
// false.
bool TakeChartEnd() {
    const bool ended = view.chartEnded;
    view.chartEnded = false;
    return ended;
}
}  // namespace Beatmap

namespace Dance {
void Update(float) { log.push_back("Dance::Update"); }
void SetEnabled(bool on) { log.push_back(on ? "Dance::SetEnabled 1" : "Dance::SetEnabled 0"); }
void SetParams(float jellyBpm, float returnSpeed, float inputSpeed, float spinLinearSpeed,
               float spinEaseSpeed) {
    // The order here fixes the indices tests read: danceParams[0] is jellyBpm, danceParams[4] is
    // spinEaseSpeed.
    const float values[5] = {jellyBpm, returnSpeed, inputSpeed, spinLinearSpeed, spinEaseSpeed};
    for (int i = 0; i < 5; ++i) view.danceParams[i] = values[i];
    log.push_back("Dance::SetParams");
}
}  // namespace Dance
