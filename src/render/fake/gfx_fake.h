#pragma once
// Controls and call log of the recording drawing fake used by native tests.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "render/gfx.h"

namespace GfxFake {

enum class Op {
    MakeFont, MakeSprite, LoadTexture, LoadTextureAnsi,
    BeginScene, BeginSprite, SetTransform, DrawImage, DrawLabel, EndSprite,
    FontLost, FontReset, SpriteLost, SpriteReset, ReleaseTexture, ReleaseFont, ReleaseSprite,
};

// One call that reached the fake, with what it passed.
struct Call {
    Op op;
    int object = 0;               // id of the font, sprite or texture it concerns (0: none)
    std::string text;             // label text, or texture path
    Gfx::Transform2D transform;   // SetTransform
    bool hasCentre = false;       // DrawImage
    Gfx::Vec2 centre;             // DrawImage
    uint32_t colour = 0;          // DrawImage, DrawLabel
    Gfx::Rect rect{};             // DrawLabel
    int height = 0;               // MakeFont
    int sprite = 0;               // DrawLabel: the sprite it went through
    bool inScene = false;         // a scene was open when the call came
    int set = 0;                  // LoadTexture: the set it was made in (LoadTextureSet), 0: on its own
    float largestScale = 0;       // LoadTexture in a set: the set's largest scale
    Gfx::Lifetime life = Gfx::Lifetime::ThroughResets;  // LoadTexture*
};

void Reset();  // forget calls, settings and counters; back to the defaults below

// Device answers. Defaults: can draw, 1920 x 1080.
void SetCanDraw(bool canDraw);
void SetViewport(uint32_t width, uint32_t height);
// Scenes: BeginScene opens one (and fails when told to, default: it succeeds);
// the host's end-of-scene closes it, which a test's stand-in for that code
// reports with HostEndedScene.
void SetBeginSceneFails(bool fail);
void HostEndedScene();
bool InScene();
// Between AimAtBackBuffer and RestoreTarget: the game's own target is set aside.
bool AimedAtBackBuffer();
// Text is measured at half the font's height a character (Gfx::TextWidth).
// Creation failures (default: everything succeeds).
void SetFontsFail(bool fail);
void SetSpritesFail(bool fail);
// Time a texture takes to make (default: none), for work split by time; a
// set's images share one texture, made in that time.
void SetTextureMakeCost(std::chrono::microseconds cost);
// Image files as the image store's decoder finds them: size per path (default
// 128 x 128); a missing file fails to decode. Textures are made from the
// store's pixels, so a size or file changed after its decoding is not seen.
// Reset also empties the store (and stops its loader).
void SetDefaultTextureSize(uint32_t width, uint32_t height);
void SetTextureSize(const std::string& path, uint32_t width, uint32_t height);
void SetTextureMissing(const std::string& path, bool missing);
// Textures made from this file are not on the device (IsWhole) until their
// first draw, as a big one of the device's own pool is not.
void SetOverAtFirstDraw(const std::string& path, bool on);
// A held file's decoding waits until it is let go (for a loader thread in the test).
void HoldDecoding(const std::string& path, bool hold);
// How often the decoder was asked for the file since Reset.
int Decodes(const std::string& path);

// The log; SetRecording(false) keeps only the counters (for benchmarks).
const std::vector<Call>& Calls();
void ClearCalls();
void SetRecording(bool on);
uint64_t CallCount();

// Objects: their ids, the path a texture was loaded from, how many live.
int IdOf(const Gfx::Font* font);
int IdOf(const Gfx::Sprite* sprite);
int IdOf(const Gfx::Texture* texture);
std::string PathOf(int textureId);
int LiveTextures();
int LiveTextures(const std::string& path);
// Textures made to be released before every reset that are still alive: a
// device reset now would fail.
int LiveUntilReset();
// Uses of the drawing layer that a real device would not accept: a draw
// outside Begin/End, a draw with a released texture, a Begin inside a batch,
// a draw through a font or sprite between OnLostDevice and OnResetDevice, a
// scene begun inside a scene. (A draw outside a scene shows in Call::inScene.)
int Misuses();

}  // namespace GfxFake
