// Start-up inside the host: wait for its Direct3D device, load the settings,
// detour the device's end-of-scene and reset.
#include "attach/bootstrap.h"

#include <windows.h>

#include <exception>
#include <string>
#include <vector>

#include "attach/device_hooks.h"
#include "driver/frame_driver.h"
#include "gameplay/beatmap.h"
#include "platform/key_sampler.h"
#include "render/image_store.h"
#include "screens/menu/catalogue.h"
#include "screens/menu/menu.h"
#include "screens/play/playfield.h"
#include "screens/recorder/recorder.h"
#include "settings/settings.h"

ResetFn hostReset = nullptr;

namespace {

constexpr int ResetSlot = 16;
constexpr int EndSceneSlot = 42;

#ifdef _WIN64
// The 64-bit build (tests under 64-bit Wine) cannot patch code with the x86-32
// hook engine, so it swaps the device's table slots instead. The only place
// where the builds differ; the product takes the branch below. Both slots
// change together or, when the table cannot be made writable, neither does.
void InstallDeviceHooks(void** table, void* endScene, void* reset) {
    const size_t bytes = sizeof(void*) * (EndSceneSlot + 1);
    unsigned long old = 0;
    if (!ProtectDeviceTable(table, bytes, PAGE_READWRITE, &old)) {
        ReportOverlayInactive("the device's method table (EndScene and Reset slots) could not be made writable (error " +
                              std::to_string(GetLastError()) + ")");
        return;
    }
    hostEndScene = reinterpret_cast<EndSceneFn>(endScene);
    hostReset = reinterpret_cast<ResetFn>(reset);
    table[EndSceneSlot] = reinterpret_cast<void*>(&FrameDriver);
    table[ResetSlot] = reinterpret_cast<void*>(&ResetDetour);
    ProtectDeviceTable(table, bytes, old, &old);
}
#else
void InstallDeviceHooks(void**, void* endScene, void* reset) {
    InstallMethodHooks({"EndScene", endScene, reinterpret_cast<void*>(&FrameDriver),
                        reinterpret_cast<void**>(&hostEndScene)},
                       {"Reset", reset, reinterpret_cast<void*>(&ResetDetour), reinterpret_cast<void**>(&hostReset)});
}
#endif

}  // namespace

namespace {
// The menu's background first: the first menu open needs it before any chart.
void StartImageLoader() {
    try {
        std::vector<ImageStore::File> files{{MenuBackgroundFile, ImageStore::PathForm::Ansi}};
        for (std::string& f : PlayfieldImageFiles()) files.push_back({std::move(f), ImageStore::PathForm::Utf8});
        ImageStore::StartLoader(files);
    } catch (const std::exception&) {  // out of memory: screens decode their images themselves
    }
}
}  // namespace

unsigned long PW_STDCALL StartupThread(void*) {
    // Decodes while we wait, so that no screen's first frame reads an image file.
    StartImageLoader();
    Sleep(1000);
    Beatmap::Reset();
    AttachToDevice();
    // Here, so that no list entry on the game's thread has to read every file.
    ScanCatalogueAtStartup();
    Beatmap::PrepareSound();
    return 0;
}

void AttachToDevice() {
    HostDevice* device = nullptr;
    do {
        Sleep(100);
        device = *reinterpret_cast<HostDevice* volatile*>(HostDevicePointer);
    } while (!device);

    void** table = *reinterpret_cast<void***>(device);
    void* endScene = table[EndSceneSlot];
    void* reset = table[ResetSlot];

    // Keeps the library loaded for as long as its hooks live.
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&AttachToDevice), &self);

    LoadSettings();
    const KeyTable& keys = GetKeyTable();
    for (uint32_t lane = 0; lane < 6; ++lane) Beatmap::SetLaneKey(lane, keys[LaneSlowSpin + int(lane)]);
    // Here rather than at the first chart: setting the system hook takes a moment,
    // which the game's frame should not pay.
    if (GetSettings().PreciseInput) Platform::StartKeySampler();

    InstallDeviceHooks(table, endScene, reset);
}

void ReleaseDeviceObjects() {
    ReleasePlayfieldDeviceObjects();
    ReleaseMenuDeviceObjects();
    ReleaseRecorderScreenDeviceObjects();
}

void RestoreDeviceObjects() {
    RestorePlayfieldDeviceObjects();
    RestoreMenuDeviceObjects();
    RestoreRecorderScreenDeviceObjects();
}

HostResult PW_STDCALL ResetDetour(HostDevice* device, HostPresentParameters* parameters) {
    ReleaseDeviceObjects();
    const HostResult result = hostReset(device, parameters);
    // Whatever the reset gave: the fonts and sprites come back as far as they can.
    RestoreDeviceObjects();
    return result;
}
