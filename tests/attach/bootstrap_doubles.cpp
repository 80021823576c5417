/*
 * Replaces what the bootstrap calls with functions that record the call, so a test can check what
 * was called, in which order and on which thread. Most append one line to a shared event log; the
 * frame functions bump counters instead. Release and restore also act on the D3DX objects a test
 * placed in the three ScreenObjects. Start empties the log and sets the clock's zero, so event
 * times mean something only after it has run.
 */
#include "attach/bootstrap_doubles.h"

#include <mutex>

#include "attach/bootstrap.h"
#include "driver/frame_driver.h"
#include "gameplay/beatmap.h"
#include "platform/key_sampler.h"
#include "render/image_store.h"
#include "screens/menu/menu.h"
#include "screens/play/playfield.h"
#include "screens/recorder/recorder.h"
#include "platform/player_log.h"
#include "settings/settings.h"

namespace Doubles {
namespace {
// Guards events only, not the counters, the switches or the clock's start and frequency.
std::mutex mutex;
std::vector<Event> events;
LARGE_INTEGER start, frequency;
// Start does not reset the two counters: a test that calls it midway compares against a count
// taken earlier.
int frameDriverCalls = 0;
int presentFrames = 0;
float* transformTarget = nullptr;
AttachMode attachMode = AttachMode::Auto;
bool failTableProtection = false;
ScreenObjects playfield, menu, recorder;

// The font and sprite survive a reset and are only told of it, while the texture is released for
// good. Clearing its pointer makes a second release harmless; Restore does not create it again.
void Release(const char* owner, ScreenObjects& o) {
    Log(std::string(owner) + " release");
    if (o.sprite) o.sprite->OnLostDevice();
    if (o.font) o.font->OnLostDevice();
    if (o.texture) {
        o.texture->Release();
        o.texture = nullptr;
    }
}

void Restore(const char* owner, ScreenObjects& o) {
    // S_FALSE passes SUCCEEDED, so the text below tests the pointer too. With both objects
    // restored it reads "menu restore sprite font", with neither "menu restore".
    const HRESULT sprite = o.sprite ? o.sprite->OnResetDevice() : S_FALSE;
    const HRESULT font = o.font ? o.font->OnResetDevice() : S_FALSE;
    Log(std::string(owner) + " restore" + (o.sprite && SUCCEEDED(sprite) ? " sprite" : "") +
        (o.font && SUCCEEDED(font) ? " font" : ""));
}
}  // namespace

void Start() {
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    std::lock_guard lock(mutex);
    events.clear();
}

// Ticks to milliseconds: 25,000 ticks at 10,000,000 per second give 2.5.
double Now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return 1000.0 * double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart);
}

// Returns a copy made under the lock, so the caller can walk it while other threads log.
std::vector<Event> Events() {
    std::lock_guard lock(mutex);
    return events;
}

void Log(const std::string& what) {
    // Taken before the lock, so waiting for another thread does not count in the time.
    const double ms = Now();
    std::lock_guard lock(mutex);
    events.push_back({what, ms, GetCurrentThreadId()});
}

int FrameDriverCalls() { return frameDriverCalls; }
int PresentFrames() { return presentFrames; }
float* TransformTarget() { return transformTarget; }
void SetAttachMode(AttachMode mode) { attachMode = mode; }

void FailTableProtection(bool fail) { failTableProtection = fail; }

ScreenObjects& Playfield() { return playfield; }
ScreenObjects& Menu() { return menu; }
ScreenObjects& RecorderScreen() { return recorder; }

// Stops at the first failure; what was created by then stays in the struct for the caller to
// release.
bool CreateScreenObjects(IDirect3DDevice9* device, ScreenObjects& o) {
    return SUCCEEDED(D3DXCreateFontA(device, 20, 0, FW_NORMAL, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                     DEFAULT_QUALITY, DEFAULT_PITCH, "Arial", &o.font)) &&
           SUCCEEDED(D3DXCreateSprite(device, &o.sprite)) &&
           SUCCEEDED(device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                           &o.texture, nullptr));
}

}  // namespace Doubles

using Doubles::Log;

// --- the doubles themselves ---

EndSceneFn hostEndScene = nullptr;

// Passes on to the real end-of-scene, so hostEndScene must be set before the first call.
HostResult PW_STDCALL FrameDriver(HostDevice* device) {
    ++Doubles::frameDriverCalls;
    return hostEndScene(device);
}

