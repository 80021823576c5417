#pragma once
// What the Direct3D 9 drawing layer's texture handles stand for (Windows tests).
#include <d3d9.h>

#include "render/gfx.h"

namespace Gfx {
// The texture a handle draws from: its own, or the atlas it is a rectangle of.
IDirect3DTexture9* D3DTextureOf(Texture* texture);
}  // namespace Gfx
