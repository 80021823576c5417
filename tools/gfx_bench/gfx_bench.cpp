// Timing program (not a test): what the menu's font, its 1920x1080 background
// and a device reset cost the thread that draws, on a real device in a window.
//   gfx_bench [rounds]
// Each round makes everything anew, so every figure is a first time. Printed
// per step: the median and the worst over the rounds, wall clock, ms.
#include <d3dx9.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "render/gfx.h"

namespace {
using Clock = std::chrono::steady_clock;
std::map<std::string, std::vector<double>> samples;
std::vector<std::string> order;

double Since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void Note(const std::string& step, double ms) {
    if (!samples.count(step)) order.push_back(step);
    samples[step].push_back(ms);
}

template <typename F>
void Time(const std::string& step, F&& work) {
    const auto t0 = Clock::now();
    work();
    Note(step, Since(t0));
}

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

constexpr int W = 1280, H = 720;
D3DPRESENT_PARAMETERS Params(HWND hwnd) {
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = W;
    pp.BackBufferHeight = H;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = hwnd;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return pp;
}

// The menu's text of one list page.
std::vector<std::string> MenuText() {
    std::vector<std::string> lines = {"Select Beatmap", "Beatlark v1.0.2", "Select Beatmap", "Calibrate", "Exit"};
    for (int r = 0; r < 5; ++r) {
        lines.push_back("Artist " + std::to_string(r) + " - Song title number " + std::to_string(r));
        lines.push_back("Difficulty: Hard");
        lines.push_back("Best: 912345");
        lines.push_back("Acc: 97.25% | Plays: 12");
    }
    return lines;
}

IDirect3DDevice9* device = nullptr;
D3DPRESENT_PARAMETERS params;
bool watchMiddle = false;  // Frame reads the back buffer's middle before Present
bool middleShown = false;
bool Shown();

// One host frame with `draw` inside the overlay's sprite. The sprite's part is
// what the overlay adds to the game's EndScene; Present is timed on its own.
void Frame(const std::string& step, Gfx::Sprite* sprite, const std::function<void()>& draw) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
    device->BeginScene();
    const auto t0 = Clock::now();
    Gfx::BeginSprite(sprite);
    draw();
    Gfx::EndSprite(sprite);
    Note(step, Since(t0));
    device->EndScene();
    if (watchMiddle) middleShown = Shown();
    Time(step + ": Present", [] { device->Present(nullptr, nullptr, nullptr, nullptr); });
}

// Whether the back buffer shows an image at its middle (not the clear colour).
bool Shown() {
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* copy = nullptr;
    bool shown = false;
    if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) &&
        SUCCEEDED(device->CreateOffscreenPlainSurface(W, H, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
        SUCCEEDED(device->GetRenderTargetData(back, copy))) {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<BYTE*>(locked.pBits) + (H / 2) * locked.Pitch);
            shown = (row[W / 2] & 0xFFFFFF) != 0x203040;
            copy->UnlockRect();
        }
    }
    if (copy) copy->Release();
    if (back) back->Release();
    return shown;
}

std::vector<uint32_t> Pixels(UINT w, UINT h) {
    std::vector<uint32_t> p(size_t(w) * h);
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) p[size_t(y) * w + x] = 0xFF000000u | (x * 255 / w) << 16 | (y * 255 / h) << 8 | 0x40;
    return p;
}

// A texture of w x h with `levels` levels, filled level by level as the overlay
// fills its images, each step timed.
IDirect3DTexture9* MakeTexture(const std::string& tag, D3DPOOL pool, DWORD usage, UINT w, UINT h, UINT levels,
                               const std::vector<uint32_t>& pixels) {
    IDirect3DTexture9* texture = nullptr;
    Time(tag + ": create", [&] { device->CreateTexture(w, h, levels, usage, D3DFMT_A8R8G8B8, pool, &texture, nullptr); });
    if (!texture) return nullptr;
    UINT lw = w, lh = h;
    const auto t0 = Clock::now();
    for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
        D3DLOCKED_RECT locked;
        const auto l0 = Clock::now();
        if (FAILED(texture->LockRect(level, &locked, nullptr, 0))) break;
        if (level == 0) Note(tag + ": first lock", Since(l0));
        const auto c0 = Clock::now();
        for (UINT y = 0; y < lh; ++y)
            memcpy(static_cast<BYTE*>(locked.pBits) + size_t(y) * locked.Pitch, pixels.data() + size_t(y) * lw,
                   size_t(lw) * 4);  // a level's texels stand in for its own
        if (level == 0) Note(tag + ": level 0 copy", Since(c0));
        texture->UnlockRect(level);
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
    Note(tag + ": all levels", Since(t0));
    return texture;
}

