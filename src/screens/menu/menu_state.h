#pragma once
// The menu's state, shared by its input step (menu_update.cpp) and its drawing
// (menu_draw.cpp). Kept while the menu is closed.
#include <cstdint>
#include <string>
#include <vector>

#include "render/autoplay_notice.h"
#include "render/gfx.h"

enum MenuPage : int32_t { TopMenu = 0, BeatmapList = 1, CalibrationPage = 2 };

constexpr int TopMenuItemCount = 4;
extern const char* const TopMenuItems[TopMenuItemCount];
constexpr int ListWindowRows = 6;

struct MenuState {
    MenuPage page = TopMenu;
    int selectedItem = 0;
    std::vector<float> itemScales, itemTargets;
    int selectedEntry = 0;
    int firstVisibleRow = 0;
    std::vector<float> entryScales, entryTargets;
    bool listWaiting = false;  // the list was entered while the start-up scan ran
    bool wasDown[4] = {};  // up, down, left, right
    float elapsed = 0.0f;
    Gfx::Font* font = nullptr;
    Gfx::Sprite* sprite = nullptr;
    Gfx::Texture* background = nullptr;
    // The window size the background was shrunk to fit (none without one).
    Gfx::Size backgroundFit;
    Gfx::Size backgroundAsked;    // the size last asked of the image loader
    Gfx::Texture* panel = nullptr;  // behind the text of every page
    AutoplayNotice notice;
    Notice loadFailure;  // why the chart just chosen could not start
    Notice settingsNotice;  // "Settings reloaded", or what the settings file has wrong
    bool settingsNoticeOk = false;
    uint32_t settingsReadsSeen = 0;
};

extern MenuState menuState;
