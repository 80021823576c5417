// The menu's drawing: background scaled to the viewport, then the top menu or
// the beatmap list in fixed pixels, then the menu's own autoplay notice.
#include <algorithm>
#include <cstdio>
#include <string>

#include "gameplay/beatmap.h"
#include "screens/menu/calibration.h"
#include "screens/menu/catalogue.h"
#include "screens/menu/menu.h"
#include "screens/menu/menu_state.h"
#include "settings/settings.h"

namespace {
constexpr uint32_t Amber = 0xFFB37A28u;
constexpr uint32_t Green = 0xFF00FF00u;
constexpr uint32_t DifficultyGrey = 0xC8B4B4B4u;
constexpr uint32_t BestBlue = 0xC8C8C8FFu;
constexpr uint32_t AccuracyGrey = 0xB4A0A0A0u;
constexpr uint32_t FailureRed = 0xFFFF5040u;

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

void DrawTopMenu() {
    Label("Beatlark v1.0.2", {100, 80, 400, 120}, Green);
    for (int i = 0; i < TopMenuItemCount; ++i) {
        ScaledAt(ScaleOf(menuState.itemScales, static_cast<size_t>(i)), {0.0f, 0.0f}, 120.0f,
                 150.0f + 50.0f * static_cast<float>(i));
        Label(TopMenuItems[i], {0, 0, 600, 100}, i == menuState.selectedItem ? Amber : Gfx::White);
    }
    Gfx::SetTransform(menuState.sprite, Gfx::Transform2D{});
}

void DrawBeatmapList() {
    Label("Select Beatmap", {100, 80, 800, 120}, Green);
    if (menuState.listWaiting) {
        Label("Loading beatmaps...", {120, 150, 720, 175}, Gfx::White);
        return;
    }
    const std::vector<CatalogueEntry>& entries = GetCatalogue();
    const int n = static_cast<int>(entries.size());
    const int end = std::min(menuState.firstVisibleRow + ListWindowRows, n);
    for (int i = std::max(menuState.firstVisibleRow, 0); i < end; ++i) {
        const CatalogueEntry& e = entries[static_cast<size_t>(i)];
        const int r = i - menuState.firstVisibleRow;
        ScaledAt(ScaleOf(menuState.entryScales, static_cast<size_t>(i)), {0.0f, 55.0f}, 120.0f,
                 150.0f + 110.0f * static_cast<float>(r));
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

void DrawMenu(HostDevice* device) {
    const Gfx::Size viewport = Gfx::GetViewportSize(device);
    const float w = static_cast<float>(viewport.width);
    const float h = static_cast<float>(viewport.height);

    if (!menuState.font) menuState.font = Gfx::MakeFont(device, 22, GetSettings().FallbackFont.c_str());
    if (!menuState.sprite) menuState.sprite = Gfx::MakeSprite(device);
    if (!menuState.background)
        menuState.background = Gfx::LoadTextureAnsi(device, MenuBackgroundFile);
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

    if (menuState.page == TopMenu) DrawTopMenu();
    else if (menuState.page == BeatmapList) DrawBeatmapList();
    else Calibration::Draw();

    Gfx::SetTransform(menuState.sprite, Gfx::Transform2D{});
    UpdateAndDrawNotice(menuState.notice, Beatmap::IsAutoplay(), menuState.elapsed, w, menuState.font, menuState.sprite);
    UpdateAndDrawNotice(menuState.loadFailure, menuState.elapsed, w, 420.0f, 60, FailureRed, menuState.font,
                        menuState.sprite);
    UpdateAndDrawNotice(menuState.settingsNotice, menuState.elapsed, w, w - 100.0f, static_cast<int32_t>(h) - 100,
                        menuState.settingsNoticeOk ? Green : FailureRed, menuState.font, menuState.sprite);
    Gfx::EndSprite(menuState.sprite);
}

void ReleaseMenuDeviceObjects() {
    Gfx::OnLostDevice(menuState.font);
    Gfx::OnLostDevice(menuState.sprite);
    // Made again by the next draw, from the decoded pixels the image store keeps.
    Gfx::ReleaseTexture(menuState.background);
    menuState.background = nullptr;
}

void RestoreMenuDeviceObjects() {
    Gfx::OnResetDevice(menuState.font);
    Gfx::OnResetDevice(menuState.sprite);
}

void DropMenuDeviceObjects() {
    Gfx::ReleaseTexture(menuState.background);
    Gfx::ReleaseFont(menuState.font);
    Gfx::ReleaseSprite(menuState.sprite);
    menuState.background = nullptr;
    menuState.font = nullptr;
    menuState.sprite = nullptr;
}

void ForgetMenuState() { menuState = MenuState{}; }