// What a game draws first after a reset: an untextured, unlit triangle.
void HostDraw() {
    struct V {
        float x, y, z, rhw;
        DWORD colour;
    };
    const V tri[3] = {{10, 10, 0.5f, 1, 0xFF808080}, {200, 10, 0.5f, 1, 0xFF808080}, {10, 200, 0.5f, 1, 0xFF808080}};
    device->BeginScene();
    device->SetTexture(0, nullptr);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V));
    device->EndScene();
}

void FitTo1920(Gfx::Sprite* sprite) {
    Gfx::Transform2D scale;
    scale.scaling = {float(W) / 1920.0f, float(H) / 1080.0f};
    Gfx::SetTransform(sprite, scale);
}

// A texture of our own through the overlay's sprite (an ID3DXSprite).
void DrawWhole(Gfx::Sprite* sprite, IDirect3DTexture9* t) {
    FitTo1920(sprite);
    reinterpret_cast<ID3DXSprite*>(sprite)->Draw(t, nullptr, nullptr, nullptr, Gfx::White);
}
}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 8;
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"GfxBench";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowW(wc.lpszClassName, L"gfx bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, W + 16, H + 39,
                              nullptr, nullptr, wc.hInstance, nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    params = Params(hwnd);
    if (!d3d || FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                         &params, &device))) {
        std::printf("no device\n");
        return 1;
    }
    const std::vector<std::string> text = MenuText();
    const std::vector<uint32_t> background = Pixels(1920, 1080);
    Gfx::Sprite* sprite = Gfx::MakeSprite(device);
    for (int i = 0; i < 5; ++i) Frame("warm-up frame", sprite, [] {});

    const auto drawText = [&](Gfx::Font* font) {
        int y = 80;
        for (const std::string& line : text) {
            Gfx::DrawLabel(font, sprite, line.c_str(), {100, y, 900, y + 25}, Gfx::White);
            y += 25;
        }
    };
    // The tiled path reads its pixels from a file, decoded once here.
    const std::string imageFile = (std::filesystem::temp_directory_path() / "pw-gfx-bench.png").string();
    {
        IDirect3DTexture9* t = MakeTexture("file", D3DPOOL_MANAGED, 0, 1920, 1080, 1, background);
        D3DXSaveTextureToFileA(imageFile.c_str(), D3DXIFF_PNG, t, nullptr);
        t->Release();
        Gfx::Texture* decoded = Gfx::LoadTexture(device, imageFile.c_str());
        Gfx::ReleaseTexture(decoded);
    }
    IDirect3DTexture9* small = nullptr;
    device->CreateTexture(128, 128, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &small, nullptr);
    for (int round = 0; round < rounds; ++round) {
        // Fonts: made, first and later frames, then a device reset.
        Gfx::Font* font = nullptr;
        Time("font: make (Arial 22 bold)", [&] { font = Gfx::MakeFont(device, 22 + round % 2, ""); });
        Frame("font: first frame of menu text", sprite, [&] { drawText(font); });
        Frame("font: second frame", sprite, [&] { drawText(font); });
        Frame("font: third frame", sprite, [&] { drawText(font); });
        Time("reset: lost + Reset + restored", [&] {
            Gfx::OnLostDevice(font);
            Gfx::OnLostDevice(sprite);
            device->Reset(&params);
            Gfx::OnResetDevice(font);
            Gfx::OnResetDevice(sprite);
        });
        Frame("empty frame after the reset", sprite, [] {});
        if (round % 2 == 0) Time("even rounds: host's own first draw after the reset", [&] { HostDraw(); });
        if (round % 2 == 1) Frame("odd rounds: image frame after the reset", sprite, [&] { DrawWhole(sprite, small); });
        Frame(round % 2 ? "odd rounds: text frame after the image frame" : "even rounds: text frame after the host's draw",
              sprite, [&] { drawText(font); });
        Frame("font: second frame after the reset", sprite, [&] { drawText(font); });
        Time("font: lost + restored, no reset", [&] {
            Gfx::OnLostDevice(font);
            Gfx::OnResetDevice(font);
        });
        Frame("font: first frame after lost + restored", sprite, [&] { drawText(font); });

        // The 1920x1080 background made whole in three ways, and tiles of it.
        struct Way {
            const char* tag;
            D3DPOOL pool;
            DWORD usage;
            UINT width, height, levels;
        };
        for (const Way& way : {Way{"tile 528 managed, 4 levels", D3DPOOL_MANAGED, 0, 528, 528, 4},
                               Way{"tile 272 managed, 4 levels", D3DPOOL_MANAGED, 0, 272, 272, 4},
                               Way{"bg managed, all levels", D3DPOOL_MANAGED, 0, 1920, 1080, 0},
                               Way{"bg managed, 1 level", D3DPOOL_MANAGED, 0, 1920, 1080, 1},
                               Way{"bg default dynamic, 1 level", D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC, 1920, 1080, 1}}) {
            const std::string tag = way.tag;
            const auto t0 = Clock::now();
            IDirect3DTexture9* t = MakeTexture(tag, way.pool, way.usage, way.width, way.height, way.levels, background);
            Note(tag + ": made", Since(t0));
            if (t && round % 2 == 1) Time(tag + ": PreLoad (odd rounds)", [&] { t->PreLoad(); });
            Frame(tag + (round % 2 ? ": first frame after PreLoad" : ": first frame"), sprite,
                  [&] { DrawWhole(sprite, t); });
            Frame(tag + ": second frame", sprite, [&] { DrawWhole(sprite, t); });
            if (t) t->Release();
        }
        {
            // Staged: filled in system memory, then copied to a device texture.
            const std::string tag = "bg staged, all levels";
            const auto t0 = Clock::now();
            IDirect3DTexture9* staging = MakeTexture(tag + " (system memory)", D3DPOOL_SYSTEMMEM, 0, 1920, 1080, 0, background);
            IDirect3DTexture9* t = nullptr;
            Time(tag + ": device texture made", [&] {
                device->CreateTexture(1920, 1080, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr);
            });
            Time(tag + ": UpdateTexture", [&] { if (t && staging) device->UpdateTexture(staging, t); });
            Note(tag + ": made", Since(t0));
            Frame(tag + ": first frame", sprite, [&] { DrawWhole(sprite, t); });
            Frame(tag + ": second frame", sprite, [&] { DrawWhole(sprite, t); });
            if (t) t->Release();
            t = nullptr;
            Time(tag + ": again from the kept staging: made + UpdateTexture", [&] {
                device->CreateTexture(1920, 1080, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr);
                if (t && staging) device->UpdateTexture(staging, t);
            });
            Frame(tag + ": again: first frame", sprite, [&] { DrawWhole(sprite, t); });
            if (t) t->Release();
            if (staging) staging->Release();
        }
        {
            // Through the drawing layer, as the menu makes its background:
            // tiles made a few per frame, the image shown once all are.
            Gfx::Texture* t = Gfx::LoadTexture(device, imageFile.c_str());
            int frames = 0;
            watchMiddle = true;
            for (; frames < 100; ++frames) {
                Frame("bg tiled: frame while making", sprite, [&] {
                    FitTo1920(sprite);
                    Gfx::DrawImage(sprite, t, nullptr, Gfx::White);
                });
                if (middleShown) break;
            }
            watchMiddle = false;
            Note("bg tiled: frames until shown", frames + 1);
            Frame("bg tiled: frame once shown", sprite, [&] {
                FitTo1920(sprite);
                Gfx::DrawImage(sprite, t, nullptr, Gfx::White);
            });
            Gfx::ReleaseTexture(t);
        }
        // Each round's font is left alive, as a game's would be: a released
        // one could hand its glyphs to the next.
    }

    std::printf("%-52s %10s %10s  (%d rounds; wall ms)\n", "step", "median", "worst", rounds);
    for (const std::string& step : order) {
        std::vector<double>& v = samples[step];
        std::sort(v.begin(), v.end());
        std::printf("%-52s %10.3f %10.3f\n", step.c_str(), v[v.size() / 2], v.back());
    }
    return 0;
}
