// The drawing layer on the host's IDirect3DDevice9 and D3DX9 (its fonts are in
// font_d3d9.cpp).
#include <d3dx9.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "platform/memory_count.h"
#include "render/frame_slice.h"
#include "render/d3d9_texture.h"
#include "render/gfx.h"
#include "render/image_store.h"

namespace Gfx {
// One texture that several images share (LoadTextureSet), released with the
// last of their views.
struct Sheet {
    IDirect3DTexture9* texture = nullptr;
    Upload upload;
    int views = 0;
};

// An image on the device: one texture, or, for an image too big to put on the
// device within one frame, tiles made a few per frame (see DrawImage), or a
// view of a sheet.
struct Texture {
    Size size;
    IDirect3DTexture9* whole = nullptr;
    ImageStore::OwnedPixels source;              // tiled: the pixels the tiles come from, until all are made
    std::vector<IDirect3DTexture9*> tiles;       // tiled: made so far, row by row
    Sheet* sheet = nullptr;                      // a view: its texels are `inside` of the sheet,
    RECT inside{};                               // a smaller level of the image, so each sheet
    Vec2 shrink{1.0f, 1.0f};                     // texel stands for this many of the image's
                                                 // (also an image shrunk to fit as it was decoded)
    Size texels;                                 // tiled: the kept pixels' size
    Lifetime life = Lifetime::ThroughResets;     // tiled: where its tiles live
    Upload upload;                               // whole: what is still to go over
};
}  // namespace Gfx

namespace {
using D3D9Texture::Counted;
using D3D9Texture::MakeTexture;
using D3D9Texture::ReleaseCounted;
using D3D9Texture::TexturePool;

ID3DXSprite* AsSprite(Gfx::Sprite* sprite) { return reinterpret_cast<ID3DXSprite*>(sprite); }
}  // namespace

namespace Gfx {

bool CanDraw(HostDevice* device) { return device && device->TestCooperativeLevel() == D3D_OK; }

bool BeginScene(HostDevice* device) { return device && SUCCEEDED(device->BeginScene()); }

bool AimAtBackBuffer(HostDevice* device, SavedTarget& saved) {
    saved = {};
    if (!device) return false;
    IDirect3DSurface9* backBuffer = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) || !backBuffer) return false;
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* depth = nullptr;
    D3DVIEWPORT9 viewport{};
    device->GetRenderTarget(0, &target);  // a target or none; either is put back
    device->GetDepthStencilSurface(&depth);
    device->GetViewport(&viewport);
    if (FAILED(device->SetRenderTarget(0, backBuffer))) {
        backBuffer->Release();
        if (target) target->Release();
        if (depth) depth->Release();
        return false;
    }
    backBuffer->Release();
    device->SetDepthStencilSurface(nullptr);
    saved = {target, depth, viewport.X, viewport.Y, viewport.Width, viewport.Height, viewport.MinZ, viewport.MaxZ, true};
    return true;
}

void RestoreTarget(HostDevice* device, SavedTarget& saved) {
    if (!saved.aimed || !device) return;
    auto* target = static_cast<IDirect3DSurface9*>(saved.target);
    auto* depth = static_cast<IDirect3DSurface9*>(saved.depth);
    if (target) device->SetRenderTarget(0, target);
    device->SetDepthStencilSurface(depth);
    const D3DVIEWPORT9 viewport{saved.x, saved.y, saved.width, saved.height, saved.minZ, saved.maxZ};
    device->SetViewport(&viewport);
    if (target) target->Release();
    if (depth) depth->Release();
    saved = {};
}

Size GetViewportSize(HostDevice* device) {
    D3DVIEWPORT9 viewport{};
    if (!device || FAILED(device->GetViewport(&viewport))) return {};
    return {viewport.Width, viewport.Height};
}

Sprite* MakeSprite(HostDevice* device) {
    ID3DXSprite* sprite = nullptr;
    if (FAILED(D3DXCreateSprite(device, &sprite))) return nullptr;
    return reinterpret_cast<Sprite*>(sprite);
}

}  // namespace Gfx

