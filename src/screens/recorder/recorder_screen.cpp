// The recorder's instruction screen while it waits for the start key: one
// block of white text built from the present settings.
#include <cstdio>
#include <string>

#include "render/gfx.h"
#include "screens/recorder/recorder_state.h"
#include "settings/key_name.h"
#include "settings/settings.h"

namespace {
Gfx::Font* font = nullptr;
Gfx::Sprite* sprite = nullptr;
constexpr uint32_t RefusalRed = 0xFFFF5040u;

std::string Fixed(double value) {
    char text[512];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

std::string ScreenText(const Settings& s) {
    std::string text =
        "Beatmap Recorder (experimental)\n\nPlease make sure your beatmap recording settings are "
        "correct (Pulsewick.ini):\n\n";
    text += "Audio: " + s.AudioPath + "\n";
    text += "BPM: " + Fixed(s.BPM) + "\n";
    text += "Offset: " + Fixed(s.Offset) + "\n";
    text += "Quantize Division: 1/" + std::to_string(s.QuantizeDivision) + "\n\n";
    text += "Output beatmap will be saved in:\n";
    text += "PulsewickAssets\\Maps\\" + s.OutputName + ".json\n\n";
    text += "If a file exists with the same name, it will be replaced.\n\n";
    // The keys by the names on the keyboard: the player must know the stop key
    // before starting, since this screen is not shown while recording.
    text += "Press " + KeyName(s.StartKey) + " to start recording\n";
    text += "Press " + KeyName(s.StopKey) + " to stop recording and save the beatmap\n";
    text += "Press " + KeyName(s.BackKey) + " to return to menu";
    return text;
}
}  // namespace

void DrawRecorderScreen(HostDevice* device) {
    if (!font) font = Gfx::MakeFont(device, 20, GetSettings().FallbackFont.c_str());
    if (!sprite) sprite = Gfx::MakeSprite(device);
    if (!font || !sprite) return;
    Gfx::BeginSprite(sprite);
    Gfx::DrawLabel(font, sprite, ScreenText(GetSettings()).c_str(), {100, 80, 1000, 600}, Gfx::White);
    if (!recorderState.refusal.empty()) {
        // Under the instructions, until a start records or the recorder is left.
        const int32_t top = static_cast<int32_t>(Gfx::GetViewportSize(device).height) - 80;
        Gfx::DrawLabel(font, sprite, recorderState.refusal.c_str(), {100, top, 1000, top + 50}, RefusalRed);
    }
    Gfx::EndSprite(sprite);
}

void ReleaseRecorderScreenDeviceObjects() {
    Gfx::OnLostDevice(font);
    Gfx::OnLostDevice(sprite);
}

void RestoreRecorderScreenDeviceObjects() {
    Gfx::OnResetDevice(font);
    Gfx::OnResetDevice(sprite);
}

void DropRecorderScreenDeviceObjects() {
    Gfx::ReleaseFont(font);
    Gfx::ReleaseSprite(sprite);
    font = nullptr;
    sprite = nullptr;
}

void ForgetRecorderState() {
    recorderState = RecorderData{};
    font = nullptr;
    sprite = nullptr;
}
