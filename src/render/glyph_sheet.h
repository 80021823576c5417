#pragma once
// Text from a sheet of glyphs of our own. A character's coverage goes onto the
// sheet the first time it is drawn; from then on a label is a run of quads
// from that one sheet, so a page of text is one draw however many labels it
// has. The font system that shapes the glyphs and the texture the sheet is
// put on are the caller's; this is the bookkeeping between them.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Glyphs {

// One character as a face draws it. Its coverage box sits at (left, top) from
// the pen at the line's top; a blank (a space) has none.
struct Shape {
    int32_t left = 0, top = 0;
    uint32_t width = 0, height = 0;
    int32_t advance = 0;  // how far the pen moves on
};

class Source {
public:
    virtual ~Source() = default;
    // From one line's top to the next's.
    virtual int32_t LineHeight() const = 0;
    // The character's shape, and with `coverage` its width x height bytes
    // (0 to 255, rows top down). A face without the character gives its own
    // sign for a missing one; false only when nothing could be shaped.
    virtual bool Shape(char32_t c, Glyphs::Shape& shape, std::vector<uint8_t>* coverage) = 0;
};

// Where a glyph's box is drawn and from which texels of the sheet. The box
// has one blank texel around the coverage so that filtering a scaled label
// fades its edges out instead of reading a neighbour.
struct Quad {
    int32_t x = 0, y = 0;
    uint32_t sheetX = 0, sheetY = 0, width = 0, height = 0;
};

class Sheet {
public:
    static constexpr uint32_t Width = 256;
    static constexpr uint32_t FirstHeight = 64;

    // The sheet grows by doubling its height up to `tallest`; once full, it
    // is cleared and starts over with what is drawn next.
    explicit Sheet(Source& source, uint32_t tallest = 1024) : source_(source), tallest_(tallest) {}

    // What putting a text's glyphs on the sheet did to it.
    enum class Change {
        None,     // all were there
        Added,    // new glyphs in rows `DirtyRows`, where nothing drawn so far reads
        Replaced  // the sheet grew or was cleared: earlier quads read stale texels
    };
    // Puts every glyph of `text` on the sheet. Text with more than a whole
    // sheet holds keeps what fits of it.
    Change Prepare(std::u32string_view text);
    // Rows [first, last) written since the last call, which forgets them.
    void TakeDirtyRows(uint32_t& first, uint32_t& last);

    // Calls `draw(quad)` for each glyph of `text` on the sheet, the first line
    // from (x, y), each line feed starting the next.
    template <typename Draw>
    void Lay(std::u32string_view text, int32_t x, int32_t y, Draw draw) {
        int32_t pen = x;
        for (char32_t c : text) {
            if (c == U'\n') {
                pen = x;
                y += source_.LineHeight();
                continue;
            }
            const Glyph* g = Find(c);
            if (!g) continue;
            if (g->placed && g->shape.width)
                draw(Quad{pen + g->shape.left - 1, y + g->shape.top - 1, g->sheetX, g->sheetY, g->shape.width + 2,
                          g->shape.height + 2});
            pen += g->shape.advance;
        }
    }
    // Width of the widest line, pen moves only: nothing goes on the sheet.
    int32_t TextWidth(std::u32string_view text);

    uint32_t Height() const { return height_; }
    // Width() x Height() coverage bytes, rows top down.
    const std::vector<uint8_t>& Coverage() const { return coverage_; }

private:
    struct Glyph {
        Glyphs::Shape shape;
        bool shaped = false;  // false: the source could not shape it; never asked again
        bool placed = false;
        uint32_t sheetX = 0, sheetY = 0;
    };
    const Glyph* Find(char32_t c) const;
    Glyph& Measured(char32_t c);
    // Finds room for a w x h box: false when the sheet at its tallest has none.
    bool Room(uint32_t w, uint32_t h, uint32_t& x, uint32_t& y);
    bool Place(char32_t c, Glyph& g);
    void Clear();

    Source& source_;
    uint32_t tallest_;
    std::unordered_map<char32_t, Glyph> glyphs_;
    std::vector<uint8_t> coverage_;
    uint32_t height_ = 0;
    uint32_t rowX_ = 0, rowY_ = 0, rowHeight_ = 0;  // the shelf being filled
    uint32_t dirtyFirst_ = 0, dirtyLast_ = 0;
    bool grew_ = false;
};

// UTF-16, as the system's text reaches the font, to characters; an unpaired
// surrogate becomes U+FFFD.
std::u32string FromUtf16(std::u16string_view text);

}  // namespace Glyphs
