// The recorder's frame: wait for the start key, then note every newly pressed
// lane with the song position until the stop key writes the beatmap.
#include <cstdio>
#include <string>

#include "audio/audio.h"
#include "gameplay/beatmap.h"
#include "gameplay/dance.h"
#include "platform/platform.h"
#include "screens/recorder/recorder_state.h"
#include "settings/overlay_mode.h"
#include "settings/settings.h"

RecorderData recorderState;

namespace {
constexpr int LaneCount = 6;

// Loads the song to record along; what is wrong when it cannot. Without it
// every tap would land at 0 s and the saved beatmap would never start.
std::string LoadTheSong(const Settings& s) {
    if (s.AudioPath.empty()) return "Cannot record: no song set\n([Recorder] AudioPath in Pulsewick.ini is empty)";
    if (!Audio::Initialize()) return "Cannot record: no sound output to play " + s.AudioPath;
    if (Audio::LoadSong(s.AudioPath)) return "";
    if (std::FILE* file = Platform::OpenFile(s.AudioPath, "rb")) {
        std::fclose(file);
        return "Cannot record: the song " + s.AudioPath + " cannot be played\n(not a format Pulsewick reads, or damaged)";
    }
    return "Cannot record: song not found: " + s.AudioPath +
           "\n([Recorder] AudioPath in Pulsewick.ini, from the game's folder)";
}

void StartRecording(const Settings& s) {
    recorderState.refusal = LoadTheSong(s);
    if (!recorderState.refusal.empty()) {
        Platform::DebugOutput(("Pulsewick: " + recorderState.refusal + "\n").c_str());
        return;  // still waiting: the screen says why
    }
    // The playfield shows the recording: nothing of the last chart (its notes,
    // score, combo, judgement) may stay on it, nor guide autoplay's presses.
    Beatmap::Reset();
    Audio::PlaySong();
    Dance::SetParams(static_cast<float>(s.JellyBPM), static_cast<float>(s.ReturnSpeed),
                     static_cast<float>(s.InputSpeed), static_cast<float>(s.SpinLinearSpeed),
                     static_cast<float>(s.SpinEaseSpeed));
    Dance::SetEnabled(true);
    recorderState.presses.clear();
    recorderState.recordBpm = s.BPM;
    recorderState.recordOffset = s.Offset;
    recorderState.state = Recording;
}

void WaitingFrame(const Settings& s) {
    const bool startDown = Platform::IsKeyDown(s.StartKey);
    const bool backDown = Platform::IsKeyDown(s.BackKey);
    const bool startPressed = startDown && !recorderState.startWasDown;
    const bool backPressed = backDown && !recorderState.backWasDown;
    recorderState.startWasDown = startDown;
    recorderState.backWasDown = backDown;
    if (startPressed) StartRecording(s);
    if (backPressed) SetOverlayMode(Menu);
}

void RecordingFrame(const Settings& s) {
    if (Platform::IsKeyDown(s.StopKey)) {
        WriteRecordedBeatmap("PulsewickAssets/maps/" + s.OutputName + ".json");
        Audio::StopSong();
        Dance::SetEnabled(false);
        recorderState.state = Waiting;
        Beatmap::UpdateInput();
        SetOverlayMode(Menu);
        return;
    }
    const double time = Audio::GetSongPosition();
    // With precise input each press keeps the song position of its own moment.
    if (Beatmap::SampleTimedPresses(time)) {
        for (const TimedPress& press : Beatmap::GetTimedPresses())
            for (int32_t lane = 0; lane < LaneCount; ++lane)
                if (press.lanes & (1 << lane)) recorderState.presses.push_back({press.position, lane});
        return;
    }
    const LaneMask pressed = Beatmap::GetPressedLanes();
    for (int32_t lane = 0; lane < LaneCount; ++lane)
        if (pressed & (1 << lane)) recorderState.presses.push_back({time, lane});
}
}  // namespace

void RecorderFrame() {
    const Settings& s = GetSettings();
    if (recorderState.state == Waiting) WaitingFrame(s);
    else RecordingFrame(s);
}

bool IsRecording() { return recorderState.state == Recording; }

void ResetRecorder() {
    recorderState.state = Waiting;
    recorderState.refusal.clear();
    Beatmap::UpdateInput();
}

const std::vector<RecordedPress>& GetRecordedPresses() { return recorderState.presses; }
