#pragma once
// The fading "AUTOPLAY ON" / "AUTOPLAY OFF" text. The playfield and the menu
// each own one, so each announces a switch it has not seen yet.
#include <string>

#include "render/gfx.h"

struct AutoplayNotice {
    bool lastSeenState = false;
    std::string text;
    float timeLeft = 0.0f;
};

// Notices a switch of the autoplay flag, then counts down by `dt` and draws the
// text at the top right of a viewport `viewportWidth` wide: opaque for its
// first second, fading over the second. Without a font nothing counts down.
void UpdateAndDrawNotice(AutoplayNotice& notice, bool autoplay, float dt, float viewportWidth,
                         Gfx::Font* font, Gfx::Sprite* sprite);
