// The menu's input step: four edge-triggered keys, the top menu, the beatmap
// list with its six-row window, starting a chart, and the scale easing.
#include <cmath>
#include <string>

#include "audio/audio.h"
#include "gameplay/beatmap.h"
#include "gameplay/dance.h"
#include "platform/platform.h"
#include "scores/score_store.h"
#include "screens/menu/calibration.h"
#include "screens/menu/catalogue.h"
#include "screens/menu/menu.h"
#include "screens/menu/menu_state.h"
#include "screens/menu/results_page.h"
#include "settings/overlay_mode.h"
#include "settings/settings.h"

const char* const TopMenuItems[TopMenuItemCount] = {"Select Beatmap", "Beatmap Recorder",
                                                    "Reload Config", "Calibrate Offset"};
MenuState menuState;

namespace {

// "AUDIO LOAD FAILED: songs/a.ogg (damaged)" shows the file and the reason on
// a line of their own, the file by its name only: a whole path runs off the
// window's edge. The debugger line keeps the path.
std::string NoticeText(const std::string& failure) {
    const size_t colon = failure.find(": ");
    if (colon == std::string::npos) return failure;
    std::string rest = failure.substr(colon + 2);
    const size_t reason = rest.rfind(" (");
    const size_t slash = rest.find_last_of("/\\", reason == std::string::npos ? std::string::npos : reason);
    if (slash != std::string::npos) rest.erase(0, slash + 1);
    return failure.substr(0, colon) + "\n" + rest;
}
enum Key { KeyUp, KeyDown, KeyLeft, KeyRight };

// Grows or shrinks both lists to n places, new places at 1.0.
void Resize(std::vector<float>& current, std::vector<float>& target, size_t n) {
    current.resize(n, 1.0f);
    target.resize(n, 1.0f);
}

int Wrap(int index, int step, int count) { return (index + step + count) % count; }

bool StartChart(const std::string& path) {
    Beatmap::Reset();
    SetSelectedStem(ChartStem(path));
    if (!Beatmap::Load(path)) {
        // A chart that never started is not played: nothing is recorded, the
        // list stays, and the reason shows for a moment.
        Beatmap::Reset();
        ShowNotice(menuState.loadFailure, NoticeText(Beatmap::GetLoadFailure()));
        return false;
    }
    Dance::SetEnabled(true);
    SetOverlayMode(Play);
    return true;
}

void StartSelectedChart() {
    const CatalogueEntry& entry = GetCatalogue()[static_cast<size_t>(menuState.selectedEntry)];
    if (StartChart(entry.path)) Results::SetChart(entry.path, entry.artist + " - " + entry.title, entry.difficultyName);
}

// A read of the settings the player has not heard of: what it found wrong, or
// after "Reload Config" that all is well.
void ShowSettingsStatus(bool reloaded) {
    menuState.settingsReadsSeen = SettingsReadCount();
    const std::vector<std::string>& problems = GetSettingsProblems();
    menuState.settingsNoticeOk = problems.empty();
    if (problems.empty()) {
        if (reloaded) ShowNotice(menuState.settingsNotice, "Settings reloaded");
        return;
    }
    const std::string head = problems.size() == 1
                                 ? "Pulsewick.ini has a problem (see Pulsewick.log):\n"
                                 : "Pulsewick.ini has " + std::to_string(problems.size()) +
                                       " problems (all in Pulsewick.log); the first:\n";
    ShowNotice(menuState.settingsNotice, head + problems[0]);
    menuState.settingsNotice.timeLeft = 6.0f;  // a sentence to read, not a flash
}

void ShowCatalogue() {
    if (ScanCatalogue()) Resize(menuState.entryScales, menuState.entryTargets, GetCatalogue().size());
}

MenuRequest UpdateTopMenu(const bool pressed[4]) {
    for (int i = 0; i < TopMenuItemCount; ++i)
        menuState.itemTargets[i] = i == menuState.selectedItem ? 1.25f : 1.0f;
    if (pressed[KeyUp]) menuState.selectedItem = Wrap(menuState.selectedItem, -1, TopMenuItemCount);
    if (pressed[KeyDown]) menuState.selectedItem = Wrap(menuState.selectedItem, +1, TopMenuItemCount);
    if (!pressed[KeyRight]) return MenuRequest::None;
    switch (menuState.selectedItem) {
    case 0:
        menuState.page = BeatmapList;
        menuState.selectedEntry = 0;
        menuState.listWaiting = !CatalogueReady();
        if (!menuState.listWaiting) ShowCatalogue();
        break;
    case 1:
        return MenuRequest::OpenRecorder;
    case 2:
        ReloadSettings();
        ShowSettingsStatus(true);
        break;
    default:
        menuState.page = CalibrationPage;
        Calibration::Start();
        break;
    }
    return MenuRequest::None;
}

void UpdateBeatmapList(const bool pressed[4], float dt) {
    if (menuState.listWaiting) {
        // Nothing to choose from yet; the list shows once the start-up scan is done.
        if (pressed[KeyLeft]) menuState.page = TopMenu;
        if (!CatalogueReady() || menuState.page != BeatmapList) return;
        menuState.listWaiting = false;
        ShowCatalogue();
        return;  // the list is seen before a key acts on it
    }
    const int n = static_cast<int>(GetCatalogue().size());
    if (menuState.entryScales.size() != static_cast<size_t>(n))
        Resize(menuState.entryScales, menuState.entryTargets, static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        menuState.entryTargets[i] = i == menuState.selectedEntry ? 1.15f : 1.0f;
        menuState.entryScales[i] += (menuState.entryTargets[i] - menuState.entryScales[i]) * 8.0f * dt;
    }
    if (n > 0) {
        if (pressed[KeyUp]) menuState.selectedEntry = Wrap(menuState.selectedEntry, -1, n);
        if (pressed[KeyDown]) menuState.selectedEntry = Wrap(menuState.selectedEntry, +1, n);
    }
    if (menuState.selectedEntry < menuState.firstVisibleRow) menuState.firstVisibleRow = menuState.selectedEntry;
    if (menuState.selectedEntry >= menuState.firstVisibleRow + ListWindowRows)
        menuState.firstVisibleRow = menuState.selectedEntry - (ListWindowRows - 1);
    if (pressed[KeyRight] && n > 0) StartSelectedChart();
    if (pressed[KeyLeft]) menuState.page = TopMenu;
}
}  // namespace

