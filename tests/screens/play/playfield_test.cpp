// The playfield against the recording drawing fake: layout at 1920 x 1080,
// the note window, chords, combo and score glyph runs, the notice's fade,
// object creation and the device reset hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "platform/fake/fake_platform.h"
#include "platform/platform.h"
#include "render/image_store.h"
#include "screens/play/playfield.h"
#include "settings/settings.h"
#include "support/chart_doubles.h"
#include "support/draw_log.h"
#include "support/screen_state.h"

namespace {
const std::string A = "PulsewickAssets/";
const char* const Names[6] = {"PWSpinSlow", "PWArrowLeft", "PWArrowDown", "PWArrowUp", "PWArrowRight", "PWSpinQuick"};
std::string Note(int lane) { return A + Names[lane] + ".png"; }
std::string Land(int lane) { return A + Names[lane] + "_Land.png"; }
std::string Flash(int lane) { return A + Names[lane] + "_Flash.png"; }
std::string Glyph(char c) { return A + "PWNum" + std::string(1, c) + ".png"; }
const std::string Fade = A + "PWBGFadeBottom.png";

// Every image of the playfield, in the order it is made.
std::vector<std::string> AllImages() {
    std::vector<std::string> all;
    for (int l = 0; l < 6; ++l) all.push_back(Note(l));
    for (int l = 0; l < 6; ++l) all.push_back(Land(l));
    for (int l = 0; l < 6; ++l) all.push_back(Flash(l));
    for (const char* j : {"Perfect", "Good", "Bad", "Miss"}) all.push_back(A + "PWJudge" + j + ".png");
    for (char c : std::string("0123456789X")) all.push_back(Glyph(c));
    all.push_back(Fade);
    all.push_back(A + "PWTick.png");
    return all;
}
const float LaneX[6] = {610, 750, 890, 1030, 1170, 1310};

class PlayfieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakePlatform::Reset();
        LoadSettings();  // no file: the built-in scroll speed
        GfxFake::Reset();
        ForgetPlayfieldObjects();
        ChartDouble::Reset();
        // Sizes chosen so that every scale is visible in the numbers.
        for (int lane = 0; lane < 6; ++lane) {
            GfxFake::SetTextureSize(Note(lane), 246, 200);   // scale 0.5
            GfxFake::SetTextureSize(Land(lane), 41, 30);     // scale 3
            GfxFake::SetTextureSize(Flash(lane), 60, 60);
        }
        for (char c = '0'; c <= '9'; ++c) GfxFake::SetTextureSize(Glyph(c), 100, 80);
        GfxFake::SetTextureSize(Glyph('X'), 80, 60);
        GfxFake::SetTextureSize(Fade, 64, 32);
    }
    void Frame(float frameTime = 0.0f) {
        GfxFake::ClearCalls();
        DrawPlayfield(nullptr, frameTime);
    }
};

TEST_F(PlayfieldTest, LandingTargetsSitOnTheLandingLineAtTheLaneCentres) {
    Frame();
    for (int lane = 0; lane < 6; ++lane) {
        auto d = DrawnWith(Land(lane));
        ASSERT_EQ(d.size(), 1u) << lane;
        EXPECT_FLOAT_EQ(d[0].transform.translation.x, LaneX[lane]);
        EXPECT_FLOAT_EQ(d[0].transform.translation.y, 920.0f);
        EXPECT_FLOAT_EQ(d[0].transform.scaling.x, 3.0f);
        EXPECT_FLOAT_EQ(d[0].transform.scaling.y, 3.0f);
        EXPECT_FALSE(d[0].transform.hasCentre);
        ASSERT_TRUE(d[0].hasCentre);
        EXPECT_FLOAT_EQ(d[0].centre.x, 20.5f);
        EXPECT_FLOAT_EQ(d[0].centre.y, 15.0f);
        EXPECT_EQ(d[0].colour, 0xFFFFFFFFu);
    }
    EXPECT_EQ(GfxFake::Misuses(), 0);
}

