// Start-up inside the host: wait for its Direct3D device, load the settings,
// detour the device's end-of-scene and reset.
#include "attach/bootstrap.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "attach/device_hooks.h"
#include "attach/named_game.h"
#include "attach/present_hooks.h"
#include "driver/frame_driver.h"
#include "gameplay/beatmap.h"
#include "gameplay/dance.h"
#include "platform/key_sampler.h"
#include "platform/platform.h"
#include "platform/player_log.h"
#include "render/image_store.h"
#include "screens/menu/catalogue.h"
#include "screens/menu/menu.h"
#include "screens/play/playfield.h"
#include "screens/recorder/recorder.h"
#include "settings/settings.h"

ResetFn hostReset = nullptr;

namespace {

#ifdef _WIN64
// The 64-bit build (tests under 64-bit Wine) cannot patch code with the x86-32
// hook engine, so it swaps the device's table slots instead. The only place
// where the builds differ; the product takes the branch below. Both slots
// change together or, when the table cannot be made writable, neither does.
bool InstallDeviceHooks(void** table, void* endScene, void* reset) {
    const size_t bytes = sizeof(void*) * (EndSceneSlot + 1);
    unsigned long old = 0;
    if (!ProtectDeviceTable(table, bytes, PAGE_READWRITE, &old)) {
        ReportOverlayInactive("the device's method table (EndScene and Reset slots) could not be made writable (error " +
                              std::to_string(GetLastError()) + ")");
        return false;
    }
    hostEndScene = reinterpret_cast<EndSceneFn>(endScene);
    hostReset = reinterpret_cast<ResetFn>(reset);
    table[EndSceneSlot] = reinterpret_cast<void*>(&FrameDriver);
    table[ResetSlot] = reinterpret_cast<void*>(&ResetDetour);
    ProtectDeviceTable(table, bytes, old, &old);
    return true;
}
#else
bool InstallDeviceHooks(void**, void* endScene, void* reset) {
    return InstallMethodHooks({"EndScene", endScene, reinterpret_cast<void*>(&FrameDriver),
                        reinterpret_cast<void**>(&hostEndScene)},
                       {"Reset", reset, reinterpret_cast<void*>(&ResetDetour), reinterpret_cast<void**>(&hostReset)});
}
#endif

}  // namespace

namespace {
// The menu's background is not among them: it is decoded at the window's
// size, which the first overlay frame asks for (PrepareMenuBackground).
void StartImageLoader() {
    try {
        ImageStore::StartLoader(PlayfieldImageFiles());
    } catch (const std::exception&) {  // out of memory: screens decode their images themselves
    }
}
}  // namespace

unsigned long PW_STDCALL StartupThread(void*) {
    // Before anything is said: players read Pulsewick.log, not the debugger.
    PlayerLog::Start();
    PlayerLog::SetPath(PathBesideSettings("Pulsewick.log"));
    Platform::DebugOutput("Pulsewick: started; this log is Pulsewick.log beside Pulsewick.ini\n");
    // Decodes while we wait, so that no screen's first frame reads an image file.
    StartImageLoader();
    Sleep(1000);
    Beatmap::Reset();
    HoldMakeAhead(true);
    AttachToDevice();
    // Here, so that no list entry on the game's thread has to read every file.
    ScanCatalogueAtStartup();
    Beatmap::PrepareSound();
    HoldMakeAhead(false);
    return 0;
}

namespace {
// How long the named game's empty device pointer is waited for, under "auto",
// before the overlay attaches as in any game: another game whose own data
// happens to lie there may keep it empty for ever.
constexpr int NamedGameWaitMs = 60000;

void Say(const std::string& line) { Platform::DebugOutput(("Pulsewick: " + line + "\n").c_str()); }

// Keeps the library loaded for as long as its hooks live.
void KeepLoaded() {
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&AttachToDevice), &self);
}

// The settings, the lane keys and the key sampler, once the device is known.
void PrepareInput() {
    LoadSettings();
    const KeyTable& keys = GetKeyTable();
    for (uint32_t lane = 0; lane < 6; ++lane) Beatmap::SetLaneKey(lane, keys[LaneSlowSpin + int(lane)]);
    // Here rather than at the first chart: setting the system hook takes a moment,
    // which the game's frame should not pay.
    if (GetSettings().PreciseInput) Platform::StartKeySampler();
}

