// A process that is not the named game (its image does not hold the fixed
// address): under "auto" the start-up finds the device's methods on a
// throwaway device and runs the overlay once per presented frame, from every
// kind of present, whatever number of scenes a frame has.
#include <windows.h>
#include <d3d9.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attach/bootstrap.h"
#include "attach/bootstrap_doubles.h"
#include "driver/frame_driver.h"

namespace {

HWND MakeWindow(const char* title) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "PulsewickAttachAnyTest";
    RegisterClassA(&wc);
    return CreateWindowA(wc.lpszClassName, title, WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr,
                         wc.hInstance, nullptr);
}

D3DPRESENT_PARAMETERS Windowed(HWND window) {
    D3DPRESENT_PARAMETERS p{};
    p.Windowed = TRUE;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.BackBufferFormat = D3DFMT_UNKNOWN;
    p.BackBufferWidth = 320;
    p.BackBufferHeight = 240;
    p.hDeviceWindow = window;
    return p;
}

// A frame as games draw them: a shadow pass, the scene and the interface, each a scene of its own.
void Scenes(IDirect3DDevice9* device) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(10, 20, 30), 1.0f, 0);
    for (int i = 0; i < 3; ++i) {
        device->BeginScene();
        device->EndScene();
    }
}

std::vector<std::string> DebugLines() {
    std::vector<std::string> lines;
    for (const auto& e : Doubles::Events())
        if (e.what.rfind("debug: ", 0) == 0) lines.push_back(e.what.substr(7));
    return lines;
}

std::vector<std::string> ResetEvents() {
    std::vector<std::string> whats;
    for (const auto& e : Doubles::Events())
        if (e.what.find("release") != std::string::npos || e.what.find("restore") != std::string::npos)
            whats.push_back(e.what);
    return whats;
}

