// The drawing layer on the host's IDirect3DDevice9 and D3DX9.
#include <d3dx9.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <list>
#include <new>
#include <string>
#include <vector>

#include "platform/utf16.h"
#include "render/gfx.h"
#include "render/gfx_d3d9.h"
#include "render/image_store.h"

namespace {
// A font: Arial, and a face for the characters Arial lacks when one is set.
struct FontPair {
    ID3DXFont* main = nullptr;
    ID3DXFont* fallback = nullptr;
};

FontPair* AsFont(Gfx::Font* font) { return reinterpret_cast<FontPair*>(font); }
ID3DXSprite* AsSprite(Gfx::Sprite* sprite) { return reinterpret_cast<ID3DXSprite*>(sprite); }
// An atlas texture, made on the first view of it and released with the last,
// so a screen that drops its views at a device reset gets them back for the
// price of a pointer while another view keeps the atlas alive.
struct AtlasTexture {
    IDirect3DTexture9* texture = nullptr;
    IDirect3DDevice9* device = nullptr;
    uint64_t id = 0;
    int views = 0;
};
// One per device and atlas with views alive (one in the product).
std::list<AtlasTexture> atlases;

// A texture handle is a view: a whole texture of its own, or an image's
// rectangle in an atlas texture. Either way it holds one reference.
struct TextureView {
    IDirect3DTexture9* texture = nullptr;
    AtlasTexture* atlas = nullptr;  // set: `source` is the image's rectangle in it
    RECT source{};
    Gfx::Size size;
};

TextureView* AsView(Gfx::Texture* texture) { return reinterpret_cast<TextureView*>(texture); }

// Text and paths are UTF-8, like every string of the system.
std::wstring Widen(const char* text) {
    const std::u16string wide = Platform::Utf8ToUtf16(text);
    return std::wstring(wide.begin(), wide.end());
}

ID3DXFont* CreateFace(HostDevice* device, int height, const wchar_t* face) {
    ID3DXFont* font = nullptr;
    if (FAILED(D3DXCreateFontW(device, height, 0, FW_BOLD, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face, &font)))
        return nullptr;
    return font;
}

// True when `font` has a glyph of its own for every character of `text`.
bool HasAllGlyphs(ID3DXFont* font, const std::wstring& text) {
    if (std::all_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x80; }))
        return true;  // ASCII: every face we use has it
    HDC dc = font->GetDC();
    if (!dc) return true;
    std::vector<WORD> glyphs(text.size());
    if (GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(),
                         GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR)
        return true;
    for (WORD g : glyphs)
        if (g == 0xFFFF) return false;
    return true;
}
}  // namespace

namespace Gfx {

bool CanDraw(HostDevice* device) { return device && device->TestCooperativeLevel() == D3D_OK; }

bool BeginScene(HostDevice* device) { return device && SUCCEEDED(device->BeginScene()); }

Size GetViewportSize(HostDevice* device) {
    D3DVIEWPORT9 viewport{};
    if (!device || FAILED(device->GetViewport(&viewport))) return {};
    return {viewport.Width, viewport.Height};
}

Font* MakeFont(HostDevice* device, int height, const char* fallbackFace) {
    ID3DXFont* main = CreateFace(device, height, L"Arial");
    if (!main) return nullptr;
    auto* font = new (std::nothrow) FontPair{main, nullptr};
    if (!font) {
        main->Release();
        return nullptr;
    }
    // Without its fallback the font still draws (the system's own fallback, or
    // boxes); the fallback is not tried again.
    try {
        if (fallbackFace && *fallbackFace) font->fallback = CreateFace(device, height, Widen(fallbackFace).c_str());
    } catch (const std::exception&) {
    }
    return reinterpret_cast<Font*>(font);
}

Sprite* MakeSprite(HostDevice* device) {
    ID3DXSprite* sprite = nullptr;
    if (FAILED(D3DXCreateSprite(device, &sprite))) return nullptr;
    return reinterpret_cast<Sprite*>(sprite);
}

}  // namespace Gfx

