// The glyph sheet with a made-up face: glyphs go on once and stay where quads
// read them, the sheet grows and starts over without leaving a label's glyphs
// off, and text is laid out line by line.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "render/glyph_sheet.h"

namespace {
using Glyphs::Quad;
using Glyphs::Sheet;

// Each character is a box of its own size whose every texel is the
// character's low byte; a space is blank, '#' cannot be shaped at all, and
// 'b' is measured a texel wider than it is drawn (the drawn box counts).
class BoxFace final : public Glyphs::Source {
public:
    int32_t LineHeight() const override { return 20; }
    bool Shape(char32_t c, Glyphs::Shape& shape, std::vector<uint8_t>* coverage) override {
        ++(coverage ? rendered : measured)[c];
        if (c == U'#') return false;
        shape = {};
        shape.advance = 9;
        if (c == U' ') return true;
        shape.left = 1;
        shape.top = 3;
        shape.width = 3 + c % 7 + (!coverage && c == U'b');  // 'b' measures a texel wider than it draws
        shape.height = 10 + c % 5;
        if (coverage) coverage->assign(size_t(shape.width) * shape.height, static_cast<uint8_t>(c));
        return true;
    }
    std::map<char32_t, int> measured, rendered;
};

std::vector<Quad> Laid(Sheet& sheet, std::u32string_view text, int32_t x = 0, int32_t y = 0) {
    std::vector<Quad> quads;
    sheet.Lay(text, x, y, [&](const Quad& q) { quads.push_back(q); });
    return quads;
}

// Every quad reads its own character's coverage inside a blank border.
void ExpectQuadsRead(const Sheet& sheet, std::u32string_view drawn, const std::vector<Quad>& quads) {
    ASSERT_EQ(quads.size(), drawn.size());
    const auto& texels = sheet.Coverage();
    for (size_t i = 0; i < quads.size(); ++i) {
        const Quad& q = quads[i];
        ASSERT_LE(q.sheetY + q.height, sheet.Height());
        for (uint32_t y = 0; y < q.height; ++y)
            for (uint32_t x = 0; x < q.width; ++x) {
                const bool border = x == 0 || y == 0 || x + 1 == q.width || y + 1 == q.height;
                const uint8_t want = border ? 0 : static_cast<uint8_t>(drawn[i]);
                ASSERT_EQ(texels[size_t(q.sheetY + y) * Sheet::Width + q.sheetX + x], want)
                    << "glyph " << i << " texel " << x << "," << y;
            }
    }
}

TEST(GlyphSheet, PutsEachGlyphOnOnceAndLaysTextOutLineByLine) {
    BoxFace face;
    Sheet sheet(face);
    EXPECT_EQ(sheet.Prepare(U"ab a\nb"), Sheet::Change::Replaced);  // the first texture
    EXPECT_EQ(sheet.Height(), Sheet::FirstHeight);
    const std::vector<Quad> quads = Laid(sheet, U"ab a\nb", 100, 50);
    ExpectQuadsRead(sheet, U"abab", quads);
    // Pen moves by the advance, blanks included; each box sits one texel out
    // from the glyph's own offset; a line feed goes back to the left.
    const int32_t xs[] = {100, 109, 127, 100}, ys[] = {50, 50, 50, 70};
    for (size_t i = 0; i < quads.size(); ++i) {
        EXPECT_EQ(quads[i].x, xs[i] + 1 - 1) << i;
        EXPECT_EQ(quads[i].y, ys[i] + 3 - 1) << i;
    }
    EXPECT_EQ(quads[0].sheetX, quads[2].sheetX);  // the same glyph, the same texels
    EXPECT_EQ(sheet.TextWidth(U"ab a\nb"), 36);
    EXPECT_EQ(sheet.TextWidth(U"b\nab a"), 36);

    EXPECT_EQ(sheet.Prepare(U"ba"), Sheet::Change::None);
    EXPECT_EQ(face.rendered[U'a'], 1);
    EXPECT_EQ(face.rendered[U' '], 0);  // a blank needs no texels

    // A new glyph goes where no quad reads, and only its rows are to be written.
    uint32_t first = 0, last = 0;
    sheet.TakeDirtyRows(first, last);
    EXPECT_EQ(sheet.Prepare(U"abc"), Sheet::Change::Added);
    sheet.TakeDirtyRows(first, last);
    const std::vector<Quad> again = Laid(sheet, U"abc");
    ExpectQuadsRead(sheet, U"abc", again);
    EXPECT_EQ(again[0].sheetX, quads[0].sheetX);
    EXPECT_EQ(again[0].sheetY, quads[0].sheetY);
    EXPECT_EQ(first, again[2].sheetY);
    EXPECT_EQ(last, again[2].sheetY + again[2].height);
}

TEST(GlyphSheet, ACharacterNoFaceCanShapeTakesNoRoomAndIsAskedOnce) {
    BoxFace face;
    Sheet sheet(face);
    sheet.Prepare(U"a#a");
    sheet.Prepare(U"#");
    EXPECT_EQ(Laid(sheet, U"a#a").size(), 2u);
    EXPECT_EQ(sheet.TextWidth(U"a#a"), 18);
    EXPECT_EQ(face.measured[U'#'], 1);
    EXPECT_EQ(face.rendered[U'#'], 0);
}

TEST(GlyphSheet, GrowsThenStartsOverKeepingEveryGlyphOfTheTextBeingDrawn) {
    BoxFace face;
    Sheet sheet(face, 128);
    // Many distinct glyphs: the sheet doubles to its tallest, then starts over.
    std::u32string all;
    for (char32_t c = 0x4E00; c < 0x4E00 + 400; ++c) all.push_back(c);
    bool grew = false, startedOver = false;
    for (size_t i = 0; i < all.size(); i += 20) {
        const std::u32string label = all.substr(i, 20);
        const uint32_t before = sheet.Height();
        const Sheet::Change change = sheet.Prepare(label);
        ASSERT_NE(change, Sheet::Change::None) << i;
        grew |= sheet.Height() > before && before > 0;
        startedOver |= change == Sheet::Change::Replaced && sheet.Height() == before;
        ExpectQuadsRead(sheet, label, Laid(sheet, label));
        EXPECT_LE(sheet.Height(), 128u);
    }
    EXPECT_TRUE(grew);
    EXPECT_TRUE(startedOver);
    EXPECT_TRUE(Laid(sheet, all.substr(0, 1)).empty());  // the first glyphs went with it
    // A glyph dropped by starting over comes back when drawn again.
    ASSERT_EQ(sheet.Prepare(all.substr(0, 3)), Sheet::Change::Added);
    ExpectQuadsRead(sheet, all.substr(0, 3), Laid(sheet, all.substr(0, 3)));

    // One text with more than a whole sheet: what fits is drawn, nothing loops.
    EXPECT_EQ(sheet.Prepare(all), Sheet::Change::Replaced);
    const std::vector<Quad> some = Laid(sheet, all);
    EXPECT_GT(some.size(), 20u);
    EXPECT_LT(some.size(), all.size());
}

TEST(GlyphSheet, Utf16BecomesCharacters) {
    const struct {
        std::u16string in;
        std::u32string out;
    } cases[] = {
        {u"A\u00e9\u30cf", U"A\u00e9\u30cf"},
        {u"\U0001F3B5x", U"\U0001F3B5x"},  // a surrogate pair
        {std::u16string{u'a', char16_t(0xD83C)}, U"a\uFFFD"},  // a lead at the end
        {std::u16string{char16_t(0xDFB5), u'b'}, U"\uFFFDb"},  // a lone trail
    };
    for (const auto& c : cases) EXPECT_EQ(Glyphs::FromUtf16(c.in), c.out);
}
}  // namespace
