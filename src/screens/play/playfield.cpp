// The screen of a chart in play: bottom fade, landing targets, falling notes,
// the latest judgement, combo and score, and the autoplay notice. It only
// reads the chart module; all layout is in single precision from the viewport.
#include "screens/play/playfield.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "gameplay/beatmap.h"
#include "render/autoplay_notice.h"
#include "render/gfx.h"
#include "settings/key_name.h"
#include "settings/settings.h"

namespace {
constexpr int LaneCount = 6;
constexpr int JudgementCount = 4;
constexpr int GlyphCount = 11;  // digits 0 to 9, then X
constexpr int GlyphX = 10;
constexpr uint32_t NotesExamined = 16;
// A slower scroll shows more beats at once: up to this many notes are then
// examined, so that a dense chart reaches as far up the screen as at the
// built-in speed.
constexpr uint32_t MostNotesExamined = 64;
constexpr float NoteWidth = 123.0f;
constexpr float LanePitch = 140.0f;
// The narrowest gap between two lanes' notes before the notes narrow too.
constexpr float LaneGap = 8.0f;
constexpr uint32_t FadeColour = 0xC3FFFFFFu;
// The glyphs' scales: the combo's digits and X, the score's digits.
constexpr float ComboDigitScale = 0.21f, ComboXScale = 0.168f, ScoreScale = 0.18f;

const char* const NoteFiles[LaneCount] = {
    "PulsewickAssets/PWSpinSlow.png",  "PulsewickAssets/PWArrowLeft.png",
    "PulsewickAssets/PWArrowDown.png", "PulsewickAssets/PWArrowUp.png",
    "PulsewickAssets/PWArrowRight.png", "PulsewickAssets/PWSpinQuick.png"};
const char* const LandFiles[LaneCount] = {
    "PulsewickAssets/PWSpinSlow_Land.png",  "PulsewickAssets/PWArrowLeft_Land.png",
    "PulsewickAssets/PWArrowDown_Land.png", "PulsewickAssets/PWArrowUp_Land.png",
    "PulsewickAssets/PWArrowRight_Land.png", "PulsewickAssets/PWSpinQuick_Land.png"};
const char* const FlashFiles[LaneCount] = {
    "PulsewickAssets/PWSpinSlow_Flash.png",  "PulsewickAssets/PWArrowLeft_Flash.png",
    "PulsewickAssets/PWArrowDown_Flash.png", "PulsewickAssets/PWArrowUp_Flash.png",
    "PulsewickAssets/PWArrowRight_Flash.png", "PulsewickAssets/PWSpinQuick_Flash.png"};
const char* const JudgementFiles[JudgementCount] = {
    "PulsewickAssets/PWJudgePerfect.png", "PulsewickAssets/PWJudgeGood.png",
    "PulsewickAssets/PWJudgeBad.png", "PulsewickAssets/PWJudgeMiss.png"};
const char* const GlyphFiles[GlyphCount] = {
    "PulsewickAssets/PWNum0.png", "PulsewickAssets/PWNum1.png", "PulsewickAssets/PWNum2.png",
    "PulsewickAssets/PWNum3.png", "PulsewickAssets/PWNum4.png", "PulsewickAssets/PWNum5.png",
    "PulsewickAssets/PWNum6.png", "PulsewickAssets/PWNum7.png", "PulsewickAssets/PWNum8.png",
    "PulsewickAssets/PWNum9.png", "PulsewickAssets/PWNumX.png"};
const char* const BottomFadeFile = "PulsewickAssets/PWBGFadeBottom.png";
const char* const TickFile = "PulsewickAssets/PWTick.png";

// The hit-error meter under the landing line: the bad window either side of
// its centre mark, early to the left.
constexpr float MeterBelowLanding = 70.0f;
constexpr float MeterHalfWidth = 160.0f;
constexpr float TickWidth = 3.0f, TickHeight = 14.0f;
constexpr float MarkWidth = 2.0f, MarkHeight = 22.0f, RuleHeight = 1.0f;
constexpr uint32_t MarkColour = 0xC0FFFFFFu, RuleColour = 0x50FFFFFFu;
constexpr uint32_t JudgementColours[JudgementCount] = {0x4FD8FFu, 0x6EE26Eu, 0xFFB040u, 0xFF4A4Au};
constexpr uint32_t NewestTickAlpha = 255, OldestTickAlpha = 80;

struct PlayfieldTextures {
    Gfx::Texture* notes[LaneCount] = {};
    Gfx::Texture* lands[LaneCount] = {};
    Gfx::Texture* flashes[LaneCount] = {};
    Gfx::Texture* judgements[JudgementCount] = {};
    Gfx::Texture* glyphs[GlyphCount] = {};
    Gfx::Texture* bottomFade = nullptr;
    Gfx::Texture* tick = nullptr;
};

PlayfieldTextures textures;
// Some image of the first five groups was still being decoded at the last
// fill, or was not reached by it.
bool imagesPending = false;
Gfx::Font* font = nullptr;
Gfx::Sprite* sprite = nullptr;
AutoplayNotice notice;

template <int N>
void ReleaseAll(Gfx::Texture* (&slots)[N]) {
    for (auto*& slot : slots) {
        Gfx::ReleaseTexture(slot);
        slot = nullptr;
    }
}

// Visits every group of image slots with their files, in the order the
// images are first needed: whether it is in the five groups the SpinSlow note
// stands for (below), and for the glyphs, the largest scale they are drawn at
// (0 for the rest). The glyphs are made as one set: a score or combo is one
// run of one texture, and each glyph is kept only from the level its small
// size on screen samples.
template <typename Visit>
void ForEachGroup(Visit visit) {
    visit(textures.notes, NoteFiles, LaneCount, true, 0.0f);
    visit(textures.lands, LandFiles, LaneCount, true, 0.0f);
    visit(textures.flashes, FlashFiles, LaneCount, true, 0.0f);
    visit(textures.judgements, JudgementFiles, JudgementCount, true, 0.0f);
    visit(textures.glyphs, GlyphFiles, GlyphCount, true, ComboDigitScale);
    visit(&textures.bottomFade, &BottomFadeFile, 1, false, 0.0f);
    visit(&textures.tick, &TickFile, 1, false, 0.0f);
}

// The groups a device reset releases (the rest live through it): theirs live
// in the device's own memory alone.
bool ReleasedAtReset(Gfx::Texture* const* slots) {
    return slots == textures.notes || slots == textures.judgements || slots == textures.glyphs ||
           slots == textures.flashes;
}
Gfx::Lifetime LifetimeOf(Gfx::Texture* const* slots) {
    return ReleasedAtReset(slots) ? Gfx::Lifetime::UntilReset : Gfx::Lifetime::ThroughResets;
}

// Makes what is missing, in table order, while `more()` allows another
// texture; each texture made is passed to `made` with the images it holds.
template <typename More, typename Made>
void CreateMissing(HostDevice* device, More more, Made made) {
    // Numbers and judgements only: Arial has every character of them.
    if (!font) font = Gfx::MakeFont(device, 18, "");
    if (!sprite) sprite = Gfx::MakeSprite(device);
    // The SpinSlow note stands for the whole set. An image still being decoded
    // is not a failure: it is asked for again until it has come or failed.
    const bool fillSet = !textures.notes[0] || imagesPending;
    bool pending = false, stopped = false;
    auto another = [&](bool inSet) {
        if (more()) return true;
        stopped = true;
        pending = pending || inSet;  // the set is not through: the next fill goes on with it
        return false;
    };
    ForEachGroup([&](Gfx::Texture** slots, const char* const* files, int count, bool inSet, float asSetAtMost) {
        if (stopped || (inSet && !fillSet)) return;
        if (asSetAtMost > 0.0f) {
            Gfx::Texture* views[GlyphCount] = {};
            bool decoding[GlyphCount] = {};
            const char* wanted[GlyphCount] = {};
            int slotOf[GlyphCount] = {}, n = 0;
            for (int i = 0; i < count && i < GlyphCount; ++i)
                if (!slots[i]) {
                    slotOf[n] = i;
                    wanted[n++] = files[i];
                }
            if (n == 0 || !another(inSet)) return;
            Gfx::LoadTextureSet(device, wanted, static_cast<size_t>(n), asSetAtMost, views, decoding, LifetimeOf(slots));
            int madeViews = 0;
            for (int j = 0; j < n; ++j) {
                slots[slotOf[j]] = views[j];
                if (inSet) pending = pending || decoding[j];
                if (views[j]) views[madeViews++] = views[j];
            }
            if (madeViews > 0) made(views, madeViews);
            return;
        }
        for (int i = 0; i < count && !stopped; ++i) {
            if (slots[i] || !another(inSet)) continue;
            bool decoding = false;
            slots[i] = Gfx::LoadTexture(device, files[i], &decoding, LifetimeOf(slots));
            if (inSet) pending = pending || decoding;
            if (slots[i]) made(&slots[i], 1);
        }
    });
    if (fillSet || stopped) imagesPending = pending;
}

Gfx::Vec2 Middle(Gfx::Size size) {
    return {static_cast<float>(size.width) / 2.0f, static_cast<float>(size.height) / 2.0f};
}

void DrawCentred(Gfx::Texture* texture, float scale, float x, float y) {
    Gfx::Transform2D t;
    t.scaling = {scale, scale};
    t.translation = {x, y};
    Gfx::SetTransform(sprite, t);
    const Gfx::Vec2 centre = Middle(Gfx::GetTextureSize(texture));
    Gfx::DrawImage(sprite, texture, &centre, Gfx::White);
}

// Glyph anchored at its left edge, half height, on (x, y).
void DrawGlyph(Gfx::Texture* glyph, Gfx::Size size, float scale, float x, float y) {
    Gfx::Transform2D t;
    t.scaling = {scale, scale};
    t.translation = {x, y};
    Gfx::SetTransform(sprite, t);
    const Gfx::Vec2 anchor{0.0f, static_cast<float>(size.height) / 2.0f};
    Gfx::DrawImage(sprite, glyph, &anchor, Gfx::White);
}

Gfx::Texture* GlyphFor(char c) {
    if (c >= '0' && c <= '9') return textures.glyphs[c - '0'];
    return c == 'X' ? textures.glyphs[GlyphX] : nullptr;
}

void DrawCombo(float w, float h) {
    const int32_t combo = Beatmap::GetCombo();
    if (combo < 1) return;
    std::string text = "X";
    text += std::to_string(combo);
    auto scaleOf = [](char c) { return c == 'X' ? ComboXScale : ComboDigitScale; };
    float total = 0.0f;
    for (char c : text) {
        if (Gfx::Texture* glyph = GlyphFor(c))
            total += static_cast<float>(Gfx::GetTextureSize(glyph).width) * scaleOf(c);
    }
    float x = w / 2.0f - total / 2.0f;
    for (char c : text) {
        Gfx::Texture* glyph = GlyphFor(c);
        if (!glyph) continue;
        const Gfx::Size size = Gfx::GetTextureSize(glyph);
        const float f = scaleOf(c);
        const bool digit = c != 'X';
        DrawGlyph(glyph, size, f, x, digit ? 0.25f * h : 0.25f * h + 1.0f);
        x += static_cast<float>(size.width) * f;
        if (digit) x -= 13.0f;  // digits sit closer together
    }
}

void DrawScore(float w, float h) {
    constexpr float f = ScoreScale;
    const std::string digits = std::to_string(Beatmap::GetScore());
    const std::string text = digits.size() < 7 ? std::string(7 - digits.size(), '0') + digits : digits;
    float total = 0.0f;
    for (char c : text) {
        if (Gfx::Texture* glyph = GlyphFor(c))
            total += static_cast<float>(Gfx::GetTextureSize(glyph).width) * f;
    }
    float x = w / 2.0f - total / 2.0f;
    for (char c : text) {
        Gfx::Texture* glyph = GlyphFor(c);
        if (!glyph) continue;
        const Gfx::Size size = Gfx::GetTextureSize(glyph);
        DrawGlyph(glyph, size, f, x, 0.94f * h);
        x += static_cast<float>(size.width) * f;
    }
}

// The tick image stretched to a width x height bar centred on (x, y).
void DrawBar(float x, float y, float width, float height, uint32_t colour) {
    const Gfx::Size size = Gfx::GetTextureSize(textures.tick);
    if (size.width == 0 || size.height == 0) return;
    Gfx::Transform2D t;
    t.scaling = {width / static_cast<float>(size.width), height / static_cast<float>(size.height)};
    t.translation = {x - width / 2.0f, y - height / 2.0f};
    Gfx::SetTransform(sprite, t);
    Gfx::DrawImage(sprite, textures.tick, nullptr, colour);
}

// The latest judged presses as ticks, newest brightest, in their judgement's colour.
void DrawHitErrorMeter(float centreX, float y) {
    if (!textures.tick) return;
    DrawBar(centreX, y, 2.0f * MeterHalfWidth, RuleHeight, RuleColour);
    DrawBar(centreX, y, MarkWidth, MarkHeight, MarkColour);
    const std::vector<HitError>& hits = Beatmap::GetRecentHits();
    const double bad = Beatmap::GetBadWindow();
    const size_t n = hits.size();
    for (size_t i = 0; i < n; ++i) {
        const HitError& hit = hits[i];
        if (hit.judgement < Perfect || hit.judgement > Miss) continue;
        double share = bad > 0.0 ? hit.offset / bad : 0.0;
        share = share < -1.0 ? -1.0 : share > 1.0 ? 1.0 : share;
        const uint32_t age = static_cast<uint32_t>(n - 1 - i);
        const uint32_t alpha = NewestTickAlpha - (NewestTickAlpha - OldestTickAlpha) * age / (RecentHitCount - 1);
        DrawBar(centreX + static_cast<float>(share) * MeterHalfWidth, y, TickWidth, TickHeight,
                alpha << 24 | JudgementColours[hit.judgement - Perfect]);
    }
}

// A paused play says so in the middle of the playfield; its count-in shows
// as a bar that empties over the second before the song goes on.
void DrawPauseState(float w, float h) {
    const PauseState state = Beatmap::GetPauseState();
    if (state == PauseState::Running) return;
    const float x = w / 2.0f, y = 0.4f * h;
    if (state == PauseState::CountingIn) {
        const float share = static_cast<float>(Beatmap::GetCountInLeft() / CountInSeconds);
        DrawBar(x, y, 2.0f * MeterHalfWidth * share, 8.0f, MarkColour);
        return;
    }
    Gfx::Transform2D t;
    t.scaling = {3.0f, 3.0f};
    t.translation = {x - 95.0f, y - 27.0f};
    Gfx::SetTransform(sprite, t);
    Gfx::DrawLabel(font, sprite, "Paused", {0, 0, 200, 30}, Gfx::White);
    Gfx::SetTransform(sprite, Gfx::Transform2D{});
    const Settings& settings = GetSettings();
    std::string hint;
    if (settings.PauseKey != 0) hint += KeyName(settings.PauseKey) + ": go on   ";
    if (settings.RetryKey != 0) hint += KeyName(settings.RetryKey) + ": retry   ";
    hint += KeyName(GetKeyTable()[MenuToggle]) + ": leave";
    const int32_t left = static_cast<int32_t>(x - 160.0f), top = static_cast<int32_t>(y + 40.0f);
    Gfx::DrawLabel(font, sprite, hint.c_str(), {left, top, left + 320, top + 24}, MarkColour);
}

// The lanes across a viewport w wide: 140 px apart with notes 123 px wide
// where the window holds them (823 px and more). A narrower one brings the
// lanes closer, and from where the notes would touch, narrows them too.
struct LaneRow {
    float pitch = LanePitch;
    float noteWidth = NoteWidth;
    float X(float w, int lane) const { return w / 2.0f - 2.5f * pitch + pitch * static_cast<float>(lane); }
};

LaneRow FitLanes(float w) {
    constexpr float Wide = 5.0f * LanePitch + NoteWidth;
    constexpr float Touching = 6.0f * NoteWidth + 5.0f * LaneGap;
    LaneRow row;
    if (w >= Wide) return row;
    if (w < Touching) row.noteWidth = NoteWidth * std::max(w, 0.0f) / Touching;
    row.pitch = std::max(w - row.noteWidth, 0.0f) / 5.0f;
    return row;
}

uint32_t NotesToExamine(float scrollSpeed) {
    if (scrollSpeed >= 1.0f) return NotesExamined;
    const float wanted = std::ceil(static_cast<float>(NotesExamined) / scrollSpeed);
    return wanted >= static_cast<float>(MostNotesExamined) ? MostNotesExamined : static_cast<uint32_t>(wanted);
}

int LowestLane(LaneMask lanes) {
    for (int lane = 0; lane < LaneCount; ++lane)
        if (lanes & (1 << lane)) return lane;
    return 0;  // an empty set is drawn in the SlowSpin lane
}
}  // namespace

