// The recorder's instruction screen while it waits for the start key: one
// block of white text built from the present settings, on a dark panel, its
// lines broken to fit the window.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "render/gfx.h"
#include "render/make_ahead.h"
#include "render/text_panel.h"
#include "screens/recorder/recorder_state.h"
#include "settings/key_name.h"
#include "settings/settings.h"

namespace {
Gfx::Font* font = nullptr;
Gfx::Sprite* sprite = nullptr;
Gfx::Texture* panel = nullptr;
constexpr uint32_t RefusalRed = 0xFFFF5040u;

constexpr int32_t FontHeight = 20;  // also the distance between lines
constexpr int32_t TextLeft = 100, TextTop = 80, TextRight = 1000, TextBottom = 600;
constexpr int32_t Margin = 24;       // kept clear at the window's edges
constexpr int32_t PanelPadX = 20, PanelPadY = 14;

// The lines of the last frame: the text is the same from frame to frame, and
// measuring it is not free.
struct Laid {
    std::string text;
    Gfx::Font* font = nullptr;
    int32_t width = 0;
    std::vector<std::string> lines;
    std::string joined;
    int32_t widest = 0;
};
Laid laid;

// Seconds as a person writes an offset: "-50 ms", "+12.5 ms", "0 ms".
std::string Milliseconds(double seconds) {
    const std::string ms = PlainNumber(seconds * 1000.0, 1);
    return (ms != "0" && ms[0] != '-' ? "+" : "") + ms + " ms";
}

std::string ScreenText(const Settings& s) {
    std::string text =
        "Beatmap Recorder (experimental)\n\nPlease make sure your beatmap recording settings are "
        "correct (Pulsewick.ini):\n\n";
    text += "Audio: " + s.AudioPath + "\n";
    text += "Tempo: " + PlainNumber(s.BPM, 3) + " BPM\n";
    text += "Offset: " + Milliseconds(s.Offset) + "\n";
    text += "Quantize Division: " +
            (s.QuantizeDivision > 0 ? "1/" + std::to_string(s.QuantizeDivision) : std::string("off")) + "\n\n";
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

std::string PlainNumber(double value, int decimals) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text = buffer;
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
    }
    return text == "-0" ? "0" : text;
}

namespace {

// Where the window is large enough, the text stands where it always has; in a
// smaller one its lines break before the right edge (and the screen moves it
// up when its foot would leave the window).
void Lay(int32_t w) {
    const int32_t width = std::max(std::min(TextRight, w - Margin) - TextLeft, 8 * FontHeight);
    std::string text = ScreenText(GetSettings());
    if (text == laid.text && font == laid.font && width == laid.width) return;
    laid.lines = TextPanel::Wrap(font, text, width);
    laid.joined.clear();
    for (size_t i = 0; i < laid.lines.size(); ++i) laid.joined += (i ? "\n" : "") + laid.lines[i];
    laid.widest = TextPanel::WidestLine(font, laid.lines);
    laid.text = std::move(text);
    laid.font = font;
    laid.width = width;
}

// The pieces made ahead, in order; one a frame. The text is laid out last,
// once the glyph runs have put most of its characters on the font's sheet:
// shaped all at once they cost that frame 5 ms.
enum AheadStep { MakeFont, MakeSprite, MakePanel, DrawGlyphsUnseen };
constexpr int LayText = DrawGlyphsUnseen + TextPanel::AsciiRunCount;
constexpr int AheadSteps = LayText + 1;
int aheadStep = 0;

using Ahead = AheadPiece;

Ahead MakeAhead(HostDevice* device, int step) {
    bool pending = false;
    switch (step) {
    case MakeFont:
        if (font) return Ahead::Skipped;
        font = Gfx::MakeFont(device, FontHeight, GetSettings().FallbackFont.c_str());
        return Ahead::Made;
    case MakeSprite:
        if (sprite) return Ahead::Skipped;
        sprite = Gfx::MakeSprite(device);
        return Ahead::Made;
    case MakePanel:
        if (panel) return Ahead::Skipped;
        panel = Gfx::LoadTexture(device, TextPanel::PanelFile, &pending);
        return pending ? Ahead::Again : Ahead::Made;  // an image still being decoded is waited for
    case LayText:
        // Laid out for the window of now, and drawn once unseen with the panel.
        if (!font || !sprite) return Ahead::Skipped;
        Lay(static_cast<int32_t>(Gfx::GetViewportSize(device).width));
        Gfx::BeginSprite(sprite);
        Gfx::SetTransform(sprite, Gfx::Transform2D{});
        Gfx::DrawImage(sprite, panel, nullptr, Gfx::White & 0x00FFFFFFu);
        Gfx::DrawLabel(font, sprite, laid.joined.c_str(), {TextLeft, TextTop, TextRight, TextBottom},
                       Gfx::White & 0x00FFFFFFu);
        Gfx::EndSprite(sprite);
        return Ahead::Made;
    default:
        if (!font || !sprite) return Ahead::Skipped;
        TextPanel::DrawUnseen(font, sprite, TextPanel::AsciiRuns[step - DrawGlyphsUnseen]);
        return Ahead::Made;
    }
}
}  // namespace

