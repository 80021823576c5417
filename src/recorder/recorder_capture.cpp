// The recorder's frame: wait for the start key, then note every newly pressed
// lane with the song position until the stop key writes the beatmap.
#include "frame/audio.h"
#include "frame/overlay_mode.h"
#include "frame/settings.h"
#include "gameplay/beatmap.h"
#include "gameplay/dance.h"
#include "platform/platform.h"
#include "recorder/recorder_state.h"

RecorderData recorder;

namespace {
constexpr int LaneCount = 6;

void StartRecording(const Settings& s) {
    Audio::LoadSong(s.AudioPath);  // a song that fails to load still records, at time 0
    Audio::PlaySong();
    Dance::SetParams(static_cast<float>(s.JellyBPM), static_cast<float>(s.ReturnSpeed),
                     static_cast<float>(s.InputSpeed), static_cast<float>(s.SpinLinearSpeed),
                     static_cast<float>(s.SpinEaseSpeed));
    Dance::SetEnabled(true);
    // Emptied only here, so the presses of a finished recording stay readable until the next one
    // starts. The BPM and offset are copied to keep the values this recording began with.
    recorder.presses.clear();
    recorder.recordBpm = s.BPM;
    recorder.recordOffset = s.Offset;
    recorder.state = Recording;
}

// A key acts only on the frame it goes down. Both last states are stored before anything acts on
// them, so a key held over many waiting frames counts once.
void WaitingFrame(const Settings& s) {
    const bool startDown = Platform::IsKeyDown(s.StartKey);
    const bool backDown = Platform::IsKeyDown(s.BackKey);
    const bool startPressed = startDown && !recorder.startWasDown;
    const bool backPressed = backDown && !recorder.backWasDown;
    recorder.startWasDown = startDown;
    recorder.backWasDown = backDown;
    if (startPressed) StartRecording(s);
    if (backPressed) SetOverlayMode(Menu);
}

void RecordingFrame(const Settings& s) {
    // The stop key is tested first, so lanes pressed on that same frame are not recorded.
    if (Platform::IsKeyDown(s.StopKey)) {
        WriteRecordedBeatmap("PulsewickAssets/maps/" + s.OutputName + ".json");
        Audio::StopSong();
        Dance::SetEnabled(false);
        recorder.state = Waiting;
        Beatmap::UpdateInput();
        SetOverlayMode(Menu);
        return;
    }
    const LaneMask pressed = Beatmap::GetPressedLanes();
    if (pressed == 0) return;
    // Read once for the frame, so lanes pressed together get the same time. A mask of 0b101 adds a
    // press for lane 0, then one for lane 2.
    const double time = Audio::GetSongPosition();
    for (int32_t lane = 0; lane < LaneCount; ++lane)
        if (pressed & (1 << lane)) recorder.presses.push_back({time, lane});
}
}  // namespace

void RecorderFrame() {
    const Settings& s = GetSettings();
    if (recorder.state == Waiting) WaitingFrame(s);
    else RecordingFrame(s);
}

bool IsRecording() { return recorder.state == Recording; }

// Only the state and the lane input are touched; the recorded presses stay.
void ResetRecorder() {
    recorder.state = Waiting;
    Beatmap::UpdateInput();
}

const std::vector<RecordedPress>& GetRecordedPresses() { return recorder.presses; }