void DrawPlayfield(HostDevice* device, float frameTime) {
    if (!Gfx::CanDraw(device)) return;
    const float songBeat = static_cast<float>(Beatmap::GetCurrentBeat());
    const Gfx::Size viewport = Gfx::GetViewportSize(device);
    const float w = static_cast<float>(viewport.width);
    const float h = static_cast<float>(viewport.height);

    CreateMissing(device, [] { return true; }, [](Gfx::Texture* const*, int) {});
    if (!sprite) return;

    Gfx::BeginSprite(sprite);
    Gfx::SetTransform(sprite, Gfx::Transform2D{});
    UpdateAndDrawNotice(notice, Beatmap::IsAutoplay(), frameTime, w, font, sprite);

    if (textures.bottomFade) {
        const Gfx::Size size = Gfx::GetTextureSize(textures.bottomFade);
        Gfx::Transform2D t;
        t.scaling = {w / static_cast<float>(size.width), h / static_cast<float>(size.height)};
        Gfx::SetTransform(sprite, t);
        Gfx::DrawImage(sprite, textures.bottomFade, nullptr, FadeColour);
    }

    const float landingY = h - 160.0f;
    const LaneRow lanes = FitLanes(w);
    auto laneX = [w, &lanes](int lane) { return lanes.X(w, lane); };

    const LaneMask held = Beatmap::GetHeldLanes();
    for (int lane = 0; lane < LaneCount; ++lane) {
        Gfx::Texture* land = textures.lands[lane];
        if (!land) continue;
        const Gfx::Size size = Gfx::GetTextureSize(land);
        const float s = lanes.noteWidth / static_cast<float>(size.width);
        Gfx::Transform2D t;
        t.scaling = {s, s};
        t.translation = {laneX(lane), landingY};
        Gfx::SetTransform(sprite, t);
        Gfx::Texture* shown = ((held >> lane) & 1) && textures.flashes[lane] ? textures.flashes[lane] : land;
        const Gfx::Vec2 centre = Middle(size);  // the landing target's, also for the lit one
        Gfx::DrawImage(sprite, shown, &centre, Gfx::White);
    }

    // The notes lane by lane, each lane's in queue order: the sprite draws a
    // run of one image in one call, and notes of two lanes never overlap (the
    // lanes are further apart than a note is wide), so the picture is the one
    // queue order gives, in at most six calls instead of one a note.
    struct Shown {
        float y;
        int lane;
    };
    Shown shown[MostNotesExamined];
    uint32_t count = 0;
    const float scrollSpeed = static_cast<float>(GetSettings().ScrollSpeed);
    const float pixelsPerBeat = h / 6.0f * scrollSpeed;
    const uint32_t examined = NotesToExamine(scrollSpeed);
    const uint32_t head = Beatmap::GetNoteIndex();
    for (uint32_t j = 0; j < examined; ++j) {
        const uint32_t n = head + j;
        if (!Beatmap::HasNote(n)) break;
        const float noteBeat = static_cast<float>(Beatmap::GetNoteBeat(n));
        const float y = landingY - (noteBeat - songBeat) * pixelsPerBeat;
        if (y < -100.0f || y > h + 100.0f) continue;
        shown[count++] = {y, LowestLane(Beatmap::GetNoteLanes(n))};  // a chord is drawn once
    }
    for (int lane = 0; lane < LaneCount; ++lane) {
        Gfx::Texture* image = textures.notes[lane];
        if (!image) continue;
        const float scale = lanes.noteWidth / static_cast<float>(Gfx::GetTextureSize(image).width);
        for (uint32_t i = 0; i < count; ++i)
            if (shown[i].lane == lane) DrawCentred(image, scale, laneX(lane), shown[i].y);
    }

    DrawHitErrorMeter(w / 2.0f, landingY + MeterBelowLanding);

    Gfx::SetTransform(sprite, Gfx::Transform2D{});
    const Judgement judgement = Beatmap::GetLastJudgement();
    if (judgement >= Perfect && judgement <= Miss && textures.judgements[judgement - Perfect])
        DrawCentred(textures.judgements[judgement - Perfect], 0.8f, w / 2.0f, 0.18f * h);

    DrawCombo(w, h);
    DrawScore(w, h);
    DrawPauseState(w, h);
    Gfx::EndSprite(sprite);
}

