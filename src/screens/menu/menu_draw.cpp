// The menu's drawing: background scaled to the viewport, then the top menu or
// the beatmap list in fixed pixels on a dark panel, then the menu's own
// autoplay notice.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "gameplay/beatmap.h"
#include "render/image_store.h"
#include "render/make_ahead.h"
#include "render/text_panel.h"
#include "screens/menu/calibration.h"
#include "screens/menu/catalogue.h"
#include "screens/menu/menu.h"
#include "screens/menu/menu_state.h"
#include "screens/menu/results_page.h"
#include "settings/settings.h"

namespace {
constexpr uint32_t Amber = 0xFFB37A28u;
constexpr uint32_t Green = 0xFF00FF00u;
constexpr uint32_t DifficultyGrey = 0xC8B4B4B4u;
constexpr uint32_t BestBlue = 0xC8C8C8FFu;
constexpr uint32_t AccuracyGrey = 0xB4A0A0A0u;
constexpr uint32_t FailureRed = 0xFFFF5040u;

// The list's rows: the first one's top, the distance between them, and how
// far a row reaches below its top when it is the selected one, grown 1.15
// times about its middle.
constexpr float RowTop = 150.0f, RowPitch = 110.0f, RowReach = 107.0f;
constexpr float RowsRight = 720.0f;  // where the rows' text rectangles end
constexpr float WindowMargin = 8.0f;  // kept clear at the window's edges
constexpr int32_t PanelLeft = 80, PanelTop = 64, PanelPad = 24;

// The first row drawn. A window too short for the list's six rows shows as
// many as fit, scrolled with the selection like the list itself.
int listShownFirst = 0;

void Label(const std::string& text, Gfx::Rect rect, uint32_t colour) {
    Gfx::DrawLabel(menuState.font, menuState.sprite, text.c_str(), rect, colour);
}

void ScaledAt(float scale, Gfx::Vec2 centre, float x, float y) {
    Gfx::Transform2D t;
    t.hasCentre = true;
    t.centre = centre;
    t.scaling = {scale, scale};
    t.translation = {x, y};
    Gfx::SetTransform(menuState.sprite, t);
}

float ScaleOf(const std::vector<float>& scales, size_t i) { return i < scales.size() ? scales[i] : 1.0f; }

int32_t Clamp(float value, float low, float high) {
    return static_cast<int32_t>(std::max(low, std::min(value, high)));
}

void Panel(float w, float h, float right, float bottom) {
    TextPanel::Draw(menuState.sprite, menuState.panel,
                    {PanelLeft, PanelTop, Clamp(right, PanelLeft, w - WindowMargin), Clamp(bottom, PanelTop, h - WindowMargin)});
}

float Width(const char* text) { return static_cast<float>(Gfx::TextWidth(menuState.font, text)); }

void DrawTopMenu(float w, float h) {
    // As wide as the title and the items at their largest, so that it stays still.
    float right = 100.0f + Width("Beatlark v1.0.2");
    for (int i = 0; i < TopMenuItemCount; ++i) right = std::max(right, 120.0f + 1.25f * Width(TopMenuItems[i]));
    Panel(w, h, right + PanelPad, 150.0f + 50.0f * (TopMenuItemCount - 1) + 1.25f * 22.0f + PanelPad);
    Label("Beatlark v1.0.2", {100, 80, 400, 120}, Green);
    for (int i = 0; i < TopMenuItemCount; ++i) {
        ScaledAt(ScaleOf(menuState.itemScales, static_cast<size_t>(i)), {0.0f, 0.0f}, 120.0f,
                 150.0f + 50.0f * static_cast<float>(i));
        Label(TopMenuItems[i], {0, 0, 600, 100}, i == menuState.selectedItem ? Amber : Gfx::White);
    }
    Gfx::SetTransform(menuState.sprite, Gfx::Transform2D{});
}

// How many of the list window's rows the viewport's height holds.
int ListRowsThatFit(float viewportHeight) {
    const float room = viewportHeight - WindowMargin - RowTop - RowReach;
    const int rows = room < 0.0f ? 1 : static_cast<int>(std::floor(room / RowPitch)) + 1;
    return std::min(std::max(rows, 1), ListWindowRows);
}

void DrawBeatmapList(float w, float h) {
    const std::vector<CatalogueEntry>& entries = GetCatalogue();
    const int n = menuState.listWaiting ? 0 : static_cast<int>(entries.size());
    const int first = std::max(menuState.firstVisibleRow, 0);
    const int windowEnd = std::min(first + ListWindowRows, n);
    const int fit = ListRowsThatFit(h);
    const int selected = menuState.selectedEntry;
    if (selected < listShownFirst) listShownFirst = selected;
    if (selected >= listShownFirst + fit) listShownFirst = selected - fit + 1;
    listShownFirst = std::max(first, std::min(listShownFirst, windowEnd - fit));
    const int end = std::min(listShownFirst + fit, windowEnd);

    const float lastRow = static_cast<float>(std::max(end - listShownFirst, 1) - 1);
    Panel(w, h, RowsRight + PanelPad, RowTop + RowPitch * lastRow + RowReach + PanelPad / 2);
    Label("Select Beatmap", {100, 80, 800, 120}, Green);
    if (menuState.listWaiting) {
        Label("Loading beatmaps...", {120, 150, 720, 175}, Gfx::White);
        return;
    }
    if (n > 0) {
        // Where the selection is in the whole list, at the rows' right edge.
        const std::string cue = std::to_string(selected + 1) + " / " + std::to_string(n);
        const int32_t right = Clamp(RowsRight, 0.0f, w - 2.0f * WindowMargin);
        const int32_t left = right - Gfx::TextWidth(menuState.font, cue.c_str());
        Label(cue, {left, 80, right, 120}, DifficultyGrey);
    }
    for (int i = listShownFirst; i < end; ++i) {
        const CatalogueEntry& e = entries[static_cast<size_t>(i)];
        const int r = i - listShownFirst;
        ScaledAt(ScaleOf(menuState.entryScales, static_cast<size_t>(i)), {0.0f, 55.0f}, 120.0f,
                 RowTop + RowPitch * static_cast<float>(r));
        Label(e.artist + " - " + e.title, {0, 0, 600, 25}, i == menuState.selectedEntry ? Amber : Gfx::White);
        Label("Difficulty: " + e.difficultyName, {0, 25, 600, 50}, DifficultyGrey);
        Label("Best: " + std::to_string(e.scores.bestScore), {0, 50, 600, 75}, BestBlue);
        char line[96];
        std::snprintf(line, sizeof line, "Acc: %.2f%% | Plays: %d", e.scores.bestAccuracy,
                      static_cast<int>(e.scores.plays));
        Label(line, {0, 75, 600, 100}, AccuracyGrey);
    }
    Gfx::SetTransform(menuState.sprite, Gfx::Transform2D{});
}
}  // namespace

