// Start-up and the reset detour against a real Direct3D 9 device, in a test
// image that holds the host's fixed addresses (image base 0x400000 and a
// zero-initialised 8 MiB array that covers them).
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "attach/bootstrap.h"
#include "attach/bootstrap_doubles.h"
#include "attach/named_game.h"
#include "driver/frame_driver.h"

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

namespace {

alignas(4096) uint8_t hostImage[8 << 20];

bool Covers(uintptr_t address, size_t size) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(hostImage);
    return address >= begin && address + size <= begin + sizeof hostImage;
}

std::set<DWORD> ThreadsOfThisProcess() {
    std::set<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Thread32First(snapshot, &entry); ok; ok = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ids.insert(entry.th32ThreadID);
    CloseHandle(snapshot);
    return ids;
}

struct Device {
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS parameters{};

    Device() {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "PulsewickBootstrapTest";
        RegisterClassA(&wc);
        window = CreateWindowA(wc.lpszClassName, "bootstrap test", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                               nullptr, wc.hInstance, nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        parameters.Windowed = TRUE;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters.BackBufferFormat = D3DFMT_UNKNOWN;
        parameters.BackBufferWidth = 640;
        parameters.BackBufferHeight = 480;
        parameters.hDeviceWindow = window;
        if (d3d)
            d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                              &parameters, &device);
    }

    // One frame as a game draws it, calling through the device's table.
    HRESULT Frame() {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(20, 40, 60), 1.0f, 0);
        device->BeginScene();
        const HRESULT endScene = device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        return endScene;
    }
};

Device& TheDevice() {
    static Device device;
    return device;
}

// Everything of the device goes before the process ends: Wine's Direct3D
// does not always wind down a device still alive at exit.
class ReleaseDevice : public ::testing::Environment {
public:
    void TearDown() override {
        for (auto* screen : {&Doubles::Playfield(), &Doubles::Menu(), &Doubles::RecorderScreen()}) {
            if (screen->font) screen->font->Release();
            if (screen->sprite) screen->sprite->Release();
            if (screen->texture) screen->texture->Release();
            *screen = {};
        }
        Device& d = TheDevice();
        if (d.device) d.device->Release();
        if (d.d3d) d.d3d->Release();
        if (d.window) DestroyWindow(d.window);
        d.device = nullptr;
        d.d3d = nullptr;
        d.window = nullptr;
    }
};
const auto* const releaseDevice = ::testing::AddGlobalTestEnvironment(new ReleaseDevice);

const Doubles::Event* Find(const std::vector<Doubles::Event>& events, const std::string& what) {
    for (const auto& e : events)
        if (e.what == what) return &e;
    return nullptr;
}

TEST(Bootstrap, TheHostAddressesLieInThisImage) {
    ASSERT_TRUE(Covers(HostDevicePointer, sizeof(void*)) && Covers(HostTransform, 16 * sizeof(float)))
        << "the host addresses are not inside this image's 8 MiB array; link with image base 0x400000 "
           "and without dynamic base";
}

constexpr size_t DeviceMethods = 119;  // IDirect3DDevice9's table, IUnknown included

std::vector<void*> DeviceTable(IDirect3DDevice9* device) {
    void** table = *reinterpret_cast<void***>(device);
    return std::vector<void*>(table, table + DeviceMethods);
}

std::vector<std::string> DebugLines() {
    std::vector<std::string> lines;
    for (const auto& e : Doubles::Events())
        if (e.what.rfind("debug: ", 0) == 0) lines.push_back(e.what.substr(7));
    return lines;
}

