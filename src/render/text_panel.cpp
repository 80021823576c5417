/*
 * Draws a stretched panel image and breaks text into lines by measured pixel width. Wrap cuts the
 * text at line feeds and hands each piece to BreakLine, which peels off heads until the rest fits;
 * WidestLine measures lines such as these. Draw neither begins nor ends a sprite batch, while
 * DrawUnseen does both, so the two are called at different points of a frame.
 */
#include "render/text_panel.h"

#include <algorithm>

namespace TextPanel {

const char* const PanelFile = "PulsewickAssets/PWPanel.png";

const char* const AsciiRuns[AsciiRunCount] = {" !\"#$%&'()*+,-./0123456789:;<=>?@", "ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`",
                                              "abcdefghijklmnopqrstuvwxyz{|}~"};

void DrawUnseen(Gfx::Font* font, Gfx::Sprite* sprite, const char* text) {
    if (!font || !sprite) return;
    Gfx::BeginSprite(sprite);
    Gfx::SetTransform(sprite, Gfx::Transform2D{});
    // The mask clears the alpha byte of the colour and leaves white at zero opacity.
    Gfx::DrawLabel(font, sprite, text, {0, 0, 2000, 100}, Gfx::White & 0x00FFFFFFu);
    Gfx::EndSprite(sprite);
}

void Draw(Gfx::Sprite* sprite, Gfx::Texture* panel, const Gfx::Rect& area) {
    const Gfx::Size size = Gfx::GetTextureSize(panel);
    // A zero image size would divide by zero below, and an empty or inverted area would give a
    // zero or negative scale.
    if (!panel || size.width == 0 || size.height == 0 || area.right <= area.left || area.bottom <= area.top) return;
    Gfx::Transform2D t;
    // A 256 pixel wide image over an area from 80 to 592 is scaled by 512 / 256 = 2. The casts
    // keep the fraction that integer division would drop.
    t.scaling = {static_cast<float>(area.right - area.left) / static_cast<float>(size.width),
                 static_cast<float>(area.bottom - area.top) / static_cast<float>(size.height)};
    t.translation = {static_cast<float>(area.left), static_cast<float>(area.top)};
    Gfx::SetTransform(sprite, t);
    Gfx::DrawImage(sprite, panel, nullptr, Gfx::White);
    // Back to identity, or whatever the sprite draws next would be stretched and shifted like the
    // panel.
    Gfx::SetTransform(sprite, Gfx::Transform2D{});
}

namespace {
bool Fits(Gfx::Font* font, const std::string& text, int32_t width) {
    return Gfx::TextWidth(font, text.c_str()) <= width;
}

// Where the next UTF-8 character after `at` starts.
size_t NextCharacter(const std::string& text, size_t at) {
    // Bytes of the form 10xxxxxx continue a character, so a cut never lands inside one.
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    return at;
}

void BreakLine(Gfx::Font* font, std::string line, int32_t width, std::vector<std::string>& out) {
    while (!line.empty() && !Fits(font, line, width)) {
        // The longest head that ends at a break and fits: `cut` ends the head,
        // `next` starts the rest.
        size_t cut = 0, next = 0;
        for (size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c != ' ' && c != '\\' && c != '/') continue;
            // "ab cd" gives end 2 and next 3, dropping the space; "ab/cd" gives 3 and 3, keeping
            // the slash.
            const size_t end = c == ' ' ? i : i + 1;
            // A leading space would make an empty head; `cut` at 0 has to mean that no break was
            // found.
            if (end == 0) continue;
            if (!Fits(font, line.substr(0, end), width)) break;
            cut = end;
            next = i + 1;
        }
        if (cut == 0) {
            // One word wider than the line: as many characters as fit.
            cut = NextCharacter(line, 0);
            // The first character is taken unmeasured, so the line shrinks each round and the
            // outer loop ends.
            while (cut < line.size()) {
                const size_t end = NextCharacter(line, cut);
                if (!Fits(font, line.substr(0, end), width)) break;
                cut = end;
            }
            next = cut;
        }
        out.push_back(line.substr(0, cut));
        line.erase(0, next);
    }
    // An empty line skips the loop and still lands here, so blank lines survive.
    out.push_back(line);
}
}  // namespace

std::vector<std::string> Wrap(Gfx::Font* font, const std::string& text, int32_t width) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (font) BreakLine(font, line, width, lines);
        else lines.push_back(line);
        if (end == std::string::npos) break;
        // May equal the text's size, which substr allows: "a\n" yields "a" and an empty line.
        start = end + 1;
    }
    return lines;
}

int32_t WidestLine(Gfx::Font* font, const std::vector<std::string>& lines) {
    int32_t widest = 0;
    for (const std::string& line : lines) widest = std::max(widest, Gfx::TextWidth(font, line.c_str()));
    return widest;
}

}  // namespace TextPanel