// Lanes fit the window: exactly where they always were from 823 px of width
// (5 x 140 + 123), closer together in a narrower one, and from where the notes
// would touch (778 px) the notes narrow too. Every note stays inside the window.
TEST_F(PlayfieldTest, LanesFitTheWindowAndKeepTheirPlacesWhereItIsWideEnough) {
    struct Case {
        uint32_t w, h;
        float pitch, noteWidth;
        bool exact;  // the places of a window wide enough
    };
    const Case cases[] = {
        {1920, 1080, 140.0f, 123.0f, true}, {1024, 768, 140.0f, 123.0f, true},
        {823, 600, 140.0f, 123.0f, true},   {800, 600, (800.0f - 123.0f) / 5.0f, 123.0f, false},
        {640, 480, (640.0f - 123.0f * 640.0f / 778.0f) / 5.0f, 123.0f * 640.0f / 778.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        GfxFake::SetViewport(c.w, c.h);
        ChartDouble::State().notes = {{0.0, 1 << SlowSpin}, {0.0, 1 << QuickSpin}};
        ChartDouble::State().songBeat = 0.0;
        Frame();
        const float w = static_cast<float>(c.w);
        for (int lane = 0; lane < 6; ++lane) {
            auto d = DrawnWith(Land(lane));
            ASSERT_EQ(d.size(), 1u) << lane;
            const float x = d[0].transform.translation.x;
            if (c.exact) {
                EXPECT_EQ(x, w / 2.0f - 350.0f + 140.0f * static_cast<float>(lane)) << lane;
            }
            EXPECT_NEAR(x, w / 2.0f + (static_cast<float>(lane) - 2.5f) * c.pitch, 1e-3) << lane;
            EXPECT_FLOAT_EQ(d[0].transform.scaling.x, c.noteWidth / 41.0f) << lane;
            EXPECT_EQ(d[0].transform.translation.y, static_cast<float>(c.h) - 160.0f);
            // Inside the window, and clear of the next lane.
            EXPECT_GE(x - c.noteWidth / 2.0f, -1e-3f) << lane;
            EXPECT_LE(x + c.noteWidth / 2.0f, w + 1e-3f) << lane;
            EXPECT_GE(c.pitch - c.noteWidth, 8.0f * c.noteWidth / 123.0f - 1e-3f);
        }
        // The notes sit on their lanes at the lanes' note width.
        auto slow = DrawnWith(Note(SlowSpin)), quick = DrawnWith(Note(QuickSpin));
        ASSERT_EQ(slow.size(), 1u);
        ASSERT_EQ(quick.size(), 1u);
        EXPECT_NEAR(slow[0].transform.translation.x, w / 2.0f - 2.5f * c.pitch, 1e-3);
        EXPECT_NEAR(quick[0].transform.translation.x, w / 2.0f + 2.5f * c.pitch, 1e-3);
        EXPECT_FLOAT_EQ(quick[0].transform.scaling.x, c.noteWidth / 246.0f);
    }
}

// [Playfield] ScrollSpeed multiplies how far a beat is on screen; nothing,
// nonsense or a speed at which nothing could be played is kept within reach.
TEST_F(PlayfieldTest, ScrollSpeedMultipliesThePixelsOfABeat) {
    struct Case {
        const char* ini;
        float pixelsPerBeat;  // at 1920 x 1080, where 1 is 180
    };
    const Case cases[] = {
        {"", 180.0f},
        {"[Playfield]\nScrollSpeed=1\n", 180.0f},
        {"[Playfield]\nScrollSpeed=2\n", 360.0f},
        {"[Playfield]\nScrollSpeed=1.5\n", 270.0f},
        {"[Playfield]\nScrollSpeed=0.5\n", 90.0f},
        {"[Playfield]\nScrollSpeed=0\n", 180.0f},
        {"[Playfield]\nScrollSpeed=-2\n", 180.0f},
        {"[Playfield]\nScrollSpeed=fast\n", 180.0f},
        {"[Playfield]\nScrollSpeed=10\n", 720.0f},  // 4 at most
        {"[Playfield]\nScrollSpeed=0.1\n", 45.0f},  // 0.25 at least
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        FakePlatform::SetProfileText(GetSettingsPath(), c.ini);
        LoadSettings();
        ChartDouble::State().songBeat = 10.0;
        ChartDouble::State().notes = {{10.0, 1 << Left}, {10.5, 1 << Left}, {11.0, 1 << Left}};
        Frame();
        auto d = DrawnWith(Note(Left));
        ASSERT_EQ(d.size(), 3u);
        EXPECT_FLOAT_EQ(d[0].transform.translation.y, 920.0f);  // due now: on the landing line
        EXPECT_NEAR(d[1].transform.translation.y, 920.0f - 0.5f * c.pixelsPerBeat, 1e-3);
        EXPECT_NEAR(d[2].transform.translation.y, 920.0f - c.pixelsPerBeat, 1e-3);
    }
}

// A slower scroll shows more beats at once: more notes are examined, so that
// a dense chart reaches as far up the screen as at the built-in speed.
TEST_F(PlayfieldTest, ASlowerScrollDrawsDenseNotesAsFarUpTheScreen) {
    struct Case {
        const char* ini;
        size_t drawn;
    };
    float builtInTop = 0.0f;
    for (const Case& c : {Case{"", 16}, Case{"[Playfield]\nScrollSpeed=0.5\n", 32},
                          Case{"[Playfield]\nScrollSpeed=0.25\n", 64}}) {
        SCOPED_TRACE(c.ini);
        FakePlatform::SetProfileText(GetSettingsPath(), c.ini);
        LoadSettings();
        ChartDouble::State().songBeat = 0.0;
        ChartDouble::State().notes.clear();
        for (int i = 0; i < 100; ++i) ChartDouble::State().notes.push_back({0.25 * i, 1 << Down});
        Frame();
        auto d = DrawnWith(Note(Down));
        ASSERT_EQ(d.size(), c.drawn);
        const float top = d.back().transform.translation.y;
        if (builtInTop == 0.0f) builtInTop = top;  // 920 - 15 quarter beats of 45 px
        EXPECT_LE(top, builtInTop);
        EXPECT_GT(top, builtInTop - 45.0f);
    }
}

TEST_F(PlayfieldTest, BottomFadeCoversTheViewportAtAlpha195) {
    GfxFake::SetViewport(1280, 720);
    Frame();
    auto d = DrawnWith(Fade);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_FLOAT_EQ(d[0].transform.scaling.x, 20.0f);
    EXPECT_FLOAT_EQ(d[0].transform.scaling.y, 22.5f);
    EXPECT_FLOAT_EQ(d[0].transform.translation.x, 0.0f);
    EXPECT_FLOAT_EQ(d[0].transform.translation.y, 0.0f);
    EXPECT_FALSE(d[0].hasCentre);
    EXPECT_EQ(d[0].colour, 0xC3FFFFFFu);
}

TEST_F(PlayfieldTest, HeldLaneShowsItsLitTargetWithTheLandingTargetsCentre) {
    ChartDouble::State().held = (1 << Down) | (1 << Right);
    GfxFake::SetTextureMissing(Flash(Right), true);  // falls back to the landing target
    Frame();
    auto lit = DrawnWith(Flash(Down));
    ASSERT_EQ(lit.size(), 1u);
    EXPECT_FLOAT_EQ(lit[0].transform.translation.x, 890.0f);
    EXPECT_FLOAT_EQ(lit[0].transform.scaling.x, 3.0f);
    EXPECT_FLOAT_EQ(lit[0].centre.x, 20.5f);  // not the lit image's own 30
    EXPECT_TRUE(DrawnWith(Land(Down)).empty());
    EXPECT_EQ(DrawnWith(Land(Right)).size(), 1u);
    EXPECT_TRUE(DrawnWith(Flash(Left)).empty());
}

TEST_F(PlayfieldTest, LaneWithoutLandingTargetIsSkippedEvenWhenHeld) {
    GfxFake::SetTextureMissing(Land(Up), true);
    ChartDouble::State().held = 1 << Up;
    Frame();
    EXPECT_TRUE(DrawnWith(Land(Up)).empty());
    EXPECT_TRUE(DrawnWith(Flash(Up)).empty());
    EXPECT_EQ(DrawnWith(Land(Down)).size(), 1u);
}

TEST_F(PlayfieldTest, NotesFall180PixelsPerBeatWithinTheDrawnRange) {
    auto& v = ChartDouble::State();
    v.songBeat = 10.0;
    // Beats ahead of the song: y = 920 - ahead * 180; drawn while -100 <= y <= 1180,
    // i.e. from about 5.67 beats before the note is due to about 1.44 after.
    struct Case { double ahead; bool drawn; float y; };
    const Case cases[] = {{0.0, true, 920.0f},      {1.0, true, 740.0f},   {5.66, true, -98.8f},
                          {5.67, false, 0},          {-1.44, true, 1179.2f}, {-1.45, false, 0},
                          {2.5, true, 470.0f}};
    for (const Case& c : cases) v.notes.push_back({10.0 + c.ahead, 1 << Left});
    Frame();
    auto d = DrawnWith(Note(Left));
    size_t k = 0;
    for (const Case& c : cases) {
        if (!c.drawn) continue;
        ASSERT_LT(k, d.size());
        EXPECT_NEAR(d[k].transform.translation.y, c.y, 0.01f) << c.ahead;
        EXPECT_FLOAT_EQ(d[k].transform.translation.x, 750.0f);
        EXPECT_FLOAT_EQ(d[k].transform.scaling.x, 0.5f);
        EXPECT_FLOAT_EQ(d[k].centre.x, 123.0f);
        EXPECT_FLOAT_EQ(d[k].centre.y, 100.0f);
        ++k;
    }
    EXPECT_EQ(d.size(), k);  // a skipped note does not end the loop
}

TEST_F(PlayfieldTest, OnlySixteenNotesFromTheQueueHeadAreExamined) {
    auto& v = ChartDouble::State();
    for (int i = 0; i < 30; ++i) v.notes.push_back({0.1 * i, 1 << (i % 6)});
    v.queueHead = 3;
    Frame();
    int notes = 0, runs = 0;
    std::string last;
    for (const Drawn& d : DrawnItems())
        for (int lane = 0; lane < 6; ++lane) {
            if (d.what != Note(lane)) continue;
            ++notes;
            runs += d.what != last;
            last = d.what;
        }
    EXPECT_EQ(notes, 16);
    // Lane by lane: one run of one image each, so one draw call each.
    EXPECT_EQ(runs, 6);
    // The first drawn is note 3 (lane 3), the last note 18 (lane 0); each lane
    // keeps queue order (notes of one lane may overlap).
    auto up = DrawnWith(Note(Up));
    ASSERT_EQ(up.size(), 3u);  // notes 3, 9 and 15
    for (size_t i = 0; i < up.size(); ++i)
        EXPECT_NEAR(up[i].transform.translation.y, 920.0f - (0.3f + 0.6f * static_cast<float>(i)) * 180.0f, 0.01f);
}

TEST_F(PlayfieldTest, AChordIsDrawnOnceInItsLowestLane) {
    auto& v = ChartDouble::State();
    v.notes = {{0.0, (1 << Left) | (1 << Up)}, {0.5, 0}, {1.0, (1 << QuickSpin) | (1 << Right)}, {1.5, 1 << 7}};
    Frame();
    EXPECT_EQ(DrawnWith(Note(Left)).size(), 1u);
    EXPECT_TRUE(DrawnWith(Note(Up)).empty());
    auto slow = DrawnWith(Note(SlowSpin));  // the empty set, and a set with no lane of ours
    ASSERT_EQ(slow.size(), 2u);
    EXPECT_FLOAT_EQ(slow[0].transform.translation.x, 610.0f);
    EXPECT_EQ(DrawnWith(Note(Right)).size(), 1u);
    EXPECT_TRUE(DrawnWith(Note(QuickSpin)).empty());
}

TEST_F(PlayfieldTest, JudgementImageIsCentredHighUpAtScale08) {
    const std::pair<Judgement, const char*> cases[] = {
        {Perfect, "PWJudgePerfect"}, {Good, "PWJudgeGood"}, {Bad, "PWJudgeBad"}, {Miss, "PWJudgeMiss"}};
    for (auto [judgement, name] : cases) {
        ChartDouble::State().lastJudgement = judgement;
        Frame();
        auto d = DrawnWith(A + name + ".png");
        ASSERT_EQ(d.size(), 1u) << name;
        EXPECT_FLOAT_EQ(d[0].transform.translation.x, 960.0f);
        EXPECT_FLOAT_EQ(d[0].transform.translation.y, 194.4f);
        EXPECT_FLOAT_EQ(d[0].transform.scaling.x, 0.8f);
        EXPECT_FLOAT_EQ(d[0].centre.x, 64.0f);  // default 128 x 128 image
    }
    ChartDouble::State().lastJudgement = None;
    Frame();
    for (auto [judgement, name] : cases) EXPECT_TRUE(DrawnWith(A + name + ".png").empty());
}

// Glyphs in the combo row (y near 270) and the score row (y near 1015).
std::vector<Drawn> GlyphRow(float yMin, float yMax) {
    std::vector<Drawn> row;
    for (const Drawn& d : DrawnItems())
        if (d.what.find("PWNum") != std::string::npos && d.transform.translation.y >= yMin &&
            d.transform.translation.y <= yMax)
            row.push_back(d);
    return row;
}

TEST_F(PlayfieldTest, ComboReadsXThenDigitsCentredWithDigitsCloser) {
    ChartDouble::State().combo = 0;
    Frame();
    EXPECT_TRUE(GlyphRow(260, 280).empty());

    ChartDouble::State().combo = 12;
    Frame();
    auto row = GlyphRow(260, 280);
    ASSERT_EQ(row.size(), 3u);
    // T = 80*0.168 + 2 * 100*0.21 = 55.44; start 960 - 27.72.
    const float x0 = 960.0f - 27.72f;
    EXPECT_EQ(row[0].what, Glyph('X'));
    EXPECT_NEAR(row[0].transform.translation.x, x0, 1e-3);
    EXPECT_FLOAT_EQ(row[0].transform.translation.y, 271.0f);
    EXPECT_FLOAT_EQ(row[0].transform.scaling.x, 0.168f);
    EXPECT_FLOAT_EQ(row[0].centre.x, 0.0f);
    EXPECT_FLOAT_EQ(row[0].centre.y, 30.0f);
    EXPECT_EQ(row[1].what, Glyph('1'));
    EXPECT_NEAR(row[1].transform.translation.x, x0 + 13.44f, 1e-3);
    EXPECT_FLOAT_EQ(row[1].transform.translation.y, 270.0f);
    EXPECT_FLOAT_EQ(row[1].transform.scaling.x, 0.21f);
    EXPECT_FLOAT_EQ(row[1].centre.y, 40.0f);
    EXPECT_EQ(row[2].what, Glyph('2'));
    EXPECT_NEAR(row[2].transform.translation.x, x0 + 13.44f + 21.0f - 13.0f, 1e-3);

    ChartDouble::State().combo = 1;
    Frame();
    row = GlyphRow(260, 280);
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[0].what, Glyph('X'));
    EXPECT_EQ(row[1].what, Glyph('1'));
}

