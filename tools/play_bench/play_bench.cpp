// Timing program (not a test): one Play frame of the overlay (16 notes on
// screen, lit lanes, judgement, combo, score, hit-error meter) drawn on a
// Direct3D 9 device frame by frame, beside an empty sprite batch ("empty":
// Begin and End alone) and a batch of one small image ("single"). The time
// inside the device's draw calls and their number are taken apart. The modes
// alternate in blocks so that a change of load on the machine falls on all.
// Then: the frame after a device reset, and the first frame with every image
// decoded (its textures made in that frame). Run from a folder holding
// PulsewickAssets.
//
//   play_bench [frames per block, default 500] [blocks per mode, default 4]
#include <d3d9.h>
#include <d3dx9.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/gfx.h"
#include "render/image_store.h"
#include "screens/play/playfield.h"
#include "support/chart_doubles.h"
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

struct Samples {
    std::vector<double> frame, device;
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

// A busy moment of a chart: notes in every lane, two lanes held, a judgement,
// a four-digit combo, a seven-digit score and a full meter.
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

// Waits (up to 20 s) until the loader has every playfield image decoded.
void WaitForImages() {
    const std::vector<ImageStore::File> files = PlayfieldImageFiles();
    const double until = Now() + 20;
    for (const ImageStore::File& f : files) {
        const ImageStore::Pixels* pixels = nullptr;
        while (ImageStore::Find(f.path, f.form, pixels, f.fit) == ImageStore::Status::Pending &&
               Now() < until)
            Sleep(1);
    }
}

void StartImages() {
    ImageStore::Forget();
    ForgetPlayfieldObjects();  // a timing program: the last playfield's objects are left alive
    ImageStore::StartLoader(PlayfieldImageFiles());
    WaitForImages();
}

enum class Mode { Play, Empty, Single };
const char* Name(Mode m) { return m == Mode::Play ? "play" : m == Mode::Empty ? "empty" : "single"; }

// `single`: the one image the "single" mode draws (the meter's tick, 4 x 32).
void RunBlock(IDirect3DDevice9* device, Gfx::Sprite* ownSprite, Gfx::Texture* single, Mode mode, int frames,
              Samples& out) {
    for (int i = 0; i < frames; ++i) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        DeviceCallCounter counter(device);
        const double t = Now();
        if (mode == Mode::Play) {
            DrawPlayfield(device, 0.0f);
        } else {
            Gfx::BeginSprite(ownSprite);
            if (mode == Mode::Single) Gfx::DrawImage(ownSprite, single, nullptr, Gfx::White);
            Gfx::EndSprite(ownSprite);
        }
        out.frame.push_back(Now() - t);
        out.draws.push_back(DeviceCallCounter::draws);
        out.device.push_back(Ticks(DeviceCallCounter::drawTicks));
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
}

// One frame of the playfield, timed, with the draws and textures it made.
void TimedFrame(IDirect3DDevice9* device, const char* what) {
    device->BeginScene();
    DeviceCallCounter counter(device);
    const double t = Now();
    DrawPlayfield(device, 0.0f);
    const double took = Now() - t;
    std::printf("%s: %.3f ms (in draws %.3f ms, %d draws), %d textures made\n", what, 1e3 * took,
                1e3 * Ticks(DeviceCallCounter::drawTicks), DeviceCallCounter::draws, DeviceCallCounter::textures);
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
}
}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const int blocks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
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
    Gfx::Sprite* ownSprite = Gfx::MakeSprite(device);

    // The first frame with every image decoded makes every texture.
    StartImages();
    TimedFrame(device, "first frame with the images decoded");
    Gfx::Texture* single = Gfx::LoadTexture(device, "PulsewickAssets/PWTick.png");

    const Mode modes[] = {Mode::Play, Mode::Empty, Mode::Single};
    Samples samples[3];
    for (int b = 0; b < blocks; ++b)
        for (int m = 0; m < 3; ++m) RunBlock(device, ownSprite, single, modes[m], frames, samples[m]);
    std::printf("%ux%u, %d frames per mode in %d blocks; ms per frame (our thread's wall clock)\n", Width, Height,
                frames * blocks, blocks);
    std::printf("%-6s %8s %8s %8s %8s | %8s (median) | draws\n", "mode", "p50", "p99", "mean", "worst", "in draws");
    for (int m = 0; m < 3; ++m) {
        const Samples& s = samples[m];
        std::vector<int> d = s.draws;
        std::sort(d.begin(), d.end());
        std::printf("%-6s %8.4f %8.4f %8.4f %8.4f | %8.4f | %d..%d\n", Name(modes[m]), 1e3 * Percentile(s.frame, 0.5),
                    1e3 * Percentile(s.frame, 0.99), 1e3 * Mean(s.frame), 1e3 * Percentile(s.frame, 1.0),
                    1e3 * Percentile(s.device, 0.5), d.front(), d.back());
    }
    // A device reset: the playfield's released images are made again.
    for (int round = 0; round < 3; ++round) {
        ReleasePlayfieldDeviceObjects();
        device->Reset(&params);
        RestorePlayfieldDeviceObjects();
        TimedFrame(device, "frame after a reset");
        TimedFrame(device, "the frame after it");
    }
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 0);  // the loader thread is left running
}
