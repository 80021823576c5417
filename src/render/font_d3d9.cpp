// Fonts on the host's device: glyphs shaped by GDI onto a glyph sheet of our
// own (render/glyph_sheet.h), one texture per font, drawn through the
// screen's sprite. A page of labels is then one draw from one texture, and the
// font keeps only the glyphs drawn.
#include <d3dx9.h>

#include <algorithm>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "platform/utf16.h"
#include "render/d3d9_texture.h"
#include "render/gfx.h"
#include "render/glyph_sheet.h"

namespace {
// Arial, and a face for the characters Arial lacks when one is set, selected
// into a DC of their own; glyphs come out as 65 levels of coverage.
class GdiFaces final : public Glyphs::Source {
public:
    GdiFaces() = default;
    GdiFaces(const GdiFaces&) = delete;
    GdiFaces& operator=(const GdiFaces&) = delete;
    ~GdiFaces() override {
        if (dc_) {
            if (old_) SelectObject(dc_, old_);
            DeleteDC(dc_);
        }
        if (main_) DeleteObject(main_);
        if (fallback_) DeleteObject(fallback_);
    }

    bool Open(int height, const std::wstring& fallbackFace) {
        main_ = Face(height, L"Arial");
        dc_ = CreateCompatibleDC(nullptr);
        if (!main_ || !dc_) return false;
        old_ = SelectObject(dc_, main_);
        TEXTMETRICW metrics{};
        if (!GetTextMetricsW(dc_, &metrics)) return false;
        lineHeight_ = metrics.tmHeight;
        ascent_ = metrics.tmAscent;
        // Without its fallback the font still draws: what Arial lacks goes through
        // the system's font linking (ShapeWritten).
        if (!fallbackFace.empty()) fallback_ = Face(height, fallbackFace.c_str());
        return true;
    }

    int32_t LineHeight() const override { return lineHeight_; }

