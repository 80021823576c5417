// The calibration page: taps against the beat's own song position, the same
// clock that judges a chart, so the offset found is the one play needs.
#include "screens/menu/calibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "audio/audio.h"
#include "gameplay/beatmap.h"
#include "platform/platform.h"
#include "render/text_panel.h"
#include "screens/menu/menu_state.h"
#include "settings/key_name.h"
#include "settings/settings.h"

namespace Calibration {
namespace {
constexpr uint32_t Green = 0xFF00FF00u;
constexpr uint32_t Grey = 0xC8B4B4B4u;

struct Taps {
    int32_t count = 0;
    double mean = 0.0;  // of the taps' distances from the nearest click (Welford)
    double squares = 0.0;
};
Taps taps;
bool saveWasDown = false;
bool backWasDown = false;
bool leftWasDown = false;

// Distance of a tap at song position `at` from the nearest click; negative is early.
double FromNearestClick(double at) {
    double d = std::fmod(at, BeatSeconds);
    if (d < 0.0) d += BeatSeconds;
    return d > BeatSeconds / 2.0 ? d - BeatSeconds : d;
}

void AddTap(double at) {
    const double d = FromNearestClick(at);
    ++taps.count;
    const double step = d - taps.mean;
    taps.mean += step / taps.count;
    taps.squares += step * (d - taps.mean);
}

bool FreshPress(int32_t key, bool& wasDown) {
    const bool down = Platform::IsKeyDown(key);
    const bool fresh = down && !wasDown;
    wasDown = down;
    return fresh;
}

std::string Milliseconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.0f ms", seconds * 1000.0);
    return text;
}

void Label(const std::string& text, Gfx::Rect rect, uint32_t colour) {
    Gfx::DrawLabel(menuState.font, menuState.sprite, text.c_str(), rect, colour);
}
}  // namespace

void Start() {
    taps = Taps{};
    const Settings& s = GetSettings();
    const KeyTable& keys = GetKeyTable();
    // Keys already down when the page opens are no presses.
    saveWasDown = Platform::IsKeyDown(s.StartKey);
    backWasDown = Platform::IsKeyDown(s.BackKey);
    leftWasDown = Platform::IsKeyDown(keys[MenuLeft]);
    Beatmap::Reset();  // no chart runs in the menu; stamped presses start afresh
    Audio::Initialize();
    Audio::LoadSong(BeatFile);
    Audio::PlaySong();
}

void Stop() { Audio::StopSong(); }

bool Update() {
    const Settings& s = GetSettings();
    // A track that played to its end starts again from its first click.
    Audio::PlaySong();
    const double position = Audio::GetSongPosition();
    if (Beatmap::SampleTimedPresses(position)) {
        for (const TimedPress& press : Beatmap::GetTimedPresses()) AddTap(press.position);
    } else if (Beatmap::GetPressedLanes() != 0) {
        AddTap(position);
    }

    const bool save = FreshPress(s.StartKey, saveWasDown);
    const bool back = FreshPress(s.BackKey, backWasDown);
    const bool left = FreshPress(GetKeyTable()[MenuLeft], leftWasDown);
    if (save) {
        if (taps.count > 0) SavePlayerOffset(GetResult().offset);
        Stop();
        return false;
    }
    if (back || left) {
        Stop();
        return false;
    }
    return true;
}

Result GetResult() {
    Result r;
    r.taps = taps.count;
    if (taps.count == 0) return r;
    r.offset = taps.mean == 0.0 ? 0.0 : -taps.mean;
    r.spread = std::sqrt(taps.squares / taps.count);
    return r;
}

void Draw(float w, float h) {
    const Settings& s = GetSettings();
    const Result r = GetResult();
    const std::string taken = r.taps == 0 ? std::string("Taps: 0")
                                          : "Taps: " + std::to_string(r.taps) + "   Offset: " + Milliseconds(r.offset) +
                                                "   Spread: " + Milliseconds(r.spread).substr(1);
    const std::string saved = "Saved offset: " + Milliseconds(s.PlayerOffset);
    const std::string keys =
        "Press " + KeyName(s.StartKey) + " to save, " + KeyName(s.BackKey) + " to go back without saving";
    const char* const title = "Calibrate Offset";
    const char* const how = "Tap any lane key on every click.";

    // The panel as wide as the widest line, within the window.
    int32_t right = 100 + Gfx::TextWidth(menuState.font, title);
    for (const std::string* line : {&taken, &saved, &keys})
        right = std::max(right, 120 + Gfx::TextWidth(menuState.font, line->c_str()));
    right = std::max(right, 120 + Gfx::TextWidth(menuState.font, how));
    TextPanel::Draw(menuState.sprite, menuState.panel,
                    {80, 64, std::min(right + 24, static_cast<int32_t>(w) - 8),
                     std::min(336, static_cast<int32_t>(h) - 8)});

    Label(title, {100, 80, 800, 120}, Green);
    Label(how, {120, 150, 900, 180}, Gfx::White);
    Label(taken, {120, 200, 900, 230}, Gfx::White);
    Label(saved, {120, 240, 900, 270}, Grey);
    Label(keys, {120, 290, 1100, 320}, Grey);
}

}  // namespace Calibration