const char* const MenuBackgroundFile = "PulsewickAssets/PWBGFade.png";

namespace {
bool SameSize(Gfx::Size a, Gfx::Size b) { return a.width == b.width && a.height == b.height; }

// The background is kept at the window's size, not the file's: it is drawn
// stretched over the window, so more texels would never be seen, and a
// 1920x1080 image costs a small window megabytes in each of its copies.
// Until the window's size is decoded (the loader thread's work: no file is
// read here), the texture of the last size, where there is one, stands in.
// `pending` (if given) says the window's size is still being decoded.
void FitBackground(HostDevice* device, Gfx::Size viewport, bool* pending = nullptr) {
    if (menuState.background && SameSize(menuState.backgroundFit, viewport)) return;
    Gfx::Texture* own =
        Gfx::LoadTextureAnsi(device, MenuBackgroundFile, pending, viewport, Gfx::Lifetime::UntilReset);
    if (!own) return;
    Gfx::ReleaseTexture(menuState.background);
    menuState.background = own;
    menuState.backgroundFit = viewport;
}
}  // namespace

void PrepareMenuBackground(HostDevice* device) {
    const Gfx::Size viewport = Gfx::GetViewportSize(device);
    if (SameSize(viewport, menuState.backgroundAsked) || viewport.width == 0) return;
    // A size asked for and never made (the window changed again) is let go.
    const Gfx::Size old = menuState.backgroundAsked;
    if (old.width && !SameSize(old, menuState.backgroundFit))
        ImageStore::Release(MenuBackgroundFile, ImageStore::PathForm::Ansi,
                            ImageStore::WindowFit(old.width, old.height));
    // Asked once per size: the loader decodes it while the menu is closed.
    const ImageStore::Pixels* pixels = nullptr;
    ImageStore::Find(MenuBackgroundFile, ImageStore::PathForm::Ansi, pixels,
                     ImageStore::WindowFit(viewport.width, viewport.height));
    menuState.backgroundAsked = viewport;
}