namespace {
// Copies `image` into a new managed texture, level by level. Where the device
// wants another size or format than the pixels have, D3DX converts level 0
// and filters the rest (slower, but only on such a device).
// `exactOnly`: null instead of a converted texture (the atlas, whose
// rectangles hold only at its own size, levels and format).
IDirect3DTexture9* MakeTexture(IDirect3DDevice9* device, const ImageStore::Pixels& image, bool exactOnly) {
    UINT w = image.width, h = image.height, levels = static_cast<UINT>(image.levels.size());
    D3DFORMAT format = D3DFMT_A8R8G8B8;
    if (FAILED(D3DXCheckTextureRequirements(device, &w, &h, &levels, 0, &format, D3DPOOL_MANAGED))) return nullptr;
    const bool exact = w == image.width && h == image.height && format == D3DFMT_A8R8G8B8;
    if (exactOnly && (!exact || levels != image.levels.size())) return nullptr;
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(device->CreateTexture(w, h, levels, 0, format, D3DPOOL_MANAGED, &texture, nullptr))) return nullptr;
    const UINT copied = exact ? std::min<UINT>(levels, static_cast<UINT>(image.levels.size())) : 0;
    UINT lw = image.width, lh = image.height;
    for (UINT level = 0; level < copied; ++level) {
        D3DLOCKED_RECT locked;
        if (FAILED(texture->LockRect(level, &locked, nullptr, 0))) {
            texture->Release();
            return nullptr;
        }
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
        if (!loaded) {
            texture->Release();
            return nullptr;
        }
    }
    return texture;
}

Gfx::Texture* MakeView(IDirect3DTexture9* texture, AtlasTexture* atlas, const RECT& source, Gfx::Size size) {
    auto* view = new (std::nothrow) TextureView{texture, atlas, source, size};
    if (!view) return nullptr;
    texture->AddRef();
    if (atlas) ++atlas->views;
    return reinterpret_cast<Gfx::Texture*>(view);
}

// A view of a packed image in its atlas; null when it is not packed, or the
// atlas texture cannot be made on this device.
Gfx::Texture* ViewInAtlas(IDirect3DDevice9* device, const ImageStore::PackedImage& image) {
    auto atlas = std::find_if(atlases.begin(), atlases.end(),
                              [&](const AtlasTexture& a) { return a.device == device && a.id == image.atlasId; });
    if (atlas == atlases.end()) {
        IDirect3DTexture9* texture = MakeTexture(device, *image.atlas, true);
        if (!texture) return nullptr;
        try {
            atlas = atlases.insert(atlases.end(), AtlasTexture{texture, device, image.atlasId, 0});
        } catch (const std::exception&) {
            texture->Release();
            return nullptr;
        }
    }
    const RECT source{static_cast<LONG>(image.at.x), static_cast<LONG>(image.at.y),
                      static_cast<LONG>(image.at.x + image.width), static_cast<LONG>(image.at.y + image.height)};
    Gfx::Texture* view = MakeView(atlas->texture, &*atlas, source, {image.width, image.height});
    if (!view && atlas->views == 0) {
        atlas->texture->Release();
        atlases.erase(atlas);
    }
    return view;
}