void PresentFrame(HostDevice*) { ++Doubles::presentFrames; }
// Logged: a reset or a new device starts the Off frames' making-ahead again.
void MakeAheadAgain() { Doubles::Log("make ahead again"); }
void HoldMakeAhead(bool hold) { Doubles::Log(hold ? "HoldMakeAhead on" : "HoldMakeAhead off"); }
// The fixed 1.5 seconds make the frame-count line predictable: "in 1.50 s".
OverlayFrames CountedOverlayFrames() { return {static_cast<uint64_t>(Doubles::presentFrames), 1.5}; }

bool ProtectDeviceTable(void* table, size_t bytes, unsigned long protection, unsigned long* old) {
    if (Doubles::failTableProtection) {
        // Set by hand, as VirtualProtect is not called here; `old` stays unwritten.
        SetLastError(ERROR_INVALID_ADDRESS);
        return false;
    }
    return VirtualProtect(table, bytes, protection, old) != 0;
}

namespace Platform {
// Tests pick these lines out by the prefix and cut off its 7 characters.
void DebugOutput(const char* text) { Log(std::string("debug: ") + text); }
bool StartKeySampler() {
    Log("StartKeySampler");
    return true;
}
}  // namespace Platform

void LoadSettings() { Log("LoadSettings"); }
// The bare name comes back, so a logged path does not depend on the folder.
std::string PathBesideSettings(const char* fileName) { return fileName; }
namespace PlayerLog {
void Start() { Log("PlayerLog::Start"); }
void SetPath(const std::string& path) { Log("PlayerLog::SetPath " + path); }
void BeginExit() {}
void FinishAtExit() {}
}  // namespace PlayerLog
AttachMode ReadAttachMode(std::string& problem) {
    problem.clear();
    return Doubles::attachMode;
}

// The player's settings: precise input on.
const Settings& GetSettings() {
    static Settings settings = [] {
        Settings s;
        s.PreciseInput = true;
        return s;
    }();
    return settings;
}

KeyTable& GetKeyTable() {
    static KeyTable keys = [] {
        KeyTable k;
        // A different code for each slot shows in the log which slot a lane's key came from:
        // LaneLeft is slot 9, so 0x39, logged as 57.
        for (int i = 0; i < KeySlotCount; ++i) k[i] = 0x30 + i;
        return k;
    }();
    return keys;
}

namespace Beatmap {
void Reset() { Log("Beatmap::Reset"); }
void SetLaneKey(uint32_t lane, int32_t key) { Log("SetLaneKey " + std::to_string(lane) + " " + std::to_string(key)); }
void PrepareSound() { Log("Beatmap::PrepareSound"); }
}  // namespace Beatmap

void ScanCatalogueAtStartup() { Log("ScanCatalogueAtStartup"); }

// The image loader is started, not run: its files are logged, the first with its path form.
const char* const MenuBackgroundFile = "menu-background";
std::vector<ImageStore::File> PlayfieldImageFiles() { return {{"playfield-a"}, {"playfield-b"}}; }
namespace ImageStore {
// Logs one line for the whole list, such as "StartLoader playfield-a playfield-b"; the number
// passed along is ignored.
void StartLoader(const std::vector<File>& files, int) {
    std::string text = "StartLoader";
    for (const File& f : files) text += " " + f.path + (f.form == PathForm::Ansi ? "(ansi)" : "");
    Log(text);
}
}  // namespace ImageStore

// The drops only log: the ScreenObjects keep their font and sprite, which the test still has to
// release.
void DropPlayfieldDeviceObjects() { Log("playfield drop"); }
void DropMenuDeviceObjects() { Log("menu drop"); }
void DropRecorderScreenDeviceObjects() { Log("recorder drop"); }

namespace Dance {
void SetTransformTarget(float* sixteenFloats) { Doubles::transformTarget = sixteenFloats; }
}  // namespace Dance

void ReleasePlayfieldDeviceObjects() { Doubles::Release("playfield", Doubles::playfield); }
void RestorePlayfieldDeviceObjects() { Doubles::Restore("playfield", Doubles::playfield); }
void ReleaseMenuDeviceObjects() { Doubles::Release("menu", Doubles::menu); }
void RestoreMenuDeviceObjects() { Doubles::Restore("menu", Doubles::menu); }
void ReleaseRecorderScreenDeviceObjects() { Doubles::Release("recorder", Doubles::recorder); }
void RestoreRecorderScreenDeviceObjects() { Doubles::Restore("recorder", Doubles::recorder); }