TEST_F(PlayfieldTest, ScoreHasAtLeastSevenDigitsCentredLow) {
    struct Case { int32_t score; std::string digits; };
    for (const Case& c : {Case{0, "0000000"}, Case{512, "0000512"}, Case{12345678, "12345678"}}) {
        ChartDouble::State().score = c.score;
        Frame();
        auto row = GlyphRow(1010, 1020);
        ASSERT_EQ(row.size(), c.digits.size()) << c.score;
        const float x0 = 960.0f - static_cast<float>(c.digits.size()) * 18.0f / 2.0f;
        for (size_t i = 0; i < row.size(); ++i) {
            EXPECT_EQ(row[i].what, Glyph(c.digits[i]));
            EXPECT_NEAR(row[i].transform.translation.x, x0 + 18.0f * static_cast<float>(i), 1e-3);
            EXPECT_FLOAT_EQ(row[i].transform.translation.y, 1015.2f);
            EXPECT_FLOAT_EQ(row[i].transform.scaling.x, 0.18f);
            EXPECT_FLOAT_EQ(row[i].centre.y, 40.0f);
        }
    }
}

TEST_F(PlayfieldTest, MissingGlyphCountsNothingAndIsNotDrawn) {
    GfxFake::SetTextureMissing(Glyph('0'), true);
    ChartDouble::State().score = 7;  // 0000007: only the 7 remains
    Frame();
    auto row = GlyphRow(1010, 1020);
    ASSERT_EQ(row.size(), 1u);
    EXPECT_NEAR(row[0].transform.translation.x, 960.0f - 9.0f, 1e-3);
}