    bool Shape(char32_t c, Glyphs::Shape& shape, std::vector<uint8_t>* coverage) override {
        WORD index = 0xFFFF;
        const WCHAR wide = static_cast<WCHAR>(c);
        if (c <= 0xFFFF) GetGlyphIndicesW(dc_, &wide, 1, &index, GGI_MARK_NONEXISTING_GLYPHS);
        if (index != 0xFFFF) return ShapeIndex(index, shape, coverage);
        if (fallback_ && c <= 0xFFFF) {
            SelectObject(dc_, fallback_);
            GetGlyphIndicesW(dc_, &wide, 1, &index, GGI_MARK_NONEXISTING_GLYPHS);
            const bool shaped = index != 0xFFFF && ShapeIndex(index, shape, coverage);
            SelectObject(dc_, main_);
            if (index != 0xFFFF) return shaped;
        }
        return ShapeWritten(c, shape, coverage);
    }

private:
    static HFONT Face(int height, const wchar_t* face) {
        return CreateFontW(height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
    }

    // Measured only (a line's width), the glyph is not drawn: a face draws
    // its bitmap even to say how big it is.
    bool ShapeIndex(WORD index, Glyphs::Shape& shape, std::vector<uint8_t>* coverage) {
        static const MAT2 upright{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
        const UINT Format = (coverage ? GGO_GRAY8_BITMAP : GGO_METRICS) | GGO_GLYPH_INDEX;
        GLYPHMETRICS gm{};
        const DWORD bytes = GetGlyphOutlineW(dc_, index, Format, &gm, 0, nullptr, &upright);
        if (bytes == GDI_ERROR) return false;
        shape = {};
        shape.advance = gm.gmCellIncX;
        if (coverage ? bytes == 0 : gm.gmBlackBoxX <= 1 && gm.gmBlackBoxY <= 1) return true;  // a blank
        shape.left = gm.gmptGlyphOrigin.x;
        shape.top = ascent_ - gm.gmptGlyphOrigin.y;
        shape.width = gm.gmBlackBoxX;
        shape.height = gm.gmBlackBoxY;
        if (!coverage) return true;
        const size_t pitch = (size_t(shape.width) + 3) & ~size_t(3);  // rows are whole DWORDs
        if (size_t(bytes) < pitch * shape.height) return false;
        std::vector<uint8_t> raw(bytes);
        if (GetGlyphOutlineW(dc_, index, Format, &gm, bytes, raw.data(), &upright) == GDI_ERROR) return false;
        coverage->resize(size_t(shape.width) * shape.height);
        for (size_t y = 0; y < shape.height; ++y)
            for (size_t x = 0; x < shape.width; ++x) {
                const unsigned level = raw[y * pitch + x];  // 0 to 64
                (*coverage)[y * shape.width + x] = static_cast<uint8_t>(level >= 64 ? 255 : level * 4);
            }
        return true;
    }

    // A character neither face has, as GDI writes it in Arial: where the
    // system links other fonts to Arial (East Asian Windows does), they draw
    // it; elsewhere it is the sign for a missing character. Characters past
    // the first plane come here too.
    bool ShapeWritten(char32_t c, Glyphs::Shape& shape, std::vector<uint8_t>* coverage) {
        WCHAR text[2];
        int length = 1;
        if (c > 0xFFFF && c <= 0x10FFFF) {
            text[0] = static_cast<WCHAR>(0xD800 + ((c - 0x10000) >> 10));
            text[1] = static_cast<WCHAR>(0xDC00 + ((c - 0x10000) & 0x3FF));
            length = 2;
        } else {
            text[0] = c > 0xFFFF ? WCHAR(0xFFFD) : static_cast<WCHAR>(c);
        }
        SIZE extent{};
        if (!GetTextExtentPoint32W(dc_, text, length, &extent)) return false;
        shape = {};
        shape.advance = extent.cx;
        // Written into a box with room for overhangs on either side, white on black.
        const int pad = lineHeight_ / 2, w = extent.cx + 2 * pad, h = lineHeight_;
        if (w <= 0 || h <= 0) return true;
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HBITMAP box = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!box || !bits) {
            if (box) DeleteObject(box);
            return false;
        }
        HGDIOBJ was = SelectObject(dc_, box);
        SetTextColor(dc_, RGB(255, 255, 255));
        SetBkMode(dc_, TRANSPARENT);
        ExtTextOutW(dc_, pad, 0, 0, nullptr, text, static_cast<UINT>(length), nullptr);
        GdiFlush();
        // The written pixels' bounds are the glyph's box.
        const auto* pixels = static_cast<const uint32_t*>(bits);
        auto level = [&](int x, int y) {
            const uint32_t p = pixels[size_t(y) * size_t(w) + size_t(x)];
            return static_cast<uint8_t>(std::max({p & 0xFFu, (p >> 8) & 0xFFu, (p >> 16) & 0xFFu}));
        };
        int left = w, top = h, right = 0, bottom = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (level(x, y)) {
                    left = std::min(left, x);
                    right = std::max(right, x + 1);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y + 1);
                }
        if (left < right) {
            shape.left = left - pad;
            shape.top = top;
            shape.width = static_cast<uint32_t>(right - left);
            shape.height = static_cast<uint32_t>(bottom - top);
            if (coverage) {
                coverage->resize(size_t(shape.width) * shape.height);
                for (int y = top; y < bottom; ++y)
                    for (int x = left; x < right; ++x)
                        (*coverage)[size_t(y - top) * shape.width + size_t(x - left)] = level(x, y);
            }
        }
        SelectObject(dc_, was);
        DeleteObject(box);
        return true;
    }

    HDC dc_ = nullptr;
    HFONT main_ = nullptr, fallback_ = nullptr;
    HGDIOBJ old_ = nullptr;
    int32_t lineHeight_ = 0, ascent_ = 0;
};

ID3DXSprite* AsSprite(Gfx::Sprite* sprite) { return reinterpret_cast<ID3DXSprite*>(sprite); }

std::u32string Characters(const char* text) { return Glyphs::FromUtf16(Platform::Utf8ToUtf16(text)); }
}  // namespace

namespace Gfx {
struct Font {
    GdiFaces faces;
    Glyphs::Sheet sheet{faces};
    IDirect3DTexture9* texture = nullptr;  // lives through resets
};
}  // namespace Gfx