void DrawMenu(HostDevice* device) {
    const Gfx::Size viewport = Gfx::GetViewportSize(device);
    const float w = static_cast<float>(viewport.width);
    const float h = static_cast<float>(viewport.height);

    if (!menuState.font) menuState.font = Gfx::MakeFont(device, 22, GetSettings().FallbackFont.c_str());
    if (!menuState.sprite) menuState.sprite = Gfx::MakeSprite(device);
    FitBackground(device, viewport);
    menuState.backgroundAsked = viewport;
    if (!menuState.panel) menuState.panel = Gfx::LoadTexture(device, TextPanel::PanelFile);
    if (!menuState.sprite) return;

    Gfx::BeginSprite(menuState.sprite);
    Gfx::SetTransform(menuState.sprite, Gfx::Transform2D{});
    if (menuState.background) {
        // The background alone follows the viewport; the rest is in fixed pixels.
        Gfx::Transform2D t;
        t.scaling = {w / 1920.0f, h / 1080.0f};
        Gfx::SetTransform(menuState.sprite, t);
        Gfx::DrawImage(menuState.sprite, menuState.background, nullptr, Gfx::White);
        Gfx::SetTransform(menuState.sprite, Gfx::Transform2D{});
    }

    if (Results::IsOpen()) Results::Draw(device, menuState.font, menuState.sprite);
    else if (menuState.page == TopMenu) DrawTopMenu(w, h);
    else if (menuState.page == BeatmapList) DrawBeatmapList(w, h);
    else Calibration::Draw(w, h);

    Gfx::SetTransform(menuState.sprite, Gfx::Transform2D{});
    UpdateAndDrawNotice(menuState.notice, Beatmap::IsAutoplay(), menuState.elapsed, w, menuState.font, menuState.sprite);
    UpdateAndDrawNotice(menuState.loadFailure, menuState.elapsed, w, 420.0f, 60, FailureRed, menuState.font,
                        menuState.sprite);
    UpdateAndDrawNotice(menuState.settingsNotice, menuState.elapsed, w, w - 100.0f, static_cast<int32_t>(h) - 100,
                        menuState.settingsNoticeOk ? Green : FailureRed, menuState.font, menuState.sprite);
    Gfx::EndSprite(menuState.sprite);
}