namespace {

// What the device asks of a texture of a size: D3DX works it out from the
// device's caps and formats, which under Wine costs about 1 ms a call, so each
// device's answer for a size is kept (a reset changes neither).
struct Requirement {
    IDirect3DDevice9* device;
    UINT askedW, askedH, askedLevels;
    UINT w, h, levels;
    D3DFORMAT format;
};
std::vector<Requirement> requirements;

bool CheckRequirements(IDirect3DDevice9* device, UINT& w, UINT& h, UINT& levels, D3DFORMAT& format) {
    for (const Requirement& r : requirements)
        if (r.device == device && r.askedW == w && r.askedH == h && r.askedLevels == levels) {
            w = r.w, h = r.h, levels = r.levels, format = r.format;
            return true;
        }
    const Requirement asked{device, w, h, levels, 0, 0, 0, format};
    if (FAILED(D3DXCheckTextureRequirements(device, &w, &h, &levels, 0, &format, TexturePool(device)))) return false;
    try {
        requirements.push_back({asked.device, asked.askedW, asked.askedH, asked.askedLevels, w, h, levels, format});
    } catch (const std::exception&) {  // out of memory: asked again next time
    }
    return true;
}

// Copies `image` into a new texture (MakeTexture says where it lives, and
// when a big one goes over), level by level. Where the device
// wants another size or format than the pixels have, D3DX converts level 0
// and filters the rest (slower, but only on such a device).
IDirect3DTexture9* MakeWhole(IDirect3DDevice9* device, const ImageStore::Pixels& image, Gfx::Lifetime life,
                             Gfx::Upload* later) {
    UINT w = image.width, h = image.height, levels = static_cast<UINT>(image.levels.size());
    D3DFORMAT format = D3DFMT_A8R8G8B8;
    if (!CheckRequirements(device, w, h, levels, format)) return nullptr;
    return MakeTexture(device, w, h, levels, format, life, [&](IDirect3DTexture9* texture) {
        const bool exact = w == image.width && h == image.height && format == D3DFMT_A8R8G8B8;
        const UINT copied = exact ? std::min<UINT>(levels, static_cast<UINT>(image.levels.size())) : 0;
        UINT lw = image.width, lh = image.height;
        for (UINT level = 0; level < copied; ++level) {
            D3DLOCKED_RECT locked;
            if (FAILED(texture->LockRect(level, &locked, nullptr, 0))) return false;
            const uint32_t* src = image.levels[level].data();
            for (UINT y = 0; y < lh; ++y)
                memcpy(static_cast<BYTE*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch, src + size_t(y) * lw,
                       size_t(lw) * 4);
            texture->UnlockRect(level);
            lw = lw > 1 ? lw / 2 : 1;
            lh = lh > 1 ? lh / 2 : 1;
        }
        if (copied == 0) {
            IDirect3DSurface9* top = nullptr;
            const RECT whole{0, 0, static_cast<LONG>(image.width), static_cast<LONG>(image.height)};
            const bool loaded = SUCCEEDED(texture->GetSurfaceLevel(0, &top)) &&
                                SUCCEEDED(D3DXLoadSurfaceFromMemory(top, nullptr, nullptr, image.levels[0].data(),
                                                                    D3DFMT_A8R8G8B8, image.width * 4, nullptr, &whole,
                                                                    D3DX_DEFAULT, 0)) &&
                                SUCCEEDED(D3DXFilterTexture(texture, nullptr, 0, D3DX_DEFAULT));
            if (top) top->Release();
            return loaded;
        }
        return true;
    }, later);
}

// Under Wine a texture's first lock and its first draw each cost the calling
// thread about 20 ms for a 1920x1080 image, and neither can be split; even
// the menu background fitted to an 800x600 window cost a frame 17 to 57 ms.
// So an image wider or taller than 512 texels is cut into tiles, made across
// frames: one a frame, or more where tiles are cheap enough to fit in what is
// left of the frame's slice for such work (render/frame_slice.h; the sprite
// puts them on the device at its End, which costs about as much again as
// making them, and is counted so). A tile is 512 x 256 texels: 496 x 240 of
// the image, in a gutter 8 texels wide of its neighbours' texels (the image's
// edge texels repeated outside it), so that filtering across a tile's edge
// reads what one whole texture would. Tiles start at multiples of 8 texels,
// so each of their 4 levels is cut exactly from the image's own level. Fewer, bigger tiles would cost a frame more than 4 ms;
// smaller ones, more draws in every frame that shows the image.
constexpr uint32_t TiledAbove = 512;  // texels, either side
constexpr uint32_t TileWidth = 512, TileHeight = 256, TileGutter = 8;
constexpr uint32_t InsideWidth = TileWidth - 2 * TileGutter, InsideHeight = TileHeight - 2 * TileGutter;
constexpr UINT TileLevels = 4;

uint32_t TileColumns(const Gfx::Texture& t) { return (t.texels.width + InsideWidth - 1) / InsideWidth; }
size_t TileCount(const Gfx::Texture& t) {
    return size_t(TileColumns(t)) * ((t.texels.height + InsideHeight - 1) / InsideHeight);
}
// The image texels tile `i` shows.
RECT TileSpot(const Gfx::Texture& t, size_t i) {
    const LONG x = static_cast<LONG>((i % TileColumns(t)) * InsideWidth);
    const LONG y = static_cast<LONG>((i / TileColumns(t)) * InsideHeight);
    return {x, y, std::min<LONG>(x + InsideWidth, static_cast<LONG>(t.texels.width)),
            std::min<LONG>(y + InsideHeight, static_cast<LONG>(t.texels.height))};
}

// Writes width x height texels at `dst` (rows `pitch` bytes apart) from an
// image level of lw x lh texels, starting at its texel (left, top): texels
// outside the level repeat its nearest edge texel.
void CopyClamped(BYTE* dst, INT pitch, int width, int height, const uint32_t* src, int lw, int lh, int left,
                 int top) {
    for (int v = 0; v < height; ++v) {
        const uint32_t* row = src + size_t(std::clamp(top + v, 0, lh - 1)) * size_t(lw);
        auto* out = reinterpret_cast<uint32_t*>(dst + size_t(v) * size_t(pitch));
        for (int u = 0; u < width; ++u) out[u] = row[std::clamp(left + u, 0, lw - 1)];
    }
}

IDirect3DTexture9* MakeTile(IDirect3DDevice9* device, const ImageStore::Pixels& image, const RECT& spot,
                            Gfx::Lifetime life) {
    const UINT levels = std::min<UINT>(TileLevels, static_cast<UINT>(image.levels.size()));
    return MakeTexture(device, TileWidth, TileHeight, levels, D3DFMT_A8R8G8B8, life, [&](IDirect3DTexture9* tile) {
        for (UINT level = 0; level < levels; ++level) {
            const int lw = std::max(1, static_cast<int>(image.width >> level));
            const int lh = std::max(1, static_cast<int>(image.height >> level));
            const int width = static_cast<int>(TileWidth >> level), height = static_cast<int>(TileHeight >> level);
            // Floors: the first tiles start at -8.
            const int left = (spot.left - static_cast<int>(TileGutter)) >> level;
            const int top = (spot.top - static_cast<int>(TileGutter)) >> level;
            const uint32_t* src = image.levels[level].data();
            D3DLOCKED_RECT locked;
            if (FAILED(tile->LockRect(level, &locked, nullptr, 0))) return false;
            CopyClamped(static_cast<BYTE*>(locked.pBits), locked.Pitch, width, height, src, lw, lh, left, top);
            tile->UnlockRect(level);
        }
        return true;
    });
}

// Tile `i` where the whole image would be: `centre` in image texels.
void DrawTile(ID3DXSprite* sprite, const Gfx::Texture& t, size_t i, const D3DXVECTOR3& centre, uint32_t colour) {
    const RECT spot = TileSpot(t, i);
    const RECT inside{static_cast<LONG>(TileGutter), static_cast<LONG>(TileGutter),
                      static_cast<LONG>(TileGutter) + spot.right - spot.left,
                      static_cast<LONG>(TileGutter) + spot.bottom - spot.top};
    const D3DXVECTOR3 at(static_cast<float>(spot.left), static_cast<float>(spot.top), 0.0f);
    sprite->Draw(t.tiles[i], &inside, &centre, &at, colour);
}

// A texture made from the pixels the loader decoded: only copies on the game's
// thread. Of the image's own size with the full chain of levels: rounded up to
// a power of two, the 1920x1080 menu background would be stretched past the
// viewport by the menu's fixed 1920x1080 scale. Managed: a live texture never
// stands in the way of the host's device reset. A big image comes back at once
// with no tile made yet: its draws make them.
// An image shrunk to fit as it was decoded is drawn as big as its file: each
// texel stands for `shrink` of the file's pixels.
Gfx::Vec2 ShrinkOf(const ImageStore::Pixels& image) {
    if (image.fileWidth == 0 || image.width == 0 || image.height == 0) return {1.0f, 1.0f};
    return {static_cast<float>(image.fileWidth) / static_cast<float>(image.width),
            static_cast<float>(image.fileHeight) / static_cast<float>(image.height)};
}
Gfx::Size Shrunk(uint32_t width, uint32_t height, Gfx::Vec2 shrink) {
    return {static_cast<uint32_t>(static_cast<float>(width) * shrink.x + 0.5f),
            static_cast<uint32_t>(static_cast<float>(height) * shrink.y + 0.5f)};
}

Gfx::Texture* MakeFromPixels(HostDevice* device, const ImageStore::Pixels& image, Gfx::Lifetime life) {
    if (!device) return nullptr;
    const Gfx::Vec2 shrink = ShrinkOf(image);
    if (image.width > TiledAbove || image.height > TiledAbove) {
        auto* tiled = new (std::nothrow) Gfx::Texture;
        if (tiled) {
            tiled->size = Shrunk(image.width, image.height, shrink);
            tiled->shrink = shrink;
            tiled->texels = {image.width, image.height};
            tiled->life = life;
        }
        return tiled;
    }
    Gfx::Upload upload;
    IDirect3DTexture9* whole = Counted(MakeWhole(device, image, life, &upload));
    D3DSURFACE_DESC desc{};
    auto* texture = whole && SUCCEEDED(whole->GetLevelDesc(0, &desc)) ? new (std::nothrow) Gfx::Texture : nullptr;
    if (!texture) {
        if (upload.twin) upload.twin->Release();
        if (whole) ReleaseCounted(whole);
        return nullptr;
    }
    texture->size = Shrunk(desc.Width, desc.Height, shrink);
    texture->whole = whole;
    texture->shrink = shrink;
    texture->upload = upload;
    return texture;
}

// The texture made from a file's pixels holds the image now: the store hands
// them over, and they go at once, or, for a tiled one, with its last tile.
void TakePixels(Gfx::Texture* texture, const char* path, ImageStore::PathForm form, ImageStore::Fit fit) {
    if (!texture) return;
    ImageStore::OwnedPixels pixels = ImageStore::Take(path, form, fit);
    if (!texture->whole && !texture->sheet) texture->source = std::move(pixels);
}

Gfx::Texture* LoadFromStore(HostDevice* device, const char* path, ImageStore::PathForm form, bool* pending,
                            Gfx::Lifetime life, ImageStore::Fit fit = {}) {
    if (pending) *pending = false;
    const ImageStore::Pixels* image = nullptr;
    const ImageStore::Status status = ImageStore::Find(path, form, image, fit);
    if (pending) *pending = status == ImageStore::Status::Pending;
    if (!image) return nullptr;
    Gfx::Texture* texture = MakeFromPixels(device, *image, life);
    TakePixels(texture, path, form, fit);
    return texture;
}

// A sheet's images sit in cells at multiples of 8 texels, inside a gutter of
// their own edge texels as wide as a tile's, so its 4 levels never mix two
// images: filtering at an image's edge reads what its own texture would.
constexpr UINT SheetLevels = 4;
constexpr uint32_t SheetLargest = 2048;  // texels a side; images that do not fit go on their own

struct Cell {
    const ImageStore::Pixels* image = nullptr;
    size_t level = 0;            // the image's first level on the sheet
    uint32_t width = 0, height = 0;  // of that level
    uint32_t x = 0, y = 0;       // the cell's corner, gutter included
};

uint32_t CellSide(uint32_t texels) { return (texels + 7u) / 8u * 8u + 2u * TileGutter; }

// Rows of cells on the smallest square-ish power-of-two sheet that holds them:
// sets cells' corners and the sheet's size; false when none up to the largest does.
bool Arrange(std::vector<Cell>& cells, uint32_t& width, uint32_t& height) {
    for (width = 64; width <= SheetLargest; width *= 2) {
        uint32_t x = 0, y = 0, row = 0;
        bool fits = true;
        for (Cell& c : cells) {
            const uint32_t w = CellSide(c.width), h = CellSide(c.height);
            if (w > width) {
                fits = false;
                break;
            }
            if (x + w > width) {
                x = 0;
                y += row;
                row = 0;
            }
            c.x = x;
            c.y = y;
            x += w;
            row = std::max(row, h);
        }
        for (height = 64; fits && height < y + row; height *= 2) {
        }
        if (fits && height <= width) return true;
    }
    return false;
}

IDirect3DTexture9* MakeSheet(IDirect3DDevice9* device, const std::vector<Cell>& cells, uint32_t width,
                             uint32_t height, Gfx::Lifetime life, Gfx::Upload* later) {
    UINT levels = SheetLevels;
    for (const Cell& c : cells) levels = std::min<UINT>(levels, static_cast<UINT>(c.image->levels.size() - c.level));
    return MakeTexture(device, width, height, levels, D3DFMT_A8R8G8B8, life, [&](IDirect3DTexture9* sheet) {
        for (UINT level = 0; level < levels; ++level) {
            D3DLOCKED_RECT locked;
            if (FAILED(sheet->LockRect(level, &locked, nullptr, 0))) return false;
            for (const Cell& c : cells) {
                const size_t from = c.level + level;
                const int lw = std::max(1, static_cast<int>(c.image->width >> from));
                const int lh = std::max(1, static_cast<int>(c.image->height >> from));
                const int gutter = static_cast<int>(TileGutter >> level);
                BYTE* at = static_cast<BYTE*>(locked.pBits) + size_t(c.y >> level) * size_t(locked.Pitch) +
                           size_t(c.x >> level) * 4u;
                CopyClamped(at, locked.Pitch, static_cast<int>(CellSide(c.width) >> level),
                            static_cast<int>(CellSide(c.height) >> level), c.image->levels[from].data(), lw, lh,
                            -gutter, -gutter);
            }
            sheet->UnlockRect(level);
        }
        return true;
    }, later);
}

// One sheet of `cells`, cell i the view views[places[i]]; each image on its
// own where they do not fit on one.
void LoadSheet(IDirect3DDevice9* device, const std::vector<Cell>& cells, const std::vector<size_t>& places,
               Gfx::Texture** views, Gfx::Lifetime life) {
    std::vector<Cell> placed = cells;
    uint32_t width = 0, height = 0;
    if (!Arrange(placed, width, height)) {
        for (size_t i = 0; i < cells.size(); ++i) views[places[i]] = MakeFromPixels(device, *cells[i].image, life);
        return;
    }
    auto* sheet = new (std::nothrow) Gfx::Sheet;
    if (!sheet) return;
    sheet->texture = Counted(MakeSheet(device, placed, width, height, life, &sheet->upload));
    if (!sheet->texture) {
        delete sheet;
        return;
    }
    for (size_t i = 0; i < placed.size(); ++i) {
        const Cell& c = placed[i];
        const Gfx::Vec2 shrink = ShrinkOf(*c.image);
        auto* view = new (std::nothrow) Gfx::Texture;
        if (!view) continue;
        view->size = Shrunk(c.width, c.height, shrink);
        view->sheet = sheet;
        view->inside = {static_cast<LONG>(c.x + TileGutter), static_cast<LONG>(c.y + TileGutter),
                        static_cast<LONG>(c.x + TileGutter + c.width), static_cast<LONG>(c.y + TileGutter + c.height)};
        view->shrink = shrink;
        ++sheet->views;
        views[places[i]] = view;
    }
    if (sheet->views == 0) {
        if (sheet->upload.twin) sheet->upload.twin->Release();
        ReleaseCounted(sheet->texture);
        delete sheet;
    }
}
}  // namespace

