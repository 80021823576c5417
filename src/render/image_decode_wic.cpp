// Image files decoded by the system's image decoder (WIC): it needs no
// Direct3D device, so it runs on our loader thread while the game draws.
#include <windows.h>
#include <wincodec.h>

#include <string>

#include "platform/utf16.h"
#include "render/image_store.h"

namespace {
template <typename T>
struct Ref {
    T* p = nullptr;
    ~Ref() {
        if (p) p->Release();
    }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
};

// The narrow form converts through the ANSI code page, as the narrow file
// functions do; ours is UTF-8.
std::wstring WidePath(const std::string& path, ImageStore::PathForm form) {
    if (form == ImageStore::PathForm::Utf8) {
        const std::u16string wide = Platform::Utf8ToUtf16(path.c_str());
        return std::wstring(wide.begin(), wide.end());
    }
    const int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), n);
    wide.resize(static_cast<size_t>(n - 1));
    return wide;
}

bool Decode(const std::wstring& path, ImageStore::Pixels& out) {
    Ref<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory))))
        return false;
    Ref<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                  WICDecodeMetadataCacheOnDemand, &decoder)))
        return false;
    Ref<IWICBitmapFrameDecode> frame;
    if (FAILED(decoder->GetFrame(0, &frame))) return false;
    Ref<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(&converter))) return false;
    // Straight (not premultiplied) alpha in B, G, R, A byte order: the
    // texture's A8R8G8B8 as it lies in memory.
    if (FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)))
        return false;
    UINT w = 0, h = 0;
    if (FAILED(converter->GetSize(&w, &h)) || w == 0 || h == 0 || w > 16384 || h > 16384) return false;
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    if (FAILED(converter->CopyPixels(nullptr, w * 4, w * h * 4, reinterpret_cast<BYTE*>(pixels.data()))))
        return false;
    out.width = w;
    out.height = h;
    out.levels.clear();
    out.levels.push_back(std::move(pixels));
    return true;
}
}  // namespace

namespace ImageStore {

bool DecodeImageFile(const std::string& path, PathForm form, Pixels& out) {
    const std::wstring wide = WidePath(path, form);
    if (wide.empty()) return false;
    // Balanced on every call: without a loader this runs on the game's thread,
    // whose apartment is the game's business.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const bool ok = Decode(wide, out);
    if (SUCCEEDED(com)) CoUninitialize();
    return ok;
}

}  // namespace ImageStore