namespace {
void DropTexture(Gfx::Font& font) {
    if (!font.texture) return;
    D3D9Texture::ReleaseCounted(font.texture);
    font.texture = nullptr;
}

// The sheet's rows [first, last) into a locked level: white, the coverage as alpha.
void Write(const Glyphs::Sheet& sheet, uint32_t first, uint32_t last, const D3DLOCKED_RECT& locked) {
    const uint8_t* from = sheet.Coverage().data() + size_t(first) * Glyphs::Sheet::Width;
    for (uint32_t y = 0; y < last - first; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(static_cast<BYTE*>(locked.pBits) + size_t(y) * size_t(locked.Pitch));
        for (uint32_t x = 0; x < Glyphs::Sheet::Width; ++x) out[x] = uint32_t(*from++) << 24 | 0x00FFFFFFu;
    }
}

bool WriteRows(Gfx::Font& font, uint32_t first, uint32_t last) {
    if (first >= last) return true;
    const RECT rows{0, static_cast<LONG>(first), static_cast<LONG>(Glyphs::Sheet::Width), static_cast<LONG>(last)};
    D3DLOCKED_RECT locked;
    if (FAILED(font.texture->LockRect(0, &locked, &rows, 0))) return false;
    Write(font.sheet, first, last, locked);
    font.texture->UnlockRect(0);
    return true;
}

// Puts what changed on the sheet onto the texture. New glyphs go into the
// managed texture's rows in place; otherwise (the sheet grew or started over,
// the texture lives in the device's pool, or the last write failed) a new
// texture is made, once what is queued has been drawn from the old.
void PutOnTexture(Gfx::Font& font, ID3DXSprite* sprite, Glyphs::Sheet::Change change) {
    uint32_t first = 0, last = 0;
    font.sheet.TakeDirtyRows(first, last);
    if (font.texture && change == Glyphs::Sheet::Change::Added && D3D9Texture::ManagedBytes(font.texture) > 0) {
        if (!WriteRows(font, first, last)) DropTexture(font);  // made whole next time
        return;
    }
    if (font.texture) {
        sprite->Flush();
        DropTexture(font);
    }
    const uint32_t height = font.sheet.Height();
    IDirect3DDevice9* device = nullptr;
    if (height == 0 || FAILED(sprite->GetDevice(&device)) || !device) return;  // nothing on the sheet yet
    font.texture = D3D9Texture::Counted(D3D9Texture::MakeTexture(
        device, Glyphs::Sheet::Width, height, 1, D3DFMT_A8R8G8B8, Gfx::Lifetime::ThroughResets,
        [&](IDirect3DTexture9* texture) {
            D3DLOCKED_RECT locked;
            if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) return false;
            Write(font.sheet, 0, height, locked);
            texture->UnlockRect(0);
            return true;
        }));
    device->Release();
}
}  // namespace

namespace Gfx {

Font* MakeFont(HostDevice* device, int height, const char* fallbackFace) {
    if (!device) return nullptr;
    try {
        auto* font = new Font;
        std::wstring fallback;
        if (fallbackFace && *fallbackFace) {
            const std::u16string wide = Platform::Utf8ToUtf16(fallbackFace);
            fallback.assign(wide.begin(), wide.end());
        }
        if (!font->faces.Open(height, fallback)) {
            delete font;
            return nullptr;
        }
        return font;
    } catch (const std::exception&) {
        return nullptr;
    }
}

void DrawLabel(Font* font, Sprite* sprite, const char* text, const Rect& rect, uint32_t colour) {
    if (!font || !sprite) return;
    try {
        const std::u32string chars = Characters(text);
        const Glyphs::Sheet::Change change = font->sheet.Prepare(chars);
        if (change != Glyphs::Sheet::Change::None || !font->texture) PutOnTexture(*font, AsSprite(sprite), change);
        if (!font->texture) return;
        font->sheet.Lay(chars, rect.left, rect.top, [&](const Glyphs::Quad& q) {
            const RECT from{static_cast<LONG>(q.sheetX), static_cast<LONG>(q.sheetY),
                            static_cast<LONG>(q.sheetX + q.width), static_cast<LONG>(q.sheetY + q.height)};
            const D3DXVECTOR3 at(static_cast<float>(q.x), static_cast<float>(q.y), 0.0f);
            AsSprite(sprite)->Draw(font->texture, &from, nullptr, &at, colour);
        });
    } catch (const std::exception&) {  // out of memory: this label is not drawn
    }
}

int32_t TextWidth(Font* font, const char* text) {
    if (!font || !*text) return 0;
    try {
        return font->sheet.TextWidth(Characters(text));
    } catch (const std::exception&) {
        return 0;
    }
}

// The sheet's texture lives through resets and its faces are GDI's: a reset takes nothing of a font.
void OnLostDevice(Font*) {}
void OnResetDevice(Font*) {}

void ReleaseFont(Font* font) {
    if (!font) return;
    DropTexture(*font);
    delete font;
}

}  // namespace Gfx
