#pragma once
// The drawing layer every screen goes through: the device queries, font, sprite
// and texture operations the screens need, and nothing more. The Direct3D 9 /
// D3DX9 implementation lives in gfx_d3d9.cpp; native tests link a recording fake.
//
// Handles are opaque. Every draw call accepts an empty (null) handle and then
// draws nothing, so a screen whose object could not be created simply skips it.
#include <cstdint>

#include "render/host_device.h"

namespace Gfx {

struct Font;
struct Sprite;
struct Texture;

struct Size {
    uint32_t width = 0;
    uint32_t height = 0;
};

struct Rect {
    int32_t left, top, right, bottom;
};

struct Vec2 {
    float x = 0, y = 0;
};

// Scale by `scaling` about `centre` (about the origin when there is none), then
// move by `translation`. The default value is the identity.
struct Transform2D {
    bool hasCentre = false;
    Vec2 centre;
    Vec2 scaling{1, 1};
    Vec2 translation;
};

constexpr uint32_t White = 0xFFFFFFFFu;

// True only when the device reports it can draw now (TestCooperativeLevel).
bool CanDraw(HostDevice* device);
// Opens a scene for the overlay's drawing (IDirect3DDevice9::BeginScene); false
// when the device refused. Direct3D accepts draws only inside a scene, and a
// frame may hold several. The scene is closed through the host's own
// end-of-scene code, which only the frame driver holds.
bool BeginScene(HostDevice* device);
// What a frame drawn at the device's present takes from the game for a moment:
// its render target 0, depth buffer and viewport.
struct SavedTarget {
    void* target = nullptr;
    void* depth = nullptr;
    uint32_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0, maxZ = 1;
    bool aimed = false;
};
// Points the device at its back buffer, with no depth buffer and all of it as
// the viewport, keeping what the game had in `saved`. False (and nothing
// changed) when the back buffer cannot be had.
bool AimAtBackBuffer(HostDevice* device, SavedTarget& saved);
// Gives the game back what AimAtBackBuffer kept; nothing when it aimed nowhere.
void RestoreTarget(HostDevice* device, SavedTarget& saved);
// The viewport's size in pixels.
Size GetViewportSize(HostDevice* device);

// Arial, bold, of the given height; null when creation failed. A character
// Arial lacks is drawn in `fallbackFace` (same height and weight) when that is
// set and has it; otherwise the system's own font linking, where there is one,
// decides. A font keeps only the glyphs drawn with it, on one texture.
Font* MakeFont(HostDevice* device, int height, const char* fallbackFace);
Sprite* MakeSprite(HostDevice* device);
// How long a texture must live. One its owner releases before every device
// reset is kept in the device's own memory alone: no copy of it takes room in
// the game's address space. The device's reset fails while such a texture
// lives, so only an owner that always releases it before a reset asks for it.
enum class Lifetime { ThroughResets, UntilReset };

// A texture from an image file relative to the current directory, made from
// the pixels the image loader decoded (render/image_store.h), which are let go
// once the texture holds them; null when the file
// is missing or unreadable, and while it is still being decoded, which
// `pending` (when given) tells apart. An image over 512 texels a side comes
// back at once and goes onto the device in pieces over the frames that draw
// it, which show nothing of it until it is whole. A big one that lives only
// until a reset goes onto the device at its first draw: a screen that makes
// it ahead draws it unseen in a later frame than the one that made it. LoadTextureAnsi takes the
// path through the ANSI code page, LoadTexture as UTF-8. With a `fit`, an
// image bigger than it is put on the device shrunk to it (decoded again for
// each fit asked for), without smaller levels (it is drawn at that size), and
// drawn and sized as the whole image.
Texture* LoadTexture(HostDevice* device, const char* path, bool* pending = nullptr,
                     Lifetime life = Lifetime::ThroughResets);
Texture* LoadTextureAnsi(HostDevice* device, const char* path, bool* pending = nullptr, Size fit = {},
                         Lifetime life = Lifetime::ThroughResets);
// Images drawn together and never larger than `largestScale` (at most 1): one
// texture holds them all, each from the first of its levels that drawing at
// that scale samples, side by side with its edge texels repeated around it, so
// that a run of them in a batch is one draw and looks as each on its own
// would. Views[i] is the image of paths[i] (UTF-8), drawn and sized as a
// texture of its own; null where that file is missing or unreadable, or
// still being decoded, which pending[i] tells apart. Each view is released on
// its own; the texture goes with the last. A big one, like a big image, goes
// onto the device at its first draw.
void LoadTextureSet(HostDevice* device, const char* const* paths, size_t count, float largestScale, Texture** views,
                    bool* pending, Lifetime life = Lifetime::ThroughResets);
// False while an image in pieces still has pieces to make, or a big one is
// not on the device yet (its draws put it there), and for an empty handle.
bool IsWhole(const Texture* texture);
// Level 0 size in texels (of the whole image, for one in pieces); zero for an empty handle.
Size GetTextureSize(const Texture* texture);

// Begins an alpha-blended batch. Images and text appear in submission order.
void BeginSprite(Sprite* sprite);
void SetTransform(Sprite* sprite, const Transform2D& transform);
// The whole image; `centre` (texels, null for the top left corner) lands on the
// transformed origin. `colour` is ARGB and multiplies each texel.
void DrawImage(Sprite* sprite, Texture* texture, const Vec2* centre, uint32_t colour);
// UTF-8 text from the rectangle's top left, not clipped, through the sprite.
void DrawLabel(Font* font, Sprite* sprite, const char* text, const Rect& rect, uint32_t colour);
// Width in pixels of one line of UTF-8 text as DrawLabel draws it; 0 without a font.
int32_t TextWidth(Font* font, const char* text);
void EndSprite(Sprite* sprite);

// Device reset: fonts and sprites survive it through these calls (a font's
// texture lives through resets, so its calls have nothing to do).
void OnLostDevice(Font* font);
void OnResetDevice(Font* font);
void OnLostDevice(Sprite* sprite);
void OnResetDevice(Sprite* sprite);
void ReleaseTexture(Texture* texture);
// For good: the device they were made on is no longer drawn on.
void ReleaseFont(Font* font);
void ReleaseSprite(Sprite* sprite);

}  // namespace Gfx
