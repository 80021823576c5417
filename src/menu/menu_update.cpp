// The menu's input step: four edge-triggered keys, the top menu, the beatmap
// list with its six-row window, starting a chart, and the scale easing.
#include <cmath>
#include <string>

#include "frame/overlay_mode.h"
#include "frame/settings.h"
#include "gameplay/beatmap.h"
#include "gameplay/dance.h"
#include "menu/catalogue.h"
#include "menu/menu.h"
#include "menu/menu_state.h"
#include "platform/platform.h"
#include "recorder/recorder.h"
#include "scores/score_store.h"

const char* const TopMenuItems[TopMenuItemCount] = {"Select Beatmap", "Beatmap Recorder",
                                                    "Reload Config"};
MenuState menu;

namespace {
// The values index the down, pressed and wasDown arrays, so their order must match the order in
// which UpdateMenu fills down.
enum Key { KeyUp, KeyDown, KeyLeft, KeyRight };

// Grows or shrinks both lists to n places, new places at 1.0.
void Resize(std::vector<float>& current, std::vector<float>& target, size_t n) {
    current.resize(n, 1.0f);
    target.resize(n, 1.0f);
}

// Adding count before the remainder keeps a step of -1 from going negative: index 0 of 3 gives (0
// - 1 + 3) % 3 = 2. A count of 0 would divide by zero.
int Wrap(int index, int step, int count) { return (index + step + count) % count; }

// The entry is a reference into the catalogue, so no rescan may happen before Load has used its
// path. The stem is the same key ScanCatalogue reads scores under.
void StartSelectedChart() {
    const CatalogueEntry& entry = GetCatalogue()[static_cast<size_t>(menu.selectedEntry)];
    Beatmap::Reset();
    SetSelectedStem(ChartStem(entry.path));
    Beatmap::Load(entry.path);
    Dance::SetEnabled(true);
    SetOverlayMode(Play);
}

// Targets are set before the keys move the selection, so a newly selected item starts growing on
// the next call.
void UpdateTopMenu(const bool pressed[4]) {
    for (int i = 0; i < TopMenuItemCount; ++i)
        menu.itemTargets[i] = i == menu.selectedItem ? 1.25f : 1.0f;
    if (pressed[KeyUp]) menu.selectedItem = Wrap(menu.selectedItem, -1, TopMenuItemCount);
    if (pressed[KeyDown]) menu.selectedItem = Wrap(menu.selectedItem, +1, TopMenuItemCount);
    if (!pressed[KeyRight]) return;
    switch (menu.selectedItem) {
    case 0:
        menu.page = BeatmapList;
        menu.selectedEntry = 0;
        if (ScanCatalogue()) Resize(menu.entryScales, menu.entryTargets, GetCatalogue().size());
        break;
    case 1:
        ResetRecorder();
        SetOverlayMode(Recorder);
        break;
    default:
        ReloadSettings();
        break;
    }
}

void UpdateBeatmapList(const bool pressed[4], float dt) {
    const int n = static_cast<int>(GetCatalogue().size());
    // A failed scan empties the catalogue but skips the resize in UpdateTopMenu; the lists must
    // match n before the loop indexes them.
    if (menu.entryScales.size() != static_cast<size_t>(n))
        Resize(menu.entryScales, menu.entryTargets, static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        menu.entryTargets[i] = i == menu.selectedEntry ? 1.15f : 1.0f;
        menu.entryScales[i] += (menu.entryTargets[i] - menu.entryScales[i]) * 8.0f * dt;
    }
    if (n > 0) {
        if (pressed[KeyUp]) menu.selectedEntry = Wrap(menu.selectedEntry, -1, n);
        if (pressed[KeyDown]) menu.selectedEntry = Wrap(menu.selectedEntry, +1, n);
    }
    // Scrolls just far enough to show the selection: with six rows from 0, selecting row 6 makes 6
    // - 5 = 1 the first.
    if (menu.selectedEntry < menu.firstVisibleRow) menu.firstVisibleRow = menu.selectedEntry;
    if (menu.selectedEntry >= menu.firstVisibleRow + ListWindowRows)
        menu.firstVisibleRow = menu.selectedEntry - (ListWindowRows - 1);
    if (pressed[KeyRight] && n > 0) StartSelectedChart();
    if (pressed[KeyLeft]) menu.page = TopMenu;
}
}  // namespace

void UpdateMenu(float dt) {
    menu.elapsed = dt;
    if (menu.itemScales.size() != TopMenuItemCount)
        Resize(menu.itemScales, menu.itemTargets, TopMenuItemCount);

    const KeyTable& keys = GetKeyTable();
    const bool down[4] = {Platform::IsKeyDown(keys[MenuUp]), Platform::IsKeyDown(keys[MenuDown]),
                          Platform::IsKeyDown(keys[MenuLeft]), Platform::IsKeyDown(keys[MenuRight])};
    bool pressed[4];
    // A held key counts once. Because wasDown is updated on both pages, the Right press that opens
    // the list cannot also start a chart on the next call.
    for (int k = 0; k < 4; ++k) pressed[k] = down[k] && !menu.wasDown[k];

    if (menu.page == TopMenu) UpdateTopMenu(pressed);
    else UpdateBeatmapList(pressed, dt);

    for (int k = 0; k < 4; ++k) menu.wasDown[k] = down[k];

    for (int i = 0; i < TopMenuItemCount; ++i) {
        const float d = menu.itemTargets[i] - menu.itemScales[i];
        // Closes 8 * dt of the gap, 12.8% at dt 0.016, and snaps within 0.001 because easing alone
        // would only approach the target.
        menu.itemScales[i] = std::fabs(d) < 0.001f ? menu.itemTargets[i] : menu.itemScales[i] + d * 8.0f * dt;
    }
}