// Run before the start-up below hooks the device for good: none of these may
// change the device, hook anything or point the dance at the game's memory.
TEST(Bootstrap, UnderNamedAnythingButADeviceOfD3d9AtTheFixedAddressAttachesNothing) {
    ASSERT_TRUE(Covers(HostDevicePointer, sizeof(void*)));
    Device& d = TheDevice();
    ASSERT_NE(d.device, nullptr) << "no Direct3D 9 device";
    const std::vector<void*> before = DeviceTable(d.device);
    void* ownTable[64] = {};
    for (void*& slot : ownTable) slot = reinterpret_cast<void*>(&Covers);
    struct {
        void** table;
    } stranger{ownTable};
    // A device-sized block whose table is d3d9's, but whose EndScene is ours.
    std::vector<void*> copiedTable = before;
    copiedTable[42] = reinterpret_cast<void*>(&Covers);
    struct {
        void** table;
    } impostor{copiedTable.data()};
    void* freed = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    VirtualFree(freed, 0, MEM_RELEASE);

    struct Case {
        const char* name;
        void* value;
        const char* why;
    } cases[] = {
        {"garbage", reinterpret_cast<void*>(0x10), "the device pointer's value points at no readable memory"},
        {"freed memory", freed, "the device pointer's value points at no readable memory"},
        {"an object of the game's", &stranger, "the device pointer's value is no object of d3d9.dll"},
        {"a table outside d3d9", &impostor, "the device pointer's value is no object of d3d9.dll"},
    };
    Doubles::SetAttachMode(AttachMode::Named);
    for (const Case& c : cases) {
        *reinterpret_cast<void**>(HostDevicePointer) = c.value;
        Doubles::Start();
        AttachToDevice();
        const std::vector<std::string> expected = {
            std::string("Pulsewick: overlay inactive: [Host] Attach=named, and this is not the named game: ") + c.why +
            "\n"};
        EXPECT_EQ(DebugLines(), expected) << c.name;
        EXPECT_EQ(DeviceTable(d.device), before) << c.name;
        EXPECT_EQ(hostEndScene, nullptr) << c.name;
        EXPECT_EQ(hostReset, nullptr) << c.name;
        EXPECT_EQ(Doubles::TransformTarget(), nullptr) << c.name;
        EXPECT_EQ(Doubles::PresentFrames(), 0) << c.name;
    }
    *reinterpret_cast<void**>(HostDevicePointer) = nullptr;
    Doubles::SetAttachMode(AttachMode::Auto);

    // A place outside the image is not even read (this one is in no image at all).
    HostDevice* device = nullptr;
    EXPECT_EQ(LookForNamedGameDevice(device, reinterpret_cast<uintptr_t>(freed)), NamedGameLook::NotGameData);
    // The real device passes, and its transform's place is this image's data.
    *reinterpret_cast<IDirect3DDevice9**>(HostDevicePointer) = d.device;
    EXPECT_EQ(LookForNamedGameDevice(device, HostDevicePointer), NamedGameLook::Device);
    EXPECT_EQ(device, d.device);
    EXPECT_TRUE(IsGameData(HostTransform, 16 * sizeof(float)));
    *reinterpret_cast<IDirect3DDevice9**>(HostDevicePointer) = nullptr;
}

TEST(Bootstrap, ATableThatCannotBeMadeWritableKeepsBothSlotsAndTheDeviceWorks) {
    ASSERT_TRUE(Covers(HostDevicePointer, sizeof(void*)));
    Device& d = TheDevice();
    ASSERT_NE(d.device, nullptr) << "no Direct3D 9 device";
    const std::vector<void*> before = DeviceTable(d.device);

    *reinterpret_cast<IDirect3DDevice9**>(HostDevicePointer) = d.device;
    Doubles::FailTableProtection(true);
    Doubles::Start();
    AttachToDevice();
    Doubles::FailTableProtection(false);
    *reinterpret_cast<IDirect3DDevice9**>(HostDevicePointer) = nullptr;

    EXPECT_EQ(DeviceTable(d.device), before);
    EXPECT_EQ(hostEndScene, nullptr);
    EXPECT_EQ(hostReset, nullptr);
    const std::vector<std::string> expected = {
        "Pulsewick: overlay inactive: the device's method table (EndScene and Reset slots) could not be made "
        "writable (error 487)\n"};
    EXPECT_EQ(DebugLines(), expected);

    // The host's frames and resets are its own.
    const int calls = Doubles::FrameDriverCalls();
    Doubles::Start();
    EXPECT_EQ(d.Frame(), D3D_OK);
    EXPECT_EQ(d.device->Reset(&d.parameters), D3D_OK);
    EXPECT_EQ(d.Frame(), D3D_OK);
    EXPECT_EQ(Doubles::FrameDriverCalls(), calls);
    EXPECT_TRUE(Doubles::Events().empty());
}

