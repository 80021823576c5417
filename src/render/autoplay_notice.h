#pragma once
// Short fading texts at the top right of a screen: the "AUTOPLAY ON" /
// "AUTOPLAY OFF" notice, which the playfield and the menu each own (so each
// announces a switch it has not seen yet), and the menu's reason why a chart
// could not start.
#include <cstdint>
#include <string>

#include "render/gfx.h"

// A text shown for two seconds: opaque for its first second, fading over the second.
struct Notice {
    std::string text;
    float timeLeft = 0.0f;
};

struct AutoplayNotice {
    bool lastSeenState = false;
    Notice shown;
};

// Shows `text` from now on, replacing what the notice showed.
void ShowNotice(Notice& notice, const std::string& text);

// Counts down by `dt` and draws the text from the top left of a rectangle
// `width` wide at the right edge of a viewport `viewportWidth` wide, rows
// `top` to `top` + 40, in `rgb` (its alpha comes from the fade). Without a
// font nothing counts down.
void UpdateAndDrawNotice(Notice& notice, float dt, float viewportWidth, float width, int32_t top,
                         uint32_t rgb, Gfx::Font* font, Gfx::Sprite* sprite);

// Notices a switch of the autoplay flag, then counts down and draws in green
// at the top right.
void UpdateAndDrawNotice(AutoplayNotice& notice, bool autoplay, float dt, float viewportWidth,
                         Gfx::Font* font, Gfx::Sprite* sprite);