TEST_F(PlayfieldTest, NoticeIsOpaqueForOneSecondThenFadesOverTheNext) {
    auto& v = ChartDouble::State();
    v.autoplay = true;
    const int expected[] = {255, 255, 127, 0, -1};  // -1: not drawn
    for (int alpha : expected) {
        Frame(0.5f);
        auto d = DrawnWith("AUTOPLAY ON");
        if (alpha < 0) {
            EXPECT_TRUE(d.empty());
            continue;
        }
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].colour, (static_cast<uint32_t>(alpha) << 24) | 0x00FF00u);
        EXPECT_EQ(d[0].rect.left, 1670);
        EXPECT_EQ(d[0].rect.top, 20);
        EXPECT_EQ(d[0].rect.right, 1920);
        EXPECT_EQ(d[0].rect.bottom, 60);
    }
    v.autoplay = false;
    Frame();
    EXPECT_EQ(DrawnWith("AUTOPLAY OFF").size(), 1u);
}

TEST_F(PlayfieldTest, NoticeStandsStillWithoutFontOrWhenTheDeviceCannotDraw) {
    auto& v = ChartDouble::State();
    v.autoplay = true;
    GfxFake::SetCanDraw(false);
    Frame(0.75f);
    EXPECT_TRUE(GfxFake::Calls().empty());  // nothing created, drawn or counted down
    GfxFake::SetCanDraw(true);
    GfxFake::SetFontsFail(true);
    Frame(0.75f);
    Frame(0.75f);
    EXPECT_TRUE(DrawnWith("AUTOPLAY ON").empty());
    GfxFake::SetFontsFail(false);
    Frame(0.75f);  // 2.0 - 0.75 left: still opaque
    auto d = DrawnWith("AUTOPLAY ON");
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].colour >> 24, 255u);
}