TEST(Bootstrap, AttachesAbout1100msAfterLoadAndHooksFromTheNextEndScene) {
    ASSERT_TRUE(Covers(HostDevicePointer, sizeof(void*)));
    Device& d = TheDevice();
    ASSERT_NE(d.device, nullptr) << "no Direct3D 9 device";

    for (int i = 0; i < 10; ++i) d.Frame();  // the first frames are slow under Wine
    const std::vector<void*> originalTable = DeviceTable(d.device);

    // The device is there before the library is loaded: still first looked at after 1100 ms.
    *reinterpret_cast<IDirect3DDevice9**>(HostDevicePointer) = d.device;
    const std::set<DWORD> before = ThreadsOfThisProcess();
    Doubles::Start();
    ASSERT_TRUE(DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr));
    const double returnedAfter = Doubles::Now();

    HANDLE startup = nullptr;
    for (DWORD id : ThreadsOfThisProcess())
        if (!before.count(id)) startup = OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, id);
    ASSERT_NE(startup, nullptr) << "the entry point started no thread";

    // Render like a game while the start-up runs: per frame, when it started and
    // whether the frame driver ran in it.
    struct Frame {
        double ms;
        bool driver;
        bool startupEnded;
    };
    std::vector<Frame> frames;
    int framesAfterAttach = 0;
    while (Doubles::Now() < 5000 && framesAfterAttach < 30) {
        const bool ended = WaitForSingleObject(startup, 0) == WAIT_OBJECT_0;
        const double ms = Doubles::Now();
        const int calls = Doubles::FrameDriverCalls();
        ASSERT_EQ(d.Frame(), D3D_OK);
        frames.push_back({ms, Doubles::FrameDriverCalls() == calls + 1, ended});
        framesAfterAttach += ended;
    }
    DWORD exitCode = 1;
    GetExitCodeThread(startup, &exitCode);
    CloseHandle(startup);

    const auto events = Doubles::Events();
    const auto* reset = Find(events, "Beatmap::Reset");
    const auto* settings = Find(events, "LoadSettings");
    ASSERT_TRUE(reset && settings);
    size_t firstHooked = 0;
    while (firstHooked < frames.size() && !frames[firstHooked].driver) ++firstHooked;
    ASSERT_LT(firstHooked, frames.size()) << "the frame driver never ran";
    std::printf("entry point returned after %.1f ms; Beatmap::Reset at %.1f ms; LoadSettings at %.1f ms; "
                "first frame through the driver at %.1f ms; %zu frames before it, %zu from it\n",
                returnedAfter, reset->ms, settings->ms, frames[firstHooked].ms, firstHooked,
                frames.size() - firstHooked);
    EXPECT_LT(returnedAfter, 100.0);  // the entry point does not wait
    EXPECT_GE(reset->ms, 1000.0);
    EXPECT_LT(reset->ms, 1090.0);
    EXPECT_GE(settings->ms, 1100.0);  // the first look, 100 ms after the chart reset
    EXPECT_LT(settings->ms, 1250.0);
    EXPECT_NE(reset->thread, GetCurrentThreadId());
    for (int lane = 0; lane < 6; ++lane) {
        const auto* key = Find(events, "SetLaneKey " + std::to_string(lane) + " " + std::to_string(0x30 + 8 + lane));
        ASSERT_TRUE(key) << "lane " << lane;
        EXPECT_GT(key->ms, settings->ms);
    }
    // Precise input is on: the key sampler starts on the start-up thread, not in a frame.
    const auto* sampler = Find(events, "StartKeySampler");
    ASSERT_TRUE(sampler);
    EXPECT_GT(sampler->ms, settings->ms);
    EXPECT_EQ(sampler->thread, reset->thread);
    // Images start decoding at once, off the game's thread; the menu's background
    // waits for the window's size, which the first overlay frame asks for.
    const auto* images = Find(events, "StartLoader playfield-a playfield-b");
    ASSERT_TRUE(images);
    EXPECT_LT(images->ms, reset->ms);
    EXPECT_EQ(images->thread, reset->thread);
    // The sound output starts on the start-up thread too, once the hooks are in.
    const auto* sound = Find(events, "Beatmap::PrepareSound");
    ASSERT_TRUE(sound);
    EXPECT_GT(sound->ms, settings->ms);
    EXPECT_EQ(sound->thread, reset->thread);
    // Nothing is made ahead while the start-up thread works beside the first frames.
    const auto* held = Find(events, "HoldMakeAhead on");
    const auto* let = Find(events, "HoldMakeAhead off");
    ASSERT_TRUE(held && let);
    EXPECT_GE(held->ms, reset->ms);
    EXPECT_LE(held->ms, settings->ms);
    EXPECT_GE(let->ms, sound->ms);
    EXPECT_EQ(exitCode, 0u);

    // No frame ran the driver before the settings were in; from the first one
    // that did, every frame did (and every frame after the start-up had ended).
    EXPECT_GT(firstHooked, 10u);
    EXPECT_GT(frames[firstHooked].ms, settings->ms);
    for (size_t i = firstHooked; i < frames.size(); ++i) EXPECT_TRUE(frames[i].driver) << "frame " << i;
    for (size_t i = 0; i < firstHooked; ++i) EXPECT_FALSE(frames[i].startupEnded) << "frame " << i;
    EXPECT_NE(hostEndScene, nullptr);
    EXPECT_NE(hostReset, nullptr);

    // Both slots swapped, nothing else of the table touched, nothing reported.
    std::vector<void*> expectedTable = DeviceTable(d.device);
    EXPECT_EQ(expectedTable[42], reinterpret_cast<void*>(&FrameDriver));
    EXPECT_EQ(expectedTable[16], reinterpret_cast<void*>(&ResetDetour));
    EXPECT_EQ(reinterpret_cast<void*>(hostEndScene), originalTable[42]);
    EXPECT_EQ(reinterpret_cast<void*>(hostReset), originalTable[16]);
    expectedTable[42] = originalTable[42];
    expectedTable[16] = originalTable[16];
    EXPECT_EQ(expectedTable, originalTable);
    const std::vector<std::string> said = {
        "Pulsewick: started; this log is Pulsewick.log beside Pulsewick.ini\n",
        "Pulsewick: attached to the named game's device, found at its fixed address; the dance moves its scene\n"};
    EXPECT_EQ(DebugLines(), said);
    // The player's log takes lines before anything is said, beside the settings.
    const auto* logStart = Find(events, "PlayerLog::Start");
    const auto* logPath = Find(events, "PlayerLog::SetPath Pulsewick.log");
    ASSERT_TRUE(logStart && logPath);
    EXPECT_LE(logPath->ms, images->ms);
    EXPECT_EQ(logStart->thread, reset->thread);
    EXPECT_EQ(Doubles::TransformTarget(), reinterpret_cast<float*>(HostTransform));
}