namespace {
// The pieces made ahead, in order; one a frame.
enum AheadStep {
    MakeFont, MakeSprite, MakePanel, MakeBackground, MakeResults, DrawImagesUnseen, DrawBackgroundUnseen,
    DrawGlyphsUnseen
};
constexpr int AheadSteps = DrawGlyphsUnseen + TextPanel::AsciiRunCount;
int aheadStep = 0;

using Ahead = AheadPiece;

Ahead MakeAhead(HostDevice* device, int step) {
    bool pending = false;
    switch (step) {
    case MakeFont:
        if (menuState.font) return Ahead::Skipped;
        menuState.font = Gfx::MakeFont(device, 22, GetSettings().FallbackFont.c_str());
        return Ahead::Made;
    case MakeSprite:
        if (menuState.sprite) return Ahead::Skipped;
        menuState.sprite = Gfx::MakeSprite(device);
        return Ahead::Made;
    case MakePanel:
        if (menuState.panel) return Ahead::Skipped;
        menuState.panel = Gfx::LoadTexture(device, TextPanel::PanelFile, &pending);
        return pending ? Ahead::Again : Ahead::Made;  // an image still being decoded is waited for
    case MakeBackground: {
        // At the window's size, as the menu's own frames keep it.
        const Gfx::Size viewport = Gfx::GetViewportSize(device);
        if (menuState.background && SameSize(menuState.backgroundFit, viewport)) return Ahead::Skipped;
        FitBackground(device, viewport, &pending);
        menuState.backgroundAsked = viewport;
        return pending ? Ahead::Again : Ahead::Made;
    }
    case MakeResults: return Results::MakeDeviceObjects(device) ? Ahead::Made : Ahead::Again;
    case DrawImagesUnseen:
        // The device takes each image at its first draw. The process's first
        // draw through a sprite costs a frame several milliseconds of its own
        // (the device sets itself up for it): the small images take it, and
        // the background's pieces come in later frames.
        if (!menuState.sprite) return Ahead::Skipped;
        Gfx::BeginSprite(menuState.sprite);
        Gfx::SetTransform(menuState.sprite, Gfx::Transform2D{});
        Gfx::DrawImage(menuState.sprite, menuState.panel, nullptr, Gfx::White & 0x00FFFFFFu);
        Results::DrawUnseen(menuState.sprite);
        Gfx::EndSprite(menuState.sprite);
        return Ahead::Made;
    case DrawBackgroundUnseen:
        // A big image is made in pieces by its draws, each within the frame's
        // slice, until it is whole.
        if (!menuState.sprite || !menuState.background) return Ahead::Skipped;
        Gfx::BeginSprite(menuState.sprite);
        Gfx::SetTransform(menuState.sprite, Gfx::Transform2D{});
        Gfx::DrawImage(menuState.sprite, menuState.background, nullptr, Gfx::White & 0x00FFFFFFu);
        Gfx::EndSprite(menuState.sprite);
        return Gfx::IsWhole(menuState.background) ? Ahead::Made : Ahead::Again;
    default:
        if (!menuState.font || !menuState.sprite) return Ahead::Skipped;
        TextPanel::DrawUnseen(menuState.font, menuState.sprite, TextPanel::AsciiRuns[step - DrawGlyphsUnseen]);
        return Ahead::Made;
    }
}
}  // namespace

bool PrepareMenu(HostDevice* device, double budgetMs) {
    return MakeAheadStep(device, budgetMs, aheadStep, AheadSteps, [device](int step) { return MakeAhead(device, step); });
}

void ReleaseMenuDeviceObjects() {
    aheadStep = 0;  // what the reset releases is made ahead again
    Gfx::OnLostDevice(menuState.font);
    Gfx::OnLostDevice(menuState.sprite);
    // Made again by a later draw, once the loader has decoded it again for the
    // window the reset leaves.
    Gfx::ReleaseTexture(menuState.background);
    menuState.background = nullptr;
    menuState.backgroundFit = {};
    menuState.backgroundAsked = {};
    Results::ReleaseDeviceObjects();
}

void RestoreMenuDeviceObjects() {
    Gfx::OnResetDevice(menuState.font);
    Gfx::OnResetDevice(menuState.sprite);
}

void DropMenuDeviceObjects() {
    aheadStep = 0;
    Results::ReleaseDeviceObjects();
    Gfx::ReleaseTexture(menuState.panel);
    menuState.panel = nullptr;
    Gfx::ReleaseTexture(menuState.background);
    menuState.backgroundFit = {};
    menuState.backgroundAsked = {};
    Gfx::ReleaseFont(menuState.font);
    Gfx::ReleaseSprite(menuState.sprite);
    menuState.background = nullptr;
    menuState.font = nullptr;
    menuState.sprite = nullptr;
}

void ForgetMenuState() {
    menuState = MenuState{};
    aheadStep = 0;
    Results::Close();
    listShownFirst = 0;
}