namespace {
// Made ahead and not drawn yet, a texture's views each: a texture's first
// draw puts it on the device, which costs about as much as making it did, so
// it comes in a later frame, which makes nothing else.
std::vector<std::vector<Gfx::Texture*>> madeNotDrawn;

void DrawUnseen(const std::vector<Gfx::Texture*>& images) {
    Gfx::BeginSprite(sprite);
    Gfx::SetTransform(sprite, Gfx::Transform2D{});
    for (Gfx::Texture* image : images) Gfx::DrawImage(sprite, image, nullptr, Gfx::White & 0x00FFFFFFu);
    Gfx::EndSprite(sprite);
}
}  // namespace

void PreparePlayfield(HostDevice* device, double budgetMs) {
    using Clock = std::chrono::steady_clock;
    // What making one image has cost lately; putting it on the device, in a
    // later frame, is taken to cost as much again.
    static double imageMs = 0.5;
    const Clock::time_point start = Clock::now();
    auto spentMs = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
    if (budgetMs <= 0.0 || !Gfx::CanDraw(device)) return;
    if (!font || !sprite) {
        const Gfx::Font* hadFont = font;
        const Gfx::Sprite* hadSprite = sprite;
        CreateMissing(device, [] { return false; }, [](Gfx::Texture* const*, int) {});
        if (!sprite || font != hadFont || sprite != hadSprite) return;  // made now: a frame's share of its own
    }
    // An image made in an earlier frame may not be on the device yet
    // (Gfx::IsWhole): its unseen draw puts it there, in a frame of its own,
    // as it does for those made in earlier frames, as many as the slice has
    // room for and one at least.
    std::vector<Gfx::Texture*> unfinished;
    size_t drawn = 0;
    for (; drawn < madeNotDrawn.size() && (drawn == 0 || spentMs() + (drawn + 1.0) * imageMs <= budgetMs); ++drawn)
        unfinished.insert(unfinished.end(), madeNotDrawn[drawn].begin(), madeNotDrawn[drawn].end());
    madeNotDrawn.erase(madeNotDrawn.begin(), madeNotDrawn.begin() + static_cast<std::ptrdiff_t>(drawn));
    ForEachGroup([&](Gfx::Texture** slots, const char* const*, int count, bool, float) {
        for (int i = 0; i < count; ++i)
            if (slots[i] && !Gfx::IsWhole(slots[i])) unfinished.push_back(slots[i]);
    });
    if (!unfinished.empty() || !madeNotDrawn.empty()) {
        DrawUnseen(unfinished);
        return;
    }
    std::vector<std::vector<Gfx::Texture*>> made;
    int texturesMade = 0;
    // One texture a frame at least, so that a slow one never stops the rest.
    auto more = [&] {
        return texturesMade == 0 || spentMs() + imageMs <= budgetMs;
    };
    CreateMissing(device, more, [&](Gfx::Texture* const* views, int count) {
        ++texturesMade;
        made.emplace_back();
        for (int i = 0; i < count; ++i)
            if (views[i] && Gfx::IsWhole(views[i])) made.back().push_back(views[i]);
    });
    if (texturesMade == 0) return;
    imageMs = spentMs() / texturesMade;
    // Drawn once, unseen, in later frames, so that the device takes each
    // texture then rather than in the chart's first frame; one not whole yet
    // is drawn there anyway.
    made.erase(std::remove_if(made.begin(), made.end(), [](const auto& views) { return views.empty(); }),
               made.end());
    madeNotDrawn = std::move(made);
}