TEST_F(PlayfieldTest, FirstFrameCreatesFontSpriteAndEveryTextureInTableOrder) {
    Frame();
    const auto& calls = GfxFake::Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].op, GfxFake::Op::MakeFont);
    EXPECT_EQ(calls[0].height, 18);
    EXPECT_EQ(calls[1].op, GfxFake::Op::MakeSprite);
    EXPECT_EQ(CallsOf(GfxFake::Op::LoadTexture), AllImages());
    // The glyphs as one set, no larger on screen than the combo's digits; the rest on their own.
    int glyphSet = -1;
    for (const GfxFake::Call& c : calls) {
        if (c.op != GfxFake::Op::LoadTexture) continue;
        const bool glyph = c.text.find("PWNum") != std::string::npos;
        EXPECT_EQ(c.set != 0, glyph) << c.text;
        if (!glyph) continue;
        if (glyphSet < 0) glyphSet = c.set;
        EXPECT_EQ(c.set, glyphSet) << c.text;
        EXPECT_FLOAT_EQ(c.largestScale, 0.21f);
    }
    Frame();
    EXPECT_TRUE(CallsOf(GfxFake::Op::LoadTexture).empty());
    EXPECT_TRUE(CallsOf(GfxFake::Op::MakeFont).empty());
}

// Textures made by the calls logged: an image on its own makes one, a set one.
size_t TexturesMade() {
    size_t n = 0;
    int lastSet = 0;
    for (const GfxFake::Call& c : GfxFake::Calls()) {
        if (c.op != GfxFake::Op::LoadTexture) continue;
        n += c.set == 0 || c.set != lastSet;
        lastSet = c.set;
    }
    return n;
}