// Through the device's own table, as the host resets.
HRESULT HostResets(D3DPRESENT_PARAMETERS parameters) { return TheDevice().device->Reset(&parameters); }

std::vector<std::string> ResetEvents() {
    std::vector<std::string> whats;
    for (const auto& e : Doubles::Events()) whats.push_back(e.what);
    return whats;
}

ResetFn realReset = nullptr;
HRESULT lastHostResult = 0;
HostResult PW_STDCALL ResetSpy(HostDevice* device, HostPresentParameters* parameters) {
    lastHostResult = realReset(device, parameters);
    Doubles::Log("host reset");
    return lastHostResult;
}

TEST(ResetDetour, WithEmptySlotsOnlyTheHostResets) {
    ASSERT_NE(hostReset, nullptr);
    if (hostReset != ResetSpy) {
        realReset = hostReset;
        hostReset = ResetSpy;
    }
    Doubles::Start();
    EXPECT_EQ(HostResets(TheDevice().parameters), D3D_OK);
    const std::vector<std::string> expected = {"playfield release", "menu release", "recorder release",
                                               "make ahead again", "host reset", "playfield restore",
                                               "menu restore", "recorder restore"};
    EXPECT_EQ(ResetEvents(), expected);
    EXPECT_EQ(TheDevice().Frame(), D3D_OK);
}

TEST(ResetDetour, ReleasesBeforeAndRestoresAfterAndPassesTheResultThrough) {
    ASSERT_EQ(hostReset, ResetSpy);
    IDirect3DDevice9* device = TheDevice().device;
    for (auto* screen : {&Doubles::Playfield(), &Doubles::Menu(), &Doubles::RecorderScreen()})
        ASSERT_TRUE(Doubles::CreateScreenObjects(device, *screen));

    // A reset succeeds only with every default-pool object gone: the release came first.
    Doubles::Start();
    EXPECT_EQ(HostResets(TheDevice().parameters), D3D_OK);
    EXPECT_EQ(lastHostResult, D3D_OK);
    const std::vector<std::string> restored = {
        "playfield release", "menu release", "recorder release", "make ahead again", "host reset",
        "playfield restore sprite font", "menu restore sprite font", "recorder restore sprite font"};
    EXPECT_EQ(ResetEvents(), restored);
    EXPECT_EQ(Doubles::Menu().texture, nullptr);

    // The font draws again after the reset.
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    RECT r{10, 10, 300, 60};
    EXPECT_GT(Doubles::Menu().font->DrawTextA(nullptr, "after reset", -1, &r, DT_LEFT, 0xFFFFFFFF), 0);
    device->EndScene();

    // A failing reset: its result comes back unchanged, and the fonts and sprites are restored all the same.
    D3DPRESENT_PARAMETERS bad = TheDevice().parameters;
    bad.SwapEffect = static_cast<D3DSWAPEFFECT>(0x7F);
    Doubles::Start();
    const HRESULT failed = HostResets(bad);
    std::printf("failing reset gave 0x%08lX\n", static_cast<unsigned long>(failed));
    EXPECT_TRUE(FAILED(failed));
    EXPECT_EQ(failed, lastHostResult);
    const auto events = ResetEvents();
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[3], "make ahead again");
    EXPECT_EQ(events[4], "host reset");
    EXPECT_EQ(events[5].rfind("playfield restore", 0), 0u);
    EXPECT_EQ(events[6].rfind("menu restore", 0), 0u);
    EXPECT_EQ(events[7].rfind("recorder restore", 0), 0u);

    // And the device comes back with a good reset.
    EXPECT_EQ(HostResets(TheDevice().parameters), D3D_OK);
    EXPECT_EQ(TheDevice().Frame(), D3D_OK);
}

}  // namespace
