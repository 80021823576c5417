/*
 * Holds a text with its remaining time and draws it with an alpha taken from that time. The
 * autoplay overload restarts its notice when the flag differs from the one last seen, then uses
 * the general overload to count down and draw.
 */
#include "render/autoplay_notice.h"

#include <algorithm>
#include <cstdint>

namespace {
constexpr float NoticeSeconds = 2.0f;
}  // namespace

void ShowNotice(Notice& notice, const std::string& text) {
    notice.text = text;
    notice.timeLeft = NoticeSeconds;
}

void UpdateAndDrawNotice(Notice& notice, float dt, float viewportWidth, float width, int32_t top,
                         uint32_t rgb, Gfx::Font* font, Gfx::Sprite* sprite) {
    if (notice.timeLeft <= 0.0f || !font) return;
    notice.timeLeft -= dt;
    // Above one second left the alpha stays at 255; with 0.5 left it is 127. The last step can
    // take the time below zero, which the next line clamps.
    int alpha = static_cast<int>(255.0f * std::min(notice.timeLeft, 1.0f));
    alpha = std::max(alpha, 0);
    const Gfx::Rect rect{static_cast<int32_t>(viewportWidth - width), top, static_cast<int32_t>(viewportWidth),
                         top + 40};
    Gfx::DrawLabel(font, sprite, notice.text.c_str(), rect, (rgb & 0x00FFFFFFu) | (static_cast<uint32_t>(alpha) << 24));
}

void UpdateAndDrawNotice(AutoplayNotice& notice, bool autoplay, float dt, float viewportWidth,
                         Gfx::Font* font, Gfx::Sprite* sprite) {
    if (autoplay != notice.lastSeenState) {
        notice.lastSeenState = autoplay;
        ShowNotice(notice.shown, autoplay ? "AUTOPLAY ON" : "AUTOPLAY OFF");
    }
    UpdateAndDrawNotice(notice.shown, dt, viewportWidth, 250.0f, 20, 0x0000FF00u, font, sprite);
}