bool ShowingResults() { return Results::IsOpen(); }

void RetryChart() {
    Results::Close();
    if (Results::ChartPath().empty()) return;
    // The dance starts again from rest, as at a chart's first start.
    Dance::SetEnabled(false);
    if (StartChart(Results::ChartPath())) return;
    Audio::StopSong();  // a chart file that no longer reads left the old song playing
    SetOverlayMode(Menu);
}

void CloseMenu() {
    Results::Close();
    // The beat stops with the menu; the page would start it afresh.
    if (menuState.page == CalibrationPage) {
        Calibration::Stop();
        menuState.page = TopMenu;
    }
}

MenuRequest UpdateMenu(float dt) {
    menuState.elapsed = dt;
    if (SettingsReadCount() != menuState.settingsReadsSeen) ShowSettingsStatus(false);  // the start-up's read
    if (menuState.itemScales.size() != TopMenuItemCount)
        Resize(menuState.itemScales, menuState.itemTargets, TopMenuItemCount);

    const KeyTable& keys = GetKeyTable();
    const bool down[4] = {Platform::IsKeyDown(keys[MenuUp]), Platform::IsKeyDown(keys[MenuDown]),
                          Platform::IsKeyDown(keys[MenuLeft]), Platform::IsKeyDown(keys[MenuRight])};
    bool pressed[4];
    for (int k = 0; k < 4; ++k) pressed[k] = down[k] && !menuState.wasDown[k];

    // A chart that played to its end opens its results; any menu key then
    // goes on to the list as it was left.
    if (Beatmap::TakeChartEnd()) Results::Open();
    MenuRequest request = MenuRequest::None;
    if (Results::IsOpen()) {
        if (pressed[KeyUp] || pressed[KeyDown] || pressed[KeyLeft] || pressed[KeyRight]) Results::Close();
    } else if (menuState.page == TopMenu) request = UpdateTopMenu(pressed);
    else if (menuState.page == BeatmapList) UpdateBeatmapList(pressed, dt);
    else if (!Calibration::Update()) menuState.page = TopMenu;

    for (int k = 0; k < 4; ++k) menuState.wasDown[k] = down[k];

    for (int i = 0; i < TopMenuItemCount; ++i) {
        const float d = menuState.itemTargets[i] - menuState.itemScales[i];
        menuState.itemScales[i] = std::fabs(d) < 0.001f ? menuState.itemTargets[i] : menuState.itemScales[i] + d * 8.0f * dt;
    }
    return request;
}