std::vector<ImageStore::File> PlayfieldImageFiles() {
    std::vector<ImageStore::File> files;
    auto add = [&](const char* path, uint32_t unsampled) {
        files.push_back({path, ImageStore::PathForm::Utf8, {0, 0, unsampled}});
    };
    for (const auto* group : {&NoteFiles, &LandFiles, &FlashFiles})
        for (const char* f : *group) add(f, 0);
    for (const char* f : JudgementFiles) add(f, 0);
    for (const char* f : GlyphFiles) add(f, ImageStore::LevelsUnsampled(ComboDigitScale));
    add(BottomFadeFile, 0);
    add(TickFile, 0);
    return files;
}

void ReleasePlayfieldDeviceObjects() {
    madeNotDrawn.clear();
    Gfx::OnLostDevice(sprite);
    Gfx::OnLostDevice(font);
    // Landing targets, the bottom fade and the meter's tick are kept through a
    // reset. The rest come back at a draw once the loader thread has decoded
    // them again (their textures had taken the pixels), which starts now,
    // while the game resets its device: no file is read here.
    ReleaseAll(textures.notes);
    ReleaseAll(textures.judgements);
    ReleaseAll(textures.glyphs);
    ReleaseAll(textures.flashes);
    ForEachGroup([](Gfx::Texture** slots, const char* const* files, int count, bool, float asSetAtMost) {
        for (int i = 0; ReleasedAtReset(slots) && i < count; ++i)
            ImageStore::Ask({files[i], ImageStore::PathForm::Utf8, {0, 0, ImageStore::LevelsUnsampled(asSetAtMost)}});
    });
}

void RestorePlayfieldDeviceObjects() {
    Gfx::OnResetDevice(sprite);
    Gfx::OnResetDevice(font);
}

void DropPlayfieldDeviceObjects() {
    madeNotDrawn.clear();
    ForEachGroup([](Gfx::Texture** slots, const char* const*, int count, bool, float) {
        for (int i = 0; i < count; ++i) {
            Gfx::ReleaseTexture(slots[i]);
            slots[i] = nullptr;
        }
    });
    imagesPending = false;
    Gfx::ReleaseFont(font);
    Gfx::ReleaseSprite(sprite);
    font = nullptr;
    sprite = nullptr;
}

void ForgetPlayfieldObjects() {
    madeNotDrawn.clear();
    textures = PlayfieldTextures{};
    imagesPending = false;
    font = nullptr;
    sprite = nullptr;
    notice = AutoplayNotice{};
}