// Made ahead in the menu's frames: the font and sprite in a frame of their
// own, then the images in table order, as many as each frame's time allows,
// each drawn once unseen in later frames, as many a frame as its time allows,
// which make nothing. A chart's first frame then makes nothing; after a
// device reset the released images are made ahead again.
TEST_F(PlayfieldTest, MadeAheadWithinEachFramesTimeTheFirstFrameMakesNothing) {
    auto prepareUntilDone = [](std::vector<std::string>& made) {
        std::deque<std::string> waiting;  // made and not drawn yet, in order
        for (int step = 0; step < 400; ++step) {
            GfxFake::ClearCalls();
            PreparePlayfield(nullptr, 3.0);
            const auto loads = CallsOf(GfxFake::Op::LoadTexture);
            const auto drawn = DrawnItems();
            if (loads.empty() && drawn.empty() && step > 0) return step;
            EXPECT_LE(TexturesMade(), 6u) << "3 ms at 0.5 ms a texture";
            EXPECT_TRUE(loads.empty() || (waiting.empty() && drawn.empty()))
                << "a frame makes only once all made before are drawn, and draws nothing then";
            EXPECT_TRUE(waiting.empty() || !drawn.empty()) << "some of what waits is drawn in every frame";
            for (const Drawn& d : drawn) {
                if (waiting.empty()) {
                    ADD_FAILURE() << d.what << " drawn, never made";
                    break;
                }
                EXPECT_EQ(d.what, waiting.front());
                EXPECT_EQ(d.colour >> 24, 0u) << "unseen";
                waiting.pop_front();
            }
            made.insert(made.end(), loads.begin(), loads.end());
            waiting.insert(waiting.end(), loads.begin(), loads.end());
        }
        return -1;
    };
    PreparePlayfield(nullptr, 0.0);
    EXPECT_TRUE(GfxFake::Calls().empty()) << "no time left in the frame";
    PreparePlayfield(nullptr, 3.0);
    EXPECT_EQ(CallsOf(GfxFake::Op::MakeFont).size(), 1u);
    EXPECT_EQ(CallsOf(GfxFake::Op::MakeSprite).size(), 1u);
    EXPECT_TRUE(CallsOf(GfxFake::Op::LoadTexture).empty());

    GfxFake::SetTextureMakeCost(std::chrono::microseconds(500));
    std::vector<std::string> made;
    EXPECT_GE(prepareUntilDone(made), 7);
    EXPECT_EQ(made, AllImages());
    ChartDouble::State().notes = {{0.0, 1 << Left}};
    Frame();
    EXPECT_TRUE(CallsOf(GfxFake::Op::LoadTexture).empty());
    EXPECT_TRUE(CallsOf(GfxFake::Op::MakeFont).empty());
    EXPECT_EQ(DrawnWith(Note(Left)).size(), 1u);

    ReleasePlayfieldDeviceObjects();
    RestorePlayfieldDeviceObjects();
    made.clear();
    prepareUntilDone(made);
    EXPECT_EQ(made.size(), 27u);
    Frame();
    EXPECT_TRUE(CallsOf(GfxFake::Op::LoadTexture).empty());
    EXPECT_EQ(GfxFake::Misuses(), 0);
}

// An image goes onto the device at its first draw: the frame that makes it
// ahead leaves that draw to later frames, which make nothing else; a big one,
// which is not whole until it is drawn, comes in the very next.
TEST_F(PlayfieldTest, AnImageMadeAheadGoesOnTheDeviceInALaterFrameAlone) {
    const std::vector<std::string> big = {"PulsewickAssets/PWJudgePerfect.png", "PulsewickAssets/PWNum0.png"};
    for (const std::string& f : big) GfxFake::SetOverAtFirstDraw(f, true);
    GfxFake::SetTextureMakeCost(std::chrono::microseconds(500));
    PreparePlayfield(nullptr, 3.0);  // font and sprite
    auto drawnNow = [] {
        std::vector<std::string> drawn;
        for (const Drawn& d : DrawnItems()) {
            drawn.push_back(d.what);
            EXPECT_EQ(d.colour >> 24, 0u) << "unseen";
        }
        return drawn;
    };
    auto isBig = [&](const std::string& f) { return std::find(big.begin(), big.end(), f) != big.end(); };
    std::vector<std::string> made;
    std::multiset<std::string> waiting;  // made, not drawn yet
    std::map<std::string, int> bigMadeAt;
    for (int frame = 0; frame < 200 && (made.size() < AllImages().size() || !waiting.empty()); ++frame) {
        GfxFake::ClearCalls();
        PreparePlayfield(nullptr, 3.0);
        const auto loads = CallsOf(GfxFake::Op::LoadTexture);
        const auto drawn = drawnNow();
        EXPECT_TRUE(loads.empty() || (drawn.empty() && waiting.empty()))
            << "a frame that makes draws nothing, and comes once all made before are drawn";
        for (const std::string& f : drawn) {
            const auto at = waiting.find(f);
            EXPECT_NE(at, waiting.end()) << f << " drawn again, or never made";
            if (at != waiting.end()) waiting.erase(at);
            if (isBig(f)) EXPECT_EQ(frame, bigMadeAt[f] + 1) << f;
        }
        for (const std::string& f : loads) bigMadeAt[f] = frame;
        made.insert(made.end(), loads.begin(), loads.end());
        waiting.insert(loads.begin(), loads.end());
    }
    EXPECT_EQ(made, AllImages());
    EXPECT_TRUE(waiting.empty());
    GfxFake::ClearCalls();
    PreparePlayfield(nullptr, 3.0);
    EXPECT_TRUE(GfxFake::Calls().empty()) << "all on the device: nothing more";
    EXPECT_EQ(GfxFake::Misuses(), 0);
}

// A frame's time can run out anywhere in the table: the chart's first frame
// makes the rest, the score's glyphs at its end included.
TEST_F(PlayfieldTest, WhatTheMenuDidNotMakeAheadTheFirstFrameMakes) {
    GfxFake::SetTextureMakeCost(std::chrono::microseconds(500));
    PreparePlayfield(nullptr, 3.0);
    GfxFake::ClearCalls();
    PreparePlayfield(nullptr, 3.0);
    const auto ahead = CallsOf(GfxFake::Op::LoadTexture);
    ASSERT_LT(ahead.size(), AllImages().size());
    Frame();
    const std::vector<std::string> all = AllImages();
    const std::vector<std::string> rest(all.begin() + static_cast<std::ptrdiff_t>(ahead.size()), all.end());
    EXPECT_EQ(CallsOf(GfxFake::Op::LoadTexture), rest);
    EXPECT_EQ(DrawnWith(Glyph('0')).size(), 7u) << "the score, 0000000";
}