// A texture of the image's own size with the full chain of levels, made from
// the pixels the loader decoded: only copies on the game's thread. Rounded up to
// a power of two, the 1920x1080 menu background would be stretched past the
// viewport by the menu's fixed 1920x1080 scale. Managed: a live texture never
// stands in the way of the host's device reset.
Gfx::Texture* LoadFromStore(HostDevice* device, const char* path, ImageStore::PathForm form, bool* pending) {
    if (pending) *pending = false;
    // A packed image is drawn from the atlas, so that a batch of them stays one draw.
    ImageStore::PackedImage packed;
    switch (ImageStore::FindPacked(path, form, packed)) {
    case ImageStore::Packing::Busy:
        if (pending) *pending = true;
        return nullptr;
    case ImageStore::Packing::InAtlas:
        if (!device) return nullptr;
        if (Gfx::Texture* view = ViewInAtlas(device, packed)) return view;
        break;  // no atlas texture on this device: a texture of its own
    case ImageStore::Packing::Alone:
        break;
    }
    const ImageStore::Pixels* image = nullptr;
    const ImageStore::Status status = ImageStore::Find(path, form, image);
    if (pending) *pending = status == ImageStore::Status::Pending;
    if (!image || !device) return nullptr;
    IDirect3DTexture9* texture = MakeTexture(device, *image, false);
    if (!texture) return nullptr;
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    Gfx::Texture* view = MakeView(texture, nullptr, RECT{}, {desc.Width, desc.Height});
    texture->Release();  // the view holds it
    return view;
}
}  // namespace

namespace Gfx {
Texture* LoadTexture(HostDevice* device, const char* path, bool* pending) {
    return LoadFromStore(device, path, ImageStore::PathForm::Utf8, pending);
}

Texture* LoadTextureAnsi(HostDevice* device, const char* path, bool* pending) {
    return LoadFromStore(device, path, ImageStore::PathForm::Ansi, pending);
}

IDirect3DTexture9* D3DTextureOf(Texture* texture) { return texture ? AsView(texture)->texture : nullptr; }

Size GetTextureSize(const Texture* texture) {
    if (!texture) return {};
    return reinterpret_cast<const TextureView*>(texture)->size;
}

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

void DrawImage(Sprite* sprite, Texture* texture, const Vec2* centre, uint32_t colour) {
    if (!sprite || !texture) return;
    D3DXVECTOR3 c(centre ? centre->x : 0.0f, centre ? centre->y : 0.0f, 0.0f);
    const TextureView* view = AsView(texture);
    AsSprite(sprite)->Draw(view->texture, view->atlas ? &view->source : nullptr, centre ? &c : nullptr, nullptr,
                           colour);
}

void DrawLabel(Font* font, Sprite* sprite, const char* text, const Rect& rect, uint32_t colour) {
    if (!font || !sprite) return;
    try {
        FontPair* pair = AsFont(font);
        const std::wstring wide = Widen(text);
        ID3DXFont* face = pair->fallback && !HasAllGlyphs(pair->main, wide) ? pair->fallback : pair->main;
        RECT r{rect.left, rect.top, rect.right, rect.bottom};
        face->DrawTextW(AsSprite(sprite), wide.c_str(), static_cast<INT>(wide.size()), &r, DT_NOCLIP, colour);
    } catch (const std::exception&) {  // out of memory: this label is not drawn
    }
}

void EndSprite(Sprite* sprite) {
    if (sprite) AsSprite(sprite)->End();
}

void OnLostDevice(Font* font) {
    if (!font) return;
    AsFont(font)->main->OnLostDevice();
    if (AsFont(font)->fallback) AsFont(font)->fallback->OnLostDevice();
}
void OnResetDevice(Font* font) {
    if (!font) return;
    AsFont(font)->main->OnResetDevice();
    if (AsFont(font)->fallback) AsFont(font)->fallback->OnResetDevice();
}
void OnLostDevice(Sprite* sprite) {
    if (sprite) AsSprite(sprite)->OnLostDevice();
}
void OnResetDevice(Sprite* sprite) {
    if (sprite) AsSprite(sprite)->OnResetDevice();
}
void ReleaseTexture(Texture* texture) {
    if (!texture) return;
    TextureView* view = AsView(texture);
    view->texture->Release();
    if (view->atlas && --view->atlas->views == 0) {
        view->atlas->texture->Release();
        atlases.remove_if([&](const AtlasTexture& a) { return &a == view->atlas; });
    }
    delete view;
}

}  // namespace Gfx
