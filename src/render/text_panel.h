#pragma once
// What the screens of text share: a translucent dark panel of our own behind
// their text, so that it reads over any game picture, and lines broken to fit
// the window.
#include <cstdint>
#include <string>
#include <vector>

#include "render/gfx.h"

namespace TextPanel {

extern const char* const PanelFile;

// The panel image stretched over `area` (pixels); nothing without the image.
void Draw(Gfx::Sprite* sprite, Gfx::Texture* panel, const Gfx::Rect& area);

// `text` split at its line feeds, and each line broken where it would be wider
// than `width` pixels: after the last space (which goes) or folder separator
// that keeps it within, else after as many characters as fit, at least one.
// Without a font the lines are only split.
std::vector<std::string> Wrap(Gfx::Font* font, const std::string& text, int32_t width);

// The widest of the lines, in pixels.
int32_t WidestLine(Gfx::Font* font, const std::vector<std::string>& lines);

// Printable ASCII in a few runs. A font makes a character's glyph the first
// time it draws it: a run drawn once unseen in a frame of its own puts those
// glyphs on the device before a screen's first frame needs them.
constexpr int AsciiRunCount = 3;
extern const char* const AsciiRuns[AsciiRunCount];
// One run drawn unseen, in a batch of its own.
void DrawUnseen(Gfx::Font* font, Gfx::Sprite* sprite, const char* text);

}  // namespace TextPanel
