#pragma once
// Making the drawing layer's textures on the host's device (Windows only):
// where each lives, how it is written, and what it costs the game's memory.
#include <d3d9.h>

#include <cstdint>

#include "platform/memory_count.h"
#include "render/gfx.h"

namespace Gfx {
// A texture in the device's own pool whose texels still wait in its
// system-memory twin. Writing the twin and copying it over cost the frame
// that made a judgement image 4 to 5 ms, the combo's glyph sheet 7 ms, about
// a third of it the writing: so a big one's copy waits for the image's first
// draw, which the screens that make images ahead leave to a later frame.
// There it goes over a level at a time (the combo's 680 KB sheet took 2.7 ms
// under Wine, its top level is three quarters of that): the first copy of a
// frame, and more where what is left of the frame's slice has room for them.
// A level is not split further: under Wine, a texture written a band of rows
// at a time costs every later draw of it about 9 ms.
struct Upload {
    static constexpr int64_t LaterAbove = 128 * 1024;  // bytes of texels; smaller ones go over at once
    IDirect3DTexture9* twin = nullptr;                 // none: it is there
    unsigned level = 0;                                // the next level to go over
};
}  // namespace Gfx

namespace D3D9Texture {

// A Direct3D 9Ex device has no managed pool, and keeps its own pool's
// resources through a reset.
inline bool IsEx(IDirect3DDevice9* device) {
    IDirect3DDevice9Ex* ex = nullptr;
    if (FAILED(device->QueryInterface(__uuidof(IDirect3DDevice9Ex), reinterpret_cast<void**>(&ex))) || !ex)
        return false;
    ex->Release();
    return true;
}

// Where a texture that must live through resets goes on this device.
inline D3DPOOL TexturePool(IDirect3DDevice9* device) { return IsEx(device) ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED; }

// All its levels' texels.
inline int64_t TexelBytes(IDirect3DTexture9* texture) {
    int64_t bytes = 0;
    for (DWORD level = 0; level < texture->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc{};
        if (SUCCEEDED(texture->GetLevelDesc(level, &desc))) bytes += int64_t(desc.Width) * desc.Height * 4;
    }
    return bytes;
}

// What a managed texture keeps in system memory: all its levels. One in the
// device's own pool keeps none.
inline int64_t ManagedBytes(IDirect3DTexture9* texture) {
    int64_t bytes = 0;
    for (DWORD level = 0; level < texture->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc{};
        if (SUCCEEDED(texture->GetLevelDesc(level, &desc)) && desc.Pool == D3DPOOL_MANAGED)
            bytes += int64_t(desc.Width) * desc.Height * 4;
    }
    return bytes;
}

// A texture whose levels `fill` writes. One released before every reset lives
// in the device's own pool, with no copy in the game's address space: it is
// written through a system-memory twin that goes once copied over. Where the
// device's pool has no room, or cannot take it, a managed one stands in: it
// lives through a reset anyway. On a 9Ex device every texture goes the
// twin's way, into the device's pool, which keeps it through a reset. Given
// `later`, a big twin of one released before every reset is not copied over
// now but handed to `later`, to go over at the texture's first draw.
template <typename Fill>
IDirect3DTexture9* MakeTexture(IDirect3DDevice9* device, UINT w, UINT h, UINT levels, D3DFORMAT format,
                               Gfx::Lifetime life, Fill fill, Gfx::Upload* later = nullptr) {
    auto written = [&](D3DPOOL pool) -> IDirect3DTexture9* {
        IDirect3DTexture9* texture = nullptr;
        if (FAILED(device->CreateTexture(w, h, levels, 0, format, pool, &texture, nullptr))) return nullptr;
        if (fill(texture)) return texture;
        texture->Release();
        return nullptr;
    };
    const bool ex = IsEx(device);
    if (life == Gfx::Lifetime::UntilReset || ex) {
        if (IDirect3DTexture9* twin = written(D3DPOOL_SYSTEMMEM)) {
            IDirect3DTexture9* onDevice = nullptr;
            if (SUCCEEDED(device->CreateTexture(w, h, twin->GetLevelCount(), 0, format, D3DPOOL_DEFAULT, &onDevice,
                                                nullptr))) {
                if (later && life == Gfx::Lifetime::UntilReset && TexelBytes(twin) > Gfx::Upload::LaterAbove) {
                    later->twin = twin;
                    return onDevice;
                }
                const bool copied = SUCCEEDED(device->UpdateTexture(twin, onDevice));
                twin->Release();
                if (copied) return onDevice;
                onDevice->Release();
            } else {
                twin->Release();
            }
        }
    }
    return ex ? nullptr : written(D3DPOOL_MANAGED);
}

inline IDirect3DTexture9* Counted(IDirect3DTexture9* texture) {
    if (texture) MemoryCount::Add(MemoryCount::Kind::TextureCopies, ManagedBytes(texture));
    return texture;
}
inline void ReleaseCounted(IDirect3DTexture9* texture) {
    MemoryCount::Add(MemoryCount::Kind::TextureCopies, -ManagedBytes(texture));
    texture->Release();
}

}  // namespace D3D9Texture