bool PrepareRecorderScreen(HostDevice* device, double budgetMs) {
    return MakeAheadStep(device, budgetMs, aheadStep, AheadSteps, [device](int step) { return MakeAhead(device, step); });
}

void DrawRecorderScreen(HostDevice* device) {
    if (!font) font = Gfx::MakeFont(device, FontHeight, GetSettings().FallbackFont.c_str());
    if (!sprite) sprite = Gfx::MakeSprite(device);
    if (!panel) panel = Gfx::LoadTexture(device, TextPanel::PanelFile);
    if (!font || !sprite) return;

    const Gfx::Size viewport = Gfx::GetViewportSize(device);
    const int32_t w = static_cast<int32_t>(viewport.width), h = static_cast<int32_t>(viewport.height);
    Lay(w);
    const int32_t height = static_cast<int32_t>(laid.lines.size()) * FontHeight;
    const int32_t top = std::max(std::min(TextTop, h - Margin - height), PanelPadY);

    Gfx::BeginSprite(sprite);
    TextPanel::Draw(sprite, panel,
                    {TextLeft - PanelPadX, top - PanelPadY, std::min(TextLeft + laid.widest + PanelPadX, w),
                     std::min(top + height + PanelPadY, h)});
    Gfx::DrawLabel(font, sprite, laid.joined.c_str(), {TextLeft, top, TextRight, top + TextBottom - TextTop},
                   Gfx::White);
    if (!recorderState.refusal.empty()) {
        // Under the instructions, until a start records or the recorder is left.
        const int32_t refusalTop = std::min(top + height + PanelPadY + 8, h - 2 * FontHeight - Margin);
        Gfx::DrawLabel(font, sprite, recorderState.refusal.c_str(), {TextLeft, refusalTop, TextRight, refusalTop + 50},
                       RefusalRed);
    }
    Gfx::EndSprite(sprite);
}

void ReleaseRecorderScreenDeviceObjects() {
    aheadStep = 0;  // what the reset releases is made ahead again
    Gfx::OnLostDevice(font);
    Gfx::OnLostDevice(sprite);
}

void RestoreRecorderScreenDeviceObjects() {
    Gfx::OnResetDevice(font);
    Gfx::OnResetDevice(sprite);
}

void DropRecorderScreenDeviceObjects() {
    aheadStep = 0;
    Gfx::ReleaseTexture(panel);
    Gfx::ReleaseFont(font);
    Gfx::ReleaseSprite(sprite);
    panel = nullptr;
    font = nullptr;
    sprite = nullptr;
    laid = Laid{};
}

void ForgetRecorderState() {
    recorderState = RecorderData{};
    aheadStep = 0;
    panel = nullptr;
    font = nullptr;
    sprite = nullptr;
    laid = Laid{};
}
