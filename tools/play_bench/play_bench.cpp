// One Play frame of the overlay (16 notes on screen, lit lanes, judgement,
// combo, score, hit-error meter) drawn on a Direct3D 9 device, timed frame by
// frame: the playfield's images each a texture of its own ("own"), packed into
// the atlas ("atlas"), an empty sprite batch ("empty": Begin and End alone)
// and a batch of one small image ("single"). The time inside the device's draw
// calls is taken apart too. The modes alternate in blocks so that a change of load on the
// machine falls on both. Run from a folder holding PulsewickAssets.
//
//   play_bench [frames per block, default 500] [blocks per mode, default 4]
#include <d3d9.h>
#include <d3dx9.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "render/chart_doubles.h"
#include "render/gfx.h"
#include "render/image_store.h"
#include "render/playfield.h"
#include "support/device_call_counter.h"
#include "support/screen_state.h"

namespace {
constexpr UINT Width = 1280, Height = 720;

double Now() {
    static LARGE_INTEGER frequency{};
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double Ticks(int64_t ticks) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

// Time spent inside the sprite's Begin, Draw and End, through its method table
// (slots 8, 9 and 11 of ID3DXSprite).
struct SpriteTimes {
    double begin = 0, draw = 0, end = 0;
};
SpriteTimes spriteTimes;
void* spriteOriginal[12] = {};

HRESULT STDMETHODCALLTYPE TimedBegin(ID3DXSprite* self, DWORD flags) {
    const double t = Now();
    const HRESULT r = reinterpret_cast<HRESULT(STDMETHODCALLTYPE*)(ID3DXSprite*, DWORD)>(spriteOriginal[8])(self, flags);
    spriteTimes.begin += Now() - t;
    return r;
}
HRESULT STDMETHODCALLTYPE TimedDraw(ID3DXSprite* self, IDirect3DTexture9* texture, const RECT* rect,
                                    const D3DXVECTOR3* centre, const D3DXVECTOR3* position, D3DCOLOR colour) {
    const double t = Now();
    const HRESULT r = reinterpret_cast<HRESULT(STDMETHODCALLTYPE*)(ID3DXSprite*, IDirect3DTexture9*, const RECT*,
                                                                   const D3DXVECTOR3*, const D3DXVECTOR3*, D3DCOLOR)>(
        spriteOriginal[9])(self, texture, rect, centre, position, colour);
    spriteTimes.draw += Now() - t;
    return r;
}
HRESULT STDMETHODCALLTYPE TimedEnd(ID3DXSprite* self) {
    const double t = Now();
    const HRESULT r = reinterpret_cast<HRESULT(STDMETHODCALLTYPE*)(ID3DXSprite*)>(spriteOriginal[11])(self);
    spriteTimes.end += Now() - t;
    return r;
}

void TimeSpriteCalls(ID3DXSprite* sprite) {
    void** table = *reinterpret_cast<void***>(sprite);
    DWORD old = 0;
    VirtualProtect(table, 12 * sizeof(void*), PAGE_READWRITE, &old);
    for (int slot : {8, 9, 11}) spriteOriginal[slot] = table[slot];
    table[8] = reinterpret_cast<void*>(&TimedBegin);
    table[9] = reinterpret_cast<void*>(&TimedDraw);
    table[11] = reinterpret_cast<void*>(&TimedEnd);
    VirtualProtect(table, 12 * sizeof(void*), old, &old);
}

struct Samples {
    std::vector<double> frame, begin, draw, end, device;
    std::vector<int> draws;
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}
double Mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0 : s / static_cast<double>(v.size());
}

void SetUpBusyPlay() {
    ChartDouble::Reset();
    auto& v = ChartDouble::State();
    v.songBeat = 10.0;
    for (int n = 0; n < 16; ++n) v.notes.push_back({10.25 + 0.3 * n, LaneMask(1 << (n % 6))});
    v.held = 0b010010;
    v.lastJudgement = Good;
    v.combo = 1234;
    v.score = 9876543;
    for (int i = 0; i < 20; ++i) v.recentHits.push_back({0.004 * (i - 10), Judgement(Perfect + i % 4)});
}

enum class Mode { Own, Atlas, Empty, Single };
const char* Name(Mode m) {
    return m == Mode::Own ? "own" : m == Mode::Atlas ? "atlas" : m == Mode::Empty ? "empty" : "single";
}

// The playfield with its images as `mode` wants them, and its first frame drawn.
bool Prepare(IDirect3DDevice9* device, Mode mode) {
    ImageStore::Forget();
    ForgetPlayfieldObjects();  // the previous mode's objects are left alive: a timing program
    if (mode == Mode::Atlas) {
        std::vector<ImageStore::File> files;
        for (const std::string& f : PlayfieldImageFiles()) files.push_back({f, ImageStore::PathForm::Utf8, true});
        ImageStore::StartLoader(files);
        ImageStore::PackedImage packed;
        const double until = Now() + 20;
        while (ImageStore::FindPacked(files.front().path, files.front().form, packed) !=
                   ImageStore::Packing::InAtlas &&
               Now() < until)
            Sleep(1);
        if (!packed.atlas) return false;
        std::printf("atlas: %ux%u, %zu levels\n", packed.atlas->width, packed.atlas->height,
                    packed.atlas->levels.size());
    }
    device->BeginScene();
    DrawPlayfield(device, 0.0f);
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    return true;
}

// `single`: the one image the "single" mode draws (the meter's tick, 4 x 32).
void RunBlock(IDirect3DDevice9* device, Gfx::Sprite* emptySprite, Gfx::Texture* single, Mode mode, int frames,
              Samples& out) {
    for (int i = 0; i < frames; ++i) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        spriteTimes = {};
        DeviceCallCounter counter(device);
        const double t = Now();
        if (mode == Mode::Empty || mode == Mode::Single) {
            Gfx::BeginSprite(emptySprite);
            if (mode == Mode::Single) Gfx::DrawImage(emptySprite, single, nullptr, Gfx::White);
            Gfx::EndSprite(emptySprite);
        } else {
            DrawPlayfield(device, 0.0f);
        }
        out.frame.push_back(Now() - t);
        out.draws.push_back(DeviceCallCounter::draws);
        out.begin.push_back(spriteTimes.begin);
        out.draw.push_back(spriteTimes.draw);
        out.end.push_back(spriteTimes.end);
        out.device.push_back(Ticks(DeviceCallCounter::drawTicks));
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
}
}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 500;
    const int blocks = argc > 2 ? std::atoi(argv[2]) : 4;
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PulsewickPlayBench";
    RegisterClassW(&wc);
    HWND window = CreateWindowW(wc.lpszClassName, L"play bench", WS_OVERLAPPEDWINDOW, 0, 0, Width, Height, nullptr,
                                nullptr, wc.hInstance, nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS params{};
    params.Windowed = TRUE;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    params.BackBufferWidth = Width;
    params.BackBufferHeight = Height;
    params.hDeviceWindow = window;
    params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9* device = nullptr;
    if (!d3d || FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                         D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device))) {
        std::printf("no Direct3D 9 device\n");
        return 1;
    }
    SetUpBusyPlay();
    Gfx::Sprite* emptySprite = Gfx::MakeSprite(device);
    // Every sprite shares the class's method table: timing one times them all.
    TimeSpriteCalls(reinterpret_cast<ID3DXSprite*>(emptySprite));

    ImageStore::Forget();
    Gfx::Texture* single = Gfx::LoadTexture(device, "PulsewickAssets/PWTick.png");
    const Mode modes[] = {Mode::Own, Mode::Atlas, Mode::Empty, Mode::Single};
    Samples samples[4];
    for (int b = 0; b < blocks; ++b)
        for (int m = 0; m < 4; ++m) {
            if (!Prepare(device, modes[m])) {
                std::printf("the atlas was not built\n");
                return 1;
            }
            RunBlock(device, emptySprite, single, modes[m], frames, samples[m]);
        }
    std::printf("%ux%u, %d frames per mode in %d blocks; ms per frame (our thread's wall clock)\n", Width, Height,
                frames * blocks, blocks);
    std::printf("%-6s %8s %8s %8s %8s | %8s %8s %8s %8s (medians) | draws\n", "mode", "p50", "p99", "mean", "worst",
                "Begin", "Draw*n", "End", "in draws");
    for (int m = 0; m < 4; ++m) {
        const Samples& s = samples[m];
        std::vector<int> d = s.draws;
        std::sort(d.begin(), d.end());
        std::printf("%-6s %8.4f %8.4f %8.4f %8.4f | %8.4f %8.4f %8.4f %8.4f | %d..%d\n", Name(modes[m]),
                    1e3 * Percentile(s.frame, 0.5), 1e3 * Percentile(s.frame, 0.99), 1e3 * Mean(s.frame),
                    1e3 * Percentile(s.frame, 1.0), 1e3 * Percentile(s.begin, 0.5), 1e3 * Percentile(s.draw, 0.5),
                    1e3 * Percentile(s.end, 0.5), 1e3 * Percentile(s.device, 0.5), d.front(), d.back());
    }
    // A frame after a device reset: the playfield's released images made again.
    for (Mode mode : {Mode::Own, Mode::Atlas}) {
        Prepare(device, mode);
        ReleasePlayfieldDeviceObjects();
        device->Reset(&params);
        RestorePlayfieldDeviceObjects();
        device->BeginScene();
        DeviceCallCounter counter(device);
        spriteTimes = {};
        const double t = Now();
        DrawPlayfield(device, 0.0f);
        const double took = Now() - t;
        std::printf("frame after a reset, %s: %.3f ms (sprite End %.3f, in draws %.3f), %d textures made\n",
                    Name(mode), 1e3 * took, 1e3 * spriteTimes.end, 1e3 * Ticks(DeviceCallCounter::drawTicks),
                    DeviceCallCounter::textures);
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    // The first frame with the images ready: every texture (or the atlas) made.
    for (Mode mode : {Mode::Own, Mode::Atlas}) {
        ImageStore::Forget();
        ForgetPlayfieldObjects();
        std::vector<ImageStore::File> files;
        for (const std::string& f : PlayfieldImageFiles())
            files.push_back({f, ImageStore::PathForm::Utf8, mode == Mode::Atlas});
        ImageStore::StartLoader(files);
        ImageStore::PackedImage packed;
        const ImageStore::Pixels* last = nullptr;
        const double until = Now() + 20;
        while (Now() < until &&
               (mode == Mode::Atlas
                    ? ImageStore::FindPacked(files.front().path, files.front().form, packed) !=
                          ImageStore::Packing::InAtlas
                    : ImageStore::Find(files.back().path, files.back().form, last) != ImageStore::Status::Ready))
            Sleep(1);
        Sleep(200);  // the loader is idle
        device->BeginScene();
        DeviceCallCounter counter(device);
        spriteTimes = {};
        const double t = Now();
        DrawPlayfield(device, 0.0f);
        const double took = Now() - t;
        std::printf("first frame with the images decoded, %s: %.3f ms (sprite End %.3f, in draws %.3f), %d textures "
                    "made\n",
                    Name(mode), 1e3 * took, 1e3 * spriteTimes.end, 1e3 * Ticks(DeviceCallCounter::drawTicks),
                    DeviceCallCounter::textures);
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 0);  // the loader thread is left running
}