namespace Gfx {
Texture* LoadTexture(HostDevice* device, const char* path, bool* pending, Lifetime life) {
    return LoadFromStore(device, path, ImageStore::PathForm::Utf8, pending, life);
}

Texture* LoadTextureAnsi(HostDevice* device, const char* path, bool* pending, Size fit, Lifetime life) {
    const ImageStore::Fit toWindow =
        fit.width || fit.height ? ImageStore::WindowFit(fit.width, fit.height) : ImageStore::Fit{};
    return LoadFromStore(device, path, ImageStore::PathForm::Ansi, pending, life, toWindow);
}

void LoadTextureSet(HostDevice* device, const char* const* paths, size_t count, float largestScale, Texture** views,
                    bool* pending, Lifetime life) {
    // Only the levels drawing at that scale samples are kept (ImageStore::Fit::levels).
    const ImageStore::Fit fit{0, 0, ImageStore::LevelsUnsampled(largestScale)};
    for (size_t i = 0; i < count; ++i) {
        views[i] = nullptr;
        pending[i] = false;
    }
    try {
        std::vector<Cell> cells;
        std::vector<size_t> places;
        for (size_t i = 0; i < count; ++i) {
            const ImageStore::Pixels* image = nullptr;
            const ImageStore::Status status = ImageStore::Find(paths[i], ImageStore::PathForm::Utf8, image, fit);
            pending[i] = status == ImageStore::Status::Pending;
            if (!image || !device) continue;
            Cell c;
            c.image = image;
            c.level = 0;
            c.width = image->width;
            c.height = image->height;
            if (CellSide(c.width) > SheetLargest || CellSide(c.height) > SheetLargest) {
                views[i] = MakeFromPixels(device, *image, life);  // the pixels in hand: asking again could miss
                continue;
            }
            cells.push_back(c);
            places.push_back(i);
        }
        if (!cells.empty()) LoadSheet(device, cells, places, views, life);
        for (size_t i = 0; i < count; ++i) TakePixels(views[i], paths[i], ImageStore::PathForm::Utf8, fit);
    } catch (const std::exception&) {  // out of memory: an image not made is left out, as a broken file is
    }
}

bool IsWhole(const Texture* texture) {
    if (!texture) return false;
    if (texture->sheet) return !texture->sheet->upload.twin;
    if (texture->whole) return !texture->upload.twin;
    return texture->tiles.size() == TileCount(*texture);
}

Size GetTextureSize(const Texture* texture) { return texture ? texture->size : Size{}; }

void BeginSprite(Sprite* sprite) {
    if (!sprite) return;
    if (FAILED(AsSprite(sprite)->Begin(D3DXSPRITE_ALPHABLEND))) return;
    // The sprite asks for anisotropic filtering wherever the device offers it.
    // Our images are drawn upright and scaled alike in both directions, where
    // it looks the same as trilinear, but a software rasterizer (Wine on
    // llvmpipe) takes many samples per pixel for it: the full-screen fade alone
    // then costs the game's frame several milliseconds. The sprite's state block
    // gives the host its own filters back at End.
    IDirect3DDevice9* device = nullptr;
    if (FAILED(AsSprite(sprite)->GetDevice(&device)) || !device) return;
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    device->Release();
}

void SetTransform(Sprite* sprite, const Transform2D& transform) {
    if (!sprite) return;
    D3DXMATRIX matrix;
    D3DXVECTOR2 centre(transform.centre.x, transform.centre.y);
    D3DXVECTOR2 scaling(transform.scaling.x, transform.scaling.y);
    D3DXVECTOR2 translation(transform.translation.x, transform.translation.y);
    D3DXMatrixTransformation2D(&matrix, transform.hasCentre ? &centre : nullptr, 0.0f, &scaling,
                               nullptr, 0.0f, &translation);
    AsSprite(sprite)->SetTransform(&matrix);
}

namespace {
void DrawTexels(Sprite* sprite, Texture* texture, D3DXVECTOR3 c, bool centred, uint32_t colour);
}

void DrawImage(Sprite* sprite, Texture* texture, const Vec2* centre, uint32_t colour) {
    if (!sprite || !texture) return;
    const D3DXVECTOR3 c(centre ? centre->x : 0.0f, centre ? centre->y : 0.0f, 0.0f);
    if (texture->shrink.x == 1.0f && texture->shrink.y == 1.0f) {
        DrawTexels(sprite, texture, c, centre != nullptr, colour);
        return;
    }
    // The texels stand for `shrink` of the image's each: scaled up by that
    // before the transform, the texture covers the image's place.
    D3DXMATRIX transform, scaling, scaled;
    AsSprite(sprite)->GetTransform(&transform);
    D3DXMatrixScaling(&scaling, texture->shrink.x, texture->shrink.y, 1.0f);
    D3DXMatrixMultiply(&scaled, &scaling, &transform);
    AsSprite(sprite)->SetTransform(&scaled);
    const D3DXVECTOR3 inTexels(c.x / texture->shrink.x, c.y / texture->shrink.y, 0.0f);
    DrawTexels(sprite, texture, inTexels, centre != nullptr, colour);
    AsSprite(sprite)->SetTransform(&transform);
}

namespace {
// What copying a byte over has cost lately, in milliseconds (2.7 ms for
// 680 KB under Wine to start with), and the last frame that copied one.
double uploadMsPerByte = 4e-6;
unsigned lastUploadFrame = ~0u;

// Copies what waits in `upload` over to `onDevice`, a level at a time: the
// first copy of a frame goes, and another where what is left of the frame's
// slice has room for it. True once all of it is there.
bool FinishUpload(Upload& upload, IDirect3DTexture9* onDevice) {
    if (!upload.twin) return true;
    IDirect3DDevice9* device = nullptr;
    if (FAILED(onDevice->GetDevice(&device)) || !device) return false;
    const unsigned frame = FrameSlice::Frame();
    const UINT levels = upload.twin->GetLevelCount();
    bool failed = false;
    while (!failed && upload.level < levels) {
        D3DSURFACE_DESC desc{};
        upload.twin->GetLevelDesc(upload.level, &desc);
        const int64_t bytes = int64_t(desc.Width) * desc.Height * 4;
        // Outside a frame (tools that draw without the driver) all goes at once.
        if (FrameSlice::InFrame() && frame == lastUploadFrame &&
            static_cast<double>(bytes) * uploadMsPerByte > FrameSlice::LeftMs())
            break;
        lastUploadFrame = frame;
        IDirect3DSurface9* from = nullptr;
        IDirect3DSurface9* to = nullptr;
        const auto start = std::chrono::steady_clock::now();
        failed = FAILED(upload.twin->GetSurfaceLevel(upload.level, &from)) ||
                 FAILED(onDevice->GetSurfaceLevel(upload.level, &to)) ||
                 FAILED(device->UpdateSurface(from, nullptr, to, nullptr));
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (from) from->Release();
        if (to) to->Release();
        // Learnt from copies big enough that the call's own cost hardly counts.
        if (bytes >= 64 * 1024) uploadMsPerByte = 0.75 * uploadMsPerByte + 0.25 * ms / static_cast<double>(bytes);
        ++upload.level;
    }
    device->Release();
    if (!failed && upload.level < levels) return false;
    // A failed copy leaves the texture as far as it got rather than trying every frame.
    upload.twin->Release();
    upload.twin = nullptr;
    return true;
}

// `c` in the texture's own texels.
void DrawTexels(Sprite* sprite, Texture* texture, D3DXVECTOR3 c, bool centred, uint32_t colour) {
    if (texture->sheet) {
        if (!FinishUpload(texture->sheet->upload, texture->sheet->texture)) return;
        AsSprite(sprite)->Draw(texture->sheet->texture, &texture->inside, centred ? &c : nullptr, nullptr, colour);
        return;
    }
    if (texture->whole) {
        if (!FinishUpload(texture->upload, texture->whole)) return;
        AsSprite(sprite)->Draw(texture->whole, nullptr, centred ? &c : nullptr, nullptr, colour);
        return;
    }
    const size_t count = TileCount(*texture);
    if (texture->tiles.size() == count) {
        for (size_t i = 0; i < count; ++i) DrawTile(AsSprite(sprite), *texture, i, c, colour);
        return;
    }
    // Still being made: the image is not shown yet. The next tiles are made and
    // drawn once unseen (alpha 0), which puts each on the device in its own
    // frame rather than all in the frame that first shows the image.
    IDirect3DDevice9* device = nullptr;
    if (!texture->source || FAILED(AsSprite(sprite)->GetDevice(&device)) || !device) return;
    const auto start = std::chrono::steady_clock::now();
    const double budgetMs = FrameSlice::LeftMs();
    int made = 0;
    while (texture->tiles.size() < count) {
        IDirect3DTexture9* tile =
            Counted(MakeTile(device, *texture->source, TileSpot(*texture, texture->tiles.size()), texture->life));
        if (!tile) break;  // tried again next frame
        try {
            texture->tiles.push_back(tile);
        } catch (const std::exception&) {
            ReleaseCounted(tile);
            break;
        }
        DrawTile(AsSprite(sprite), *texture, texture->tiles.size() - 1, c, colour & 0x00FFFFFFu);
        ++made;
        const double spent = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (2.0 * spent * (made + 1) / made > budgetMs) break;  // one more would not fit
    }
    if (texture->tiles.size() == count) texture->source.reset();  // the tiles hold the image now
    device->Release();
}
}  // namespace

void EndSprite(Sprite* sprite) {
    if (sprite) AsSprite(sprite)->End();
}

void OnLostDevice(Sprite* sprite) {
    if (sprite) AsSprite(sprite)->OnLostDevice();
}
void OnResetDevice(Sprite* sprite) {
    if (sprite) AsSprite(sprite)->OnResetDevice();
}
void ReleaseSprite(Sprite* sprite) {
    if (sprite) AsSprite(sprite)->Release();
}
void ReleaseTexture(Texture* texture) {
    if (!texture) return;
    if (texture->upload.twin) texture->upload.twin->Release();
    if (texture->whole) ReleaseCounted(texture->whole);
    for (IDirect3DTexture9* tile : texture->tiles) ReleaseCounted(tile);
    if (texture->sheet && --texture->sheet->views == 0) {
        if (texture->sheet->upload.twin) texture->sheet->upload.twin->Release();
        ReleaseCounted(texture->sheet->texture);
        delete texture->sheet;
    }
    delete texture;
}

}  // namespace Gfx
