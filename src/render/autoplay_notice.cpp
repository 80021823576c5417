#include "render/autoplay_notice.h"

#include <algorithm>
#include <cstdint>

void UpdateAndDrawNotice(AutoplayNotice& notice, bool autoplay, float dt, float viewportWidth,
                         Gfx::Font* font, Gfx::Sprite* sprite) {
    if (autoplay != notice.lastSeenState) {
        notice.lastSeenState = autoplay;
        notice.text = autoplay ? "AUTOPLAY ON" : "AUTOPLAY OFF";
        notice.timeLeft = 2.0f;
    }
    if (notice.timeLeft <= 0.0f || !font) return;
    notice.timeLeft -= dt;
    int alpha = static_cast<int>(255.0f * std::min(notice.timeLeft, 1.0f));
    alpha = std::max(alpha, 0);
    const Gfx::Rect rect{static_cast<int32_t>(viewportWidth - 250.0f), 20,
                         static_cast<int32_t>(viewportWidth), 60};
    const uint32_t green = 0x0000FF00u | (static_cast<uint32_t>(alpha) << 24);
    Gfx::DrawLabel(font, sprite, notice.text.c_str(), rect, green);
}