TEST_F(PlayfieldTest, WhileSpinSlowIsMissingOnlyEmptySlotsAreTriedAgain) {
    GfxFake::SetTextureMissing(Note(SlowSpin), true);
    GfxFake::SetTextureMissing(Glyph('5'), true);
    GfxFake::SetTextureMissing(Fade, true);
    Frame();
    Frame();
    EXPECT_EQ(CallsOf(GfxFake::Op::LoadTexture),
              (std::vector<std::string>{Note(SlowSpin), Glyph('5'), Fade}));
    GfxFake::SetTextureMissing(Note(SlowSpin), false);
    FakePlatform::SetTickCount(Platform::TickCount64() + 1000);  // the store tries a missing file once a second
    Frame();  // the SpinSlow note loads; the missing glyph is given up until the next reset
    Frame();
    EXPECT_EQ(CallsOf(GfxFake::Op::LoadTexture), (std::vector<std::string>{Fade}));
}

TEST_F(PlayfieldTest, WithoutSpriteNothingIsDrawn) {
    GfxFake::SetSpritesFail(true);
    ChartDouble::State().notes = {{0.0, 1}};
    Frame();
    EXPECT_TRUE(DrawnItems().empty());
    EXPECT_TRUE(CallsOf(GfxFake::Op::BeginSprite).empty());
    GfxFake::SetSpritesFail(false);
    Frame();
    EXPECT_FALSE(DrawnItems().empty());
}

TEST_F(PlayfieldTest, HitErrorMeterPlacesTheLatestPressesUnderTheLandingLine) {
    const std::string Tick = A + "PWTick.png";
    GfxFake::SetTextureSize(Tick, 4, 32);
    ChartDouble::State().badWindow = 0.08;
    ChartDouble::State().recentHits = {{-0.08, Bad}, {0.0, Perfect}, {0.02, Good}, {0.3, Miss}};
    Frame();
    auto d = DrawnWith(Tick);
    ASSERT_EQ(d.size(), 2u + 4u);  // rule, centre mark, then the ticks oldest first
    struct Bar {
        float x, width, height;
        uint32_t colour;
    };
    // Centred 70 px under the landing line (920); the bad window spans 160 px
    // either side, a press beyond it sits at the end. Older ticks fade.
    const Bar bars[] = {
        {960, 320, 1, 0x50FFFFFFu},       {960, 2, 22, 0xC0FFFFFFu},
        {800, 3, 14, 0xE4FFB040u},        {960, 3, 14, 0xED4FD8FFu},
        {1000, 3, 14, 0xF66EE26Eu},       {1120, 3, 14, 0xFFFF4A4Au},
    };
    for (size_t i = 0; i < d.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(d[i].transform.scaling.x, bars[i].width / 4.0f);
        EXPECT_FLOAT_EQ(d[i].transform.scaling.y, bars[i].height / 32.0f);
        EXPECT_FLOAT_EQ(d[i].transform.translation.x, bars[i].x - bars[i].width / 2.0f);
        EXPECT_FLOAT_EQ(d[i].transform.translation.y, 990.0f - bars[i].height / 2.0f);
        EXPECT_FALSE(d[i].hasCentre);
        EXPECT_EQ(d[i].colour, bars[i].colour);
    }
    // No presses yet: only the rule and the mark.
    ChartDouble::State().recentHits.clear();
    Frame();
    EXPECT_EQ(DrawnWith(Tick).size(), 2u);
}

TEST_F(PlayfieldTest, DeviceResetReleasesNotesJudgementsGlyphsAndLitTargetsThenReloadsThem) {
    ChartDouble::State().notes = {{0.0, 1 << Left}};
    const int untilReset = GfxFake::LiveUntilReset();  // of earlier tests: they live on in the fake
    Frame();
    // What the reset releases lives in the device's memory alone; the rest live through it.
    for (const GfxFake::Call& c : GfxFake::Calls()) {
        if (c.op != GfxFake::Op::LoadTexture) continue;
        const bool kept = c.text.find("_Land") != std::string::npos || c.text == Fade || c.text == A + "PWTick.png";
        EXPECT_EQ(c.life, kept ? Gfx::Lifetime::ThroughResets : Gfx::Lifetime::UntilReset) << c.text;
    }
    EXPECT_GT(GfxFake::LiveUntilReset(), untilReset);
    GfxFake::ClearCalls();
    ReleasePlayfieldDeviceObjects();
    EXPECT_EQ(GfxFake::LiveUntilReset(), untilReset) << "a reset would fail";
    const auto& calls = GfxFake::Calls();
    ASSERT_EQ(calls.size(), 2u + 27u);
    EXPECT_EQ(calls[0].op, GfxFake::Op::SpriteLost);
    EXPECT_EQ(calls[1].op, GfxFake::Op::FontLost);
    std::vector<std::string> released;
    for (int l = 0; l < 6; ++l) released.push_back(Note(l));
    for (const char* j : {"Perfect", "Good", "Bad", "Miss"}) released.push_back(A + "PWJudge" + j + ".png");
    for (char c : std::string("0123456789X")) released.push_back(Glyph(c));
    for (int l = 0; l < 6; ++l) released.push_back(Flash(l));
    EXPECT_EQ(CallsOf(GfxFake::Op::ReleaseTexture), released);

    GfxFake::ClearCalls();
    RestorePlayfieldDeviceObjects();
    ASSERT_EQ(GfxFake::Calls().size(), 2u);
    EXPECT_EQ(GfxFake::Calls()[0].op, GfxFake::Op::SpriteReset);
    EXPECT_EQ(GfxFake::Calls()[1].op, GfxFake::Op::FontReset);

    Frame();
    auto reloaded = CallsOf(GfxFake::Op::LoadTexture);
    EXPECT_EQ(reloaded.size(), 27u);  // landing targets and the bottom fade were kept
    for (const std::string& path : reloaded) EXPECT_EQ(path.find("_Land"), std::string::npos);
    EXPECT_EQ(DrawnWith(Note(Left)).size(), 1u);
    EXPECT_EQ(GfxFake::Misuses(), 0);  // nothing released is drawn
    // Decoded again (here, without a loader thread, by the caller): the texture had taken the pixels.
    EXPECT_EQ(GfxFake::Decodes(Note(Left)), 2);
}

