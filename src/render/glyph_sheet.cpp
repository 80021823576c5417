/*
 * Draws glyphs on first use into one coverage bitmap and packs them in shelves, left to right and
 * then downwards. Prepare drives it: each character is measured once, drawn if it has no place
 * yet, and given a cell by Room. When the bitmap can't grow further, everything placed is dropped
 * and the text starts again on an empty sheet. The result of Prepare tells whether the whole
 * bitmap or just the rows from TakeDirtyRows changed.
 */
#include "render/glyph_sheet.h"

#include <algorithm>

namespace Glyphs {

// A failed shape is kept too, with shaped false, so the source is asked to measure a character
// once.
Sheet::Glyph& Sheet::Measured(char32_t c) {
    auto [at, added] = glyphs_.try_emplace(c);
    if (added) at->second.shaped = source_.Shape(c, at->second.shape, nullptr);
    return at->second;
}

const Sheet::Glyph* Sheet::Find(char32_t c) const {
    const auto at = glyphs_.find(c);
    return at != glyphs_.end() && at->second.shaped ? &at->second : nullptr;
}

// False means no room even at the greatest height, or a cell wider than a row; the shelf position
// may have moved and the sheet grown by then.
bool Sheet::Room(uint32_t w, uint32_t h, uint32_t& x, uint32_t& y) {
    if (w > Width) return false;
    if (height_ == 0) {
        height_ = std::min(FirstHeight, tallest_);
        coverage_.assign(size_t(Width) * height_, 0);
        grew_ = true;
    }
    if (rowX_ + w > Width) {  // the next shelf
        rowY_ += rowHeight_;
        rowX_ = 0;
        rowHeight_ = 0;
    }
    // Height only doubles: from 256 with a limit of 600 it reaches 512, then gives up, since 1024
    // is too tall.
    while (rowY_ + std::max(rowHeight_, h) > height_) {
        if (height_ * 2 > tallest_) return false;
        height_ *= 2;
        coverage_.resize(size_t(Width) * height_, 0);  // rows run on below: what is there stays
        grew_ = true;
    }
    x = rowX_;
    y = rowY_;
    rowX_ += w;
    rowHeight_ = std::max(rowHeight_, h);
    return true;
}

// False means only that the sheet is full; a glyph that can't be drawn counts as done.
bool Sheet::Place(char32_t c, Glyph& g) {
    std::vector<uint8_t> cells;
    Glyphs::Shape shape;
    if (!source_.Shape(c, shape, &cells) || cells.size() < size_t(shape.width) * shape.height) {
        g.shape.width = g.shape.height = 0;  // not drawable after all: a blank, never asked again
        return true;
    }
    // A face may measure a glyph's box a little apart from the box it draws;
    // the drawn one places it. The pen moves as measured.
    g.shape.left = shape.left;
    g.shape.top = shape.top;
    g.shape.width = shape.width;
    g.shape.height = shape.height;
    if (shape.width == 0 || shape.height == 0) return true;
    uint32_t x = 0, y = 0;
    // One empty texel on each side; sheetX and sheetY mark the bordered cell's corner, so the
    // picture starts one further in.
    if (!Room(shape.width + 2, shape.height + 2, x, y)) return false;
    for (uint32_t row = 0; row < shape.height; ++row)
        std::copy_n(cells.data() + size_t(row) * shape.width, shape.width,
                    coverage_.data() + size_t(y + 1 + row) * Width + x + 1);
    g.placed = true;
    g.sheetX = x;
    g.sheetY = y;
    // Equal ends mean no dirty rows, so the old start must not pull the range up.
    if (dirtyFirst_ == dirtyLast_) dirtyFirst_ = y;
    dirtyFirst_ = std::min(dirtyFirst_, y);
    dirtyLast_ = std::max(dirtyLast_, y + shape.height + 2);
    return true;
}

// Measurements survive, so only the drawing is repeated.
void Sheet::Clear() {
    for (auto& [c, g] : glyphs_) g.placed = false;
    std::fill(coverage_.begin(), coverage_.end(), uint8_t{0});
    rowX_ = rowY_ = rowHeight_ = 0;
    grew_ = true;
}

Sheet::Change Sheet::Prepare(std::u32string_view text) {
    grew_ = false;
    bool added = false, cleared = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == U'\n') continue;
        Glyph& g = Measured(text[i]);
        if (!g.shaped || g.placed || g.shape.width == 0) continue;
        if (Place(text[i], g)) {
            added = true;
            continue;
        }
        if (cleared) continue;  // more than a whole sheet in one text: what fits
        // Full: what this text needs goes first on a sheet started over.
        Clear();
        cleared = true;
        // Wraps to 0 at the loop's ++i, so glyphs placed before the clear are placed again.
        i = size_t(-1);
    }
    if (grew_) {
        dirtyFirst_ = dirtyLast_ = 0;  // the whole sheet goes up anyway
        return Change::Replaced;
    }
    return added ? Change::Added : Change::None;
}

void Sheet::TakeDirtyRows(uint32_t& first, uint32_t& last) {
    first = dirtyFirst_;
    last = dirtyLast_;
    dirtyFirst_ = dirtyLast_ = 0;
}

// Measures without placing anything; the widest line counts.
int32_t Sheet::TextWidth(std::u32string_view text) {
    int32_t widest = 0, pen = 0;
    for (char32_t c : text) {
        if (c == U'\n') {
            pen = 0;
            continue;
        }
        const Glyph& g = Measured(c);
        if (g.shaped) pen += g.shape.advance;
        widest = std::max(widest, pen);
    }
    return widest;
}

std::u32string FromUtf16(std::u16string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // A valid pair becomes one character: D83D DE00 gives 10000 + F400 + 200 = 1F600, in hex.
        // A lone half becomes FFFD.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            out.push_back(0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            out.push_back(0xFFFD);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace Glyphs