// Polls the fixed address every 100 ms while it is the game's data and empty.
AttachPath LookForTheNamedGame(HostDevice*& device, AttachMode mode, std::string& why) {
    if (mode == AttachMode::Any) {
        why = "[Host] Attach=any";
        return AttachPath::Any;
    }
    for (int waited = 100;; waited += 100) {
        Sleep(100);
        const NamedGameLook look = LookForNamedGameDevice(device, HostDevicePointer);
        const AttachPath path = ChooseAttachPath(mode, look, waited > NamedGameWaitMs);
        if (path == AttachPath::Wait) continue;
        why = look == NamedGameLook::NotYet
                  ? "no device at the named game's address after " + std::to_string(NamedGameWaitMs / 1000) + " s"
                  : std::string(Describe(look));
        return path;
    }
}

void AttachToNamedGame(HostDevice* device) {
    void** table = *reinterpret_cast<void***>(device);
    void* endScene = table[EndSceneSlot];
    void* reset = table[ResetSlot];

    KeepLoaded();
    PrepareInput();
    // The dance writes the game's transform only where the same checks hold for it.
    const bool transform = IsGameData(HostTransform, 16 * sizeof(float));
    Dance::SetTransformTarget(transform ? reinterpret_cast<float*>(HostTransform) : nullptr);
    if (InstallDeviceHooks(table, endScene, reset))
        Say(std::string("attached to the named game's device, found at its fixed address; ") +
            (transform ? "the dance moves its scene" : "its transform's place is not its data: no dance"));
}
}  // namespace

void AttachToDevice() {
    std::string problem;
    const AttachMode mode = ReadAttachMode(problem);
    if (!problem.empty()) Say(problem);
    HostDevice* device = nullptr;
    std::string why;
    switch (LookForTheNamedGame(device, mode, why)) {
    case AttachPath::Named: AttachToNamedGame(device); return;
    case AttachPath::Any: break;
    default:
        ReportOverlayInactive("[Host] Attach=named, and this is not the named game: " + why);
        return;
    }
    KeepLoaded();
    PrepareInput();
    Dance::SetTransformTarget(nullptr);
    if (AttachToAnyGame())
        Say("attached as in any Direct3D 9 game (" + why + "): the overlay runs once per presented frame; no dance");
}

void ForgetDeviceObjects() {
    DropPlayfieldDeviceObjects();
    DropMenuDeviceObjects();
    DropRecorderScreenDeviceObjects();
    MakeAheadAgain();
}

void ReleaseDeviceObjects() {
    ReleasePlayfieldDeviceObjects();
    ReleaseMenuDeviceObjects();
    ReleaseRecorderScreenDeviceObjects();
    MakeAheadAgain();
}

void RestoreDeviceObjects() {
    RestorePlayfieldDeviceObjects();
    RestoreMenuDeviceObjects();
    RestoreRecorderScreenDeviceObjects();
}

namespace {
uint32_t deviceResets = 0;
std::atomic<uint64_t> framesSaid{0};
}  // namespace

uint32_t CountedDeviceResets() { return deviceResets; }
void CountDeviceReset() { ++deviceResets; }

void SayOverlayFrames() {
    const OverlayFrames frames = CountedOverlayFrames();
    if (frames.frames == 0 || framesSaid.exchange(frames.frames) == frames.frames) return;
    char line[200];
    if (std::snprintf(line, sizeof line,
                      "Pulsewick: %llu overlay frames in %.2f s, %u device resets; the overlay's own work per frame "
                      "%.2f ms mean, %.1f ms p99, %.1f ms worst\n",
                      static_cast<unsigned long long>(frames.frames), frames.seconds,
                      static_cast<unsigned>(CountedDeviceResets()), frames.meanMs, frames.p99Ms,
                      frames.worstMs) > 0)
        Platform::DebugOutput(line);
}

HostResult PW_STDCALL ResetDetour(HostDevice* device, HostPresentParameters* parameters) {
    CountDeviceReset();
    ReleaseDeviceObjects();
    const HostResult result = hostReset(device, parameters);
    // Whatever the reset gave: the fonts and sprites come back as far as they can.
    RestoreDeviceObjects();
    return result;
}
