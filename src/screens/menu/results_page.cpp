// The results page: the chart, score, accuracy, max combo, the four
// judgement counts, the hit error's mean and spread with a histogram drawn
// from the tick image, and the marks "New best" and "Autoplay".
#include "screens/menu/results_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "settings/key_name.h"
#include "settings/settings.h"

namespace Results {
namespace {
constexpr int Bins = 41;  // odd: one bin is centred on the note's time
constexpr const char* BarFile = "PulsewickAssets/PWTick.png";

// Colours are 0xAARRGGBB, so Dim, RuleColour and PanelColour are partly see-through while the
// others here are opaque.
constexpr uint32_t Green = 0xFF00FF00u;
constexpr uint32_t Amber = 0xFFB37A28u;
constexpr uint32_t Grey = 0xFFB4B4B4u;
constexpr uint32_t Dim = 0xC8A0A0A0u;
constexpr uint32_t AutoplayBlue = 0xFF7FB2FFu;
constexpr uint32_t RuleColour = 0x80FFFFFFu;
constexpr uint32_t PanelColour = 0xB4000000u;  // the bar image darkened: the game's picture shows through
// Perfect, Good, Bad, Miss: the playfield's hit-error meter's colours.
constexpr uint32_t JudgementColours[4] = {0xFF4FD8FFu, 0xFF6EE26Eu, 0xFFFFB040u, 0xFFFF4A4Au};

// The histogram's box: early to the left, bars grow up from the baseline.
constexpr float HistLeft = 100.0f, HistWidth = 600.0f, HistBase = 420.0f, HistHeight = 110.0f;

// The page's whole state. SetChart fills the chart's texts and Open the figures, each without
// touching the other's fields; the drawing code changes nothing here but the bar image.
struct Page {
    bool open = false;
    std::string path, name, difficulty;
    PlayResult result;
    std::vector<int> bins;
    double perfect = 0, good = 0, bad = 0;  // the chart's windows, seconds
    // Null until loaded. Draw and MakeDeviceObjects both load it when null, and
    // ReleaseDeviceObjects gives it back.
    Gfx::Texture* bar = nullptr;
};
Page page;

// Borrowed from the caller: Draw sets both before any helper uses them, and nothing here releases
// them.
Gfx::Font* font = nullptr;
Gfx::Sprite* sprite = nullptr;

void Label(const std::string& text, int x, int y, uint32_t colour, int width = 600) {
    Gfx::DrawLabel(font, sprite, text.c_str(), {x, y, x + width, y + 25}, colour);
}

// The bar image stretched over (x, top) to (x + width, top + height).
void Bar(float x, float top, float width, float height, uint32_t colour) {
    const Gfx::Size size = Gfx::GetTextureSize(page.bar);
    if (size.width == 0 || size.height == 0) return;
    Gfx::Transform2D t;
    t.scaling = {width / static_cast<float>(size.width), height / static_cast<float>(size.height)};
    t.translation = {x, top};
    // This transform stays on the sprite, so callers set the identity again before drawing labels
    // at page coordinates.
    Gfx::SetTransform(sprite, t);
    Gfx::DrawImage(sprite, page.bar, nullptr, colour);
}

// The format must take exactly one double; text beyond 63 characters is cut off.
std::string Number(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void DrawHistogram() {
    const float step = HistWidth / Bins;
    // The fullest bin gets the full height and the others are scaled to it. With no bins or only
    // empty ones this is 0, which skips the loop and its division.
    const int most = page.bins.empty() ? 0 : *std::max_element(page.bins.begin(), page.bins.end());
    Bar(HistLeft, HistBase, HistWidth, 1.0f, RuleColour);
    Bar(HistLeft + HistWidth / 2.0f - 1.0f, HistBase - HistHeight, 2.0f, HistHeight, RuleColour);
    for (int i = 0; i < Bins && most > 0; ++i) {
        if (page.bins[static_cast<size_t>(i)] == 0) continue;
        // The bin's middle, as a distance from the note, picks its window's colour.
        const double middle = std::fabs((i + 0.5) / Bins * 2.0 - 1.0) * page.bad;
        // A bin has one colour even where a window's edge crosses it. Bin 20 has its middle at 0
        // and is Perfect's; bin 30 has it at about 0.49 of the bad window. Miss's colour can't
        // come up, as misses are not counted.
        const int judgement = middle <= page.perfect ? 0 : middle <= page.good ? 1 : 2;
        // At least 2 pixels, so that one press beside 200 in the fullest bin (0.55 pixels to
        // scale) still shows.
        const float height = std::max(2.0f, HistHeight * page.bins[static_cast<size_t>(i)] / most);
        Bar(HistLeft + step * i + 1.0f, HistBase - height, step - 2.0f, height, JudgementColours[judgement]);
    }
    if (page.result.hitCount > 0 && page.bad > 0) {
        // The mean is in milliseconds and the window in seconds. A mean of +20 ms in a 0.1 s
        // window gives 0.2, which puts the mark's centre at 100 + 300 * 1.2 = 460; the clamp keeps
        // it within the box.
        double share = page.result.meanErrorMs / 1000.0 / page.bad;
        share = std::clamp(share, -1.0, 1.0);
        Bar(HistLeft + HistWidth / 2.0f * static_cast<float>(1.0 + share) - 1.5f, HistBase - HistHeight - 8.0f, 3.0f,
            HistHeight + 16.0f, Amber);
    }
    Gfx::SetTransform(sprite, Gfx::Transform2D{});
    const double ms = page.bad * 1000.0;
    Label(Number("early  -%.0f ms", ms), static_cast<int>(HistLeft), static_cast<int>(HistBase) + 8, Dim, 200);
    Label(Number("+%.0f ms  late", ms), static_cast<int>(HistLeft + HistWidth) - 145, static_cast<int>(HistBase) + 8,
          Dim, 200);
}
}  // namespace

void SetChart(const std::string& path, const std::string& name, const std::string& difficulty) {
    page.path = path;
    page.name = name;
    page.difficulty = difficulty;
}

const std::string& ChartPath() { return page.path; }

std::vector<int> Histogram(const std::vector<HitError>& hits, double window, int bins) {
    std::vector<int> counts(static_cast<size_t>(std::max(bins, 1)), 0);
    // Without this the division by the window's width below would be by zero.
    if (window <= 0.0) return counts;
    for (const HitError& hit : hits) {
        // A NaN or infinite offset can't be converted to a bin number.
        if (hit.judgement == Miss || !std::isfinite(hit.offset)) continue;
        const double share = (hit.offset + window) / (2.0 * window);
        // With a 0.1 s window and 41 bins, offset 0 gives 20.5 and so bin 20, the middle one. An
        // offset of exactly +0.1 gives 41, which the clamp brings back to bin 40.
        const int i = std::clamp(static_cast<int>(std::floor(share * bins)), 0, bins - 1);
        ++counts[static_cast<size_t>(i)];
    }
    return counts;
}

// Copies the figures and counts the presses once, so drawing doesn't ask the chart module again.
// The bad window has to be stored before the histogram, which is scaled by it.
void Open() {
    page.open = true;
    page.result = Beatmap::GetPlayResult();
    page.perfect = Beatmap::GetPerfectWindow();
    page.good = Beatmap::GetGoodWindow();
    page.bad = Beatmap::GetBadWindow();
    page.bins = Histogram(Beatmap::GetPlayHits(), page.bad, Bins);
}

// Only hides the page: the figures stay readable through Shown until the next Open.
void Close() { page.open = false; }
bool IsOpen() { return page.open; }
const PlayResult& Shown() { return page.result; }

// Draws into a batch the caller has already begun and will end.
void Draw(HostDevice* device, Gfx::Font* withFont, Gfx::Sprite* withSprite) {
    font = withFont;
    sprite = withSprite;
    if (!page.bar) page.bar = Gfx::LoadTexture(device, BarFile, nullptr, Gfx::Lifetime::UntilReset);
    const PlayResult& r = page.result;

    // A dark panel under the page, whatever the game shows behind it.
    Bar(80.0f, 45.0f, 640.0f, 510.0f, PanelColour);
    Gfx::SetTransform(sprite, Gfx::Transform2D{});
    Label("Results", 100, 60, Green);
    Label(page.name, 100, 95, Gfx::White);
    Label("Difficulty: " + page.difficulty, 100, 120, Grey);

    Label("Score: " + std::to_string(r.score), 100, 160, Gfx::White, 280);
    Label(Number("Accuracy: %.2f%%", r.accuracy), 100, 188, Gfx::White, 280);
    Label("Max combo: " + std::to_string(r.maxCombo), 100, 216, Gfx::White, 280);
    // The same order as JudgementColours, since one index picks count, name and colour.
    const int counts[4] = {r.perfect, r.good, r.bad, r.miss};
    const char* const names[4] = {"Perfect: ", "Good: ", "Bad: ", "Miss: "};
    for (int i = 0; i < 4; ++i) Label(names[i] + std::to_string(counts[i]), 420, 160 + 28 * i, JudgementColours[i], 280);

    if (r.hitCount > 0) {
        char line[128];
        // The mean keeps its sign, negative being early as in the histogram.
        std::snprintf(line, sizeof line, "Hit error: mean %+.1f ms, spread %.1f ms (%d hits)", r.meanErrorMs,
                      r.spreadMs, static_cast<int>(r.hitCount));
        Label(line, 100, 275, Grey);
    } else {
        Label("Hit error: no hits", 100, 275, Grey);
    }
    DrawHistogram();

    if (r.newBest) Label("New best", 100, 470, Amber, 150);
    if (r.autoplay) Label("Autoplay", 260, 470, AutoplayBlue, 150);
    // With a key code of 0 the retry hint is left out.
    const int32_t retry = GetSettings().RetryKey;
    Label(retry != 0 ? "Menu key: the list    " + KeyName(retry) + ": retry" : std::string("Menu key: the list"), 100,
          520, Dim);
}

bool MakeDeviceObjects(HostDevice* device) {
    bool pending = false;
    if (!page.bar) page.bar = Gfx::LoadTexture(device, BarFile, &pending, Gfx::Lifetime::UntilReset);
    // Only a pending decode gives false. An image that is missing without being pending counts as
    // done, so the caller doesn't wait for it.
    return !pending;
}

void DrawUnseen(Gfx::Sprite* withSprite) {
    // White with its alpha cleared: the image goes through the batch but leaves no visible mark.
    if (page.bar) Gfx::DrawImage(withSprite, page.bar, nullptr, Gfx::White & 0x00FFFFFFu);
}

void ReleaseDeviceObjects() {
    Gfx::ReleaseTexture(page.bar);
    // The null is what makes the next Draw or MakeDeviceObjects load the image again.
    page.bar = nullptr;
}
}  // namespace Results