// With the image loader running: images still decoding are drawn once they
// come, without a frame waiting; one that failed is given up as without it.
TEST_F(PlayfieldTest, ImagesComeFromTheLoaderWhenReadyWithoutAFrameWaiting) {
    ChartDouble::State().notes = {{0.0, 1 << Left}};
    ChartDouble::State().score = 5;
    ChartDouble::State().combo = 1;
    // One loader, in the order asked: the X glyph holds up itself, the fade and the tick.
    GfxFake::HoldDecoding(Glyph('X'), true);
    GfxFake::SetTextureMissing(Glyph('3'), true);
    ImageStore::StartLoader({});  // nothing ahead: everything is asked for by the first frame
    auto framesUntil = [this](const std::string& path) {
        for (int i = 0; i < 5000; ++i) {
            Frame();
            if (!DrawnWith(path).empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    ASSERT_TRUE(framesUntil(Glyph('5')));
    EXPECT_EQ(DrawnWith(Note(Left)).size(), 1u);
    EXPECT_TRUE(DrawnWith(Glyph('X')).empty());  // still decoding: not drawn, nothing waits
    EXPECT_EQ(DrawnWith(Glyph('1')).size(), 1u);  // the rest of the combo is
    GfxFake::HoldDecoding(Glyph('X'), false);
    ASSERT_TRUE(framesUntil(Glyph('X')));
    ASSERT_TRUE(framesUntil(Fade));
    // The missing glyph failed and is given up (as without a loader): no more asks.
    Frame();
    Frame();
    for (const std::string& path : CallsOf(GfxFake::Op::LoadTexture)) EXPECT_NE(path, Glyph('3'));
    EXPECT_EQ(GfxFake::Decodes(Note(Left)), 1);
    EXPECT_EQ(GfxFake::Misuses(), 0);
    GfxFake::Reset();  // stops the loader
}

TEST_F(PlayfieldTest, ResetBeforeTheFirstFrameTouchesNothing) {
    ReleasePlayfieldDeviceObjects();
    RestorePlayfieldDeviceObjects();
    EXPECT_TRUE(GfxFake::Calls().empty());
}
}  // namespace

// A paused play says so, with the keys that go on from there; its count-in
// is a bar that empties over the second; a running play shows neither.
TEST_F(PlayfieldTest, PausedShowsTheWordAndTheCountInABarThatEmpties) {
    GfxFake::SetTextureSize(A + "PWTick.png", 4, 32);
    const std::string tick = A + "PWTick.png";
    Frame();
    const size_t ticksRunning = DrawnWith(tick).size();
    EXPECT_TRUE(DrawnWith("Paused").empty());

    ChartDouble::State().pauseState = PauseState::Paused;
    Frame();
    const std::vector<Drawn> word = DrawnWith("Paused");
    ASSERT_EQ(word.size(), 1u);
    EXPECT_FLOAT_EQ(word[0].transform.scaling.x, 3.0f);
    EXPECT_EQ(DrawnWith(tick).size(), ticksRunning) << "no bar while paused";
    bool hint = false;
    for (const Drawn& d : DrawnItems()) hint = hint || d.what.find("Pause: go on") != std::string::npos;
    EXPECT_TRUE(hint) << "the Pause key's name and what it does";

    ChartDouble::State().pauseState = PauseState::CountingIn;
    ChartDouble::State().countInLeft = 0.25;
    Frame();
    EXPECT_TRUE(DrawnWith("Paused").empty());
    const std::vector<Drawn> ticks = DrawnWith(tick);
    ASSERT_EQ(ticks.size(), ticksRunning + 1);
    EXPECT_FLOAT_EQ(ticks.back().transform.scaling.x * 4.0f, 320.0f * 0.25f) << "a quarter of its width left";
    EXPECT_FLOAT_EQ(ticks.back().transform.translation.x, 960.0f - 40.0f) << "centred";
}