TEST(AttachAny, OncePerPresentedFrameFromEveryPresentAndResetsFollowed) {
    const HWND window = MakeWindow("attach any test");
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS parameters = Windowed(window);
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                &parameters, &device),
              D3D_OK);
    void** table = *reinterpret_cast<void***>(device);
    void* const endSceneBefore = table[42];

    Doubles::Start();
    AttachToDevice();
    const std::vector<std::string> said = {
        "Pulsewick: attached as in any Direct3D 9 game (the device pointer's address is not in a writable section "
        "of the game's image): the overlay runs once per presented frame; no dance\n"};
    EXPECT_EQ(DebugLines(), said);
    EXPECT_EQ(Doubles::TransformTarget(), nullptr);
    EXPECT_EQ(table[42], endSceneBefore) << "end-of-scene is not hooked on this path";
    EXPECT_EQ(reinterpret_cast<void*>(hostEndScene), endSceneBefore) << "the overlay's scene ends through it";

    // Device presents, three scenes each.
    for (int i = 0; i < 5; ++i) {
        Scenes(device);
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    EXPECT_EQ(Doubles::PresentFrames(), 5);
    EXPECT_EQ(Doubles::FrameDriverCalls(), 0);

    // The swap chain's own present is a presented frame too.
    IDirect3DSwapChain9* chain = nullptr;
    ASSERT_EQ(device->GetSwapChain(0, &chain), D3D_OK);
    Scenes(device);
    EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
    chain->Release();
    EXPECT_EQ(Doubles::PresentFrames(), 6);

    // A reset goes through the detour: released before, restored after.
    Doubles::Start();
    EXPECT_EQ(device->Reset(&parameters), D3D_OK);
    const std::vector<std::string> reset = {"playfield release", "menu release", "recorder release",
                                            "playfield restore", "menu restore", "recorder restore"};
    EXPECT_EQ(ResetEvents(), reset);

    // Direct3D 9Ex: PresentEx and ResetEx.
    IDirect3D9Ex* d3dEx = nullptr;
    IDirect3DDevice9Ex* deviceEx = nullptr;
    if (SUCCEEDED(Direct3DCreate9Ex(D3D_SDK_VERSION, &d3dEx))) {
        const HWND windowEx = MakeWindow("attach any test, Ex");
        D3DPRESENT_PARAMETERS parametersEx = Windowed(windowEx);
        ASSERT_EQ(d3dEx->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, windowEx,
                                        D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parametersEx, nullptr, &deviceEx),
                  D3D_OK);
        // The overlay stays with the first device; this one presents no overlay frame of its own
        // (neither window is in front here).
        const int before = Doubles::PresentFrames();
        Scenes(deviceEx);
        EXPECT_EQ(deviceEx->PresentEx(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
        EXPECT_EQ(Doubles::PresentFrames(), before);
        Scenes(device);
        device->Present(nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(Doubles::PresentFrames(), before + 1);
        // Its reset is its own: the screens' objects live on the first device.
        Doubles::Start();
        EXPECT_EQ(deviceEx->ResetEx(&parametersEx, nullptr), D3D_OK);
        EXPECT_TRUE(ResetEvents().empty());

        // Once its window is in front and the first device's is not, the overlay
        // moves over: the screens let go of everything made on the first device.
        ShowWindow(windowEx, SW_SHOW);
        SetForegroundWindow(windowEx);
        if (GetForegroundWindow() == windowEx) {
            Doubles::Start();
            Scenes(deviceEx);
            EXPECT_EQ(deviceEx->PresentEx(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
            EXPECT_EQ(Doubles::PresentFrames(), before + 2);
            std::vector<std::string> moved;
            for (const auto& e : Doubles::Events()) moved.push_back(e.what);
            const std::vector<std::string> expected = {"playfield release", "menu release", "recorder release",
                                                       "make ahead again", "playfield drop", "menu drop",
                                                       "recorder drop", "make ahead again"};
            EXPECT_EQ(moved, expected);
            // The first device, behind, presents no overlay frame now; the new one's resets are followed.
            Scenes(device);
            device->Present(nullptr, nullptr, nullptr, nullptr);
            EXPECT_EQ(Doubles::PresentFrames(), before + 2);
            Doubles::Start();
            EXPECT_EQ(deviceEx->ResetEx(&parametersEx, nullptr), D3D_OK);
            EXPECT_EQ(ResetEvents(), reset);
        } else {
            ADD_FAILURE() << "the test's window could not be brought in front";
        }
        deviceEx->Release();
        d3dEx->Release();
        DestroyWindow(windowEx);
    } else {
        std::printf("no Direct3D 9Ex here: PresentEx and ResetEx not tried\n");
    }

    device->Release();
    d3d->Release();
    DestroyWindow(window);
}

// The overlay goes with the game's device when the game makes a new one:
// on a new window after the old one is destroyed (at once), or in place of the
// old device on the same window (within a few frames). The frame count is said
// when the followed window is destroyed, before any exit.
TEST(AttachAny, FollowsANewDeviceAndSaysTheFrameCountWhenTheWindowGoes) {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    auto make = [&](HWND window, IDirect3DDevice9** device) {
        D3DPRESENT_PARAMETERS parameters = Windowed(window);
        return d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                 &parameters, device);
    };
    auto present = [](IDirect3DDevice9* device) {
        Scenes(device);
        return device->Present(nullptr, nullptr, nullptr, nullptr);
    };
    const HWND first = MakeWindow("attach any test, first window");
    IDirect3DDevice9* a = nullptr;
    ASSERT_EQ(make(first, &a), D3D_OK);
    // The test above attached already and destroyed its devices' windows, so
    // the first device that presents now is followed.
    if (!hostEndScene) AttachToDevice();
    EXPECT_EQ(present(a), D3D_OK);
    Doubles::Start();
    const int before = Doubles::PresentFrames();
    EXPECT_EQ(present(a), D3D_OK);
    ASSERT_EQ(Doubles::PresentFrames(), before + 1) << "the device of the only live window is followed";

    // The window goes: the count is said once, and a device on a new window is followed from its first present.
    DestroyWindow(first);
    const std::string count = "Pulsewick: " + std::to_string(before + 1) + " overlay frames in 1.50 s, ";
    const std::vector<std::string> lines = DebugLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(count, 0), 0u) << lines[0];
    const HWND second = MakeWindow("attach any test, second window");
    IDirect3DDevice9* b = nullptr;
    ASSERT_EQ(make(second, &b), D3D_OK);
    Doubles::Start();
    EXPECT_EQ(present(b), D3D_OK);
    EXPECT_EQ(Doubles::PresentFrames(), before + 2);
    std::vector<std::string> moved;
    for (const auto& e : Doubles::Events()) moved.push_back(e.what);
    const std::vector<std::string> released = {"playfield release", "menu release", "recorder release",
                                               "make ahead again", "playfield drop", "menu drop",
                                               "recorder drop", "make ahead again"};
    EXPECT_EQ(moved, released);

    // A new device in place of the old one on the same window: the old one never
    // presents again, and the overlay moves over within a few of the new one's frames.
    IDirect3DDevice9* c = nullptr;
    ASSERT_EQ(make(second, &c), D3D_OK);
    b->Release();
    int framesUntilFollowed = 0;
    while (Doubles::PresentFrames() == before + 2 && framesUntilFollowed < 100) {
        EXPECT_EQ(present(c), D3D_OK);
        ++framesUntilFollowed;
    }
    EXPECT_LE(framesUntilFollowed, 10);
    EXPECT_EQ(present(c), D3D_OK);
    EXPECT_EQ(Doubles::PresentFrames(), before + 4) << "once followed, every present is an overlay frame";

    c->Release();
    a->Release();
    d3d->Release();
    DestroyWindow(second);
}

}  // namespace
