// The one per-frame entry: runs after the host's own end-of-scene, on its render thread.
#include "driver/frame_driver.h"
#include "driver/frame_work.h"

#include <atomic>
#include <string>

#include "audio/audio.h"
#include "gameplay/beatmap.h"
#include "gameplay/dance.h"
#include "platform/frame_clock.h"
#include "platform/memory_count.h"
#include "platform/platform.h"
#include "render/frame_slice.h"
#include "render/gfx.h"
#include "screens/menu/menu.h"
#include "screens/play/playfield.h"
#include "screens/recorder/recorder.h"
#include "settings/settings.h"

EndSceneFn hostEndScene = nullptr;

namespace {
bool autoplayKeyWasDown = false;
bool menuKeyWasDown = false;
bool retryKeyWasDown = false;
bool pauseKeyWasDown = false;
FrameClock frameClock;

// A key that is down now and was up in the previous frame; 0 is no key.
bool FreshKeyPress(int32_t key, bool& wasDown) {
    const bool down = key != 0 && Platform::IsKeyDown(key);
    const bool fresh = down && !wasDown;
    wasDown = down;
    return fresh;
}

bool FreshPress(int slot, bool& wasDown) { return FreshKeyPress(GetKeyTable()[slot], wasDown); }

// The overlay's own scene, opened at most once a frame by the first screen that
// draws, and only after the host's own end-of-scene succeeded.
struct OverlayScene {
    OverlayScene(HostDevice* device, bool allowed, bool atPresent = false)
        : device(device), allowed(allowed), atPresent(atPresent) {}

    HostDevice* device;
    bool allowed;
    bool atPresent;  // drawn just before a present: into the back buffer, whatever the game's target
    bool tried = false;
    bool open = false;
    Gfx::SavedTarget saved;

    bool Open() {
        if (!tried) {
            tried = true;
            open = allowed && (!atPresent || Gfx::AimAtBackBuffer(device, saved)) && Gfx::BeginScene(device);
        }
        return open;
    }
    // Closed through the device's own end-of-scene code (the hook's trampoline
    // where end-of-scene is hooked), then the game's target is put back.
    void Close() {
        if (open) hostEndScene(device);
        open = false;
        Gfx::RestoreTarget(device, saved);
    }
};

void RunGuarded(HostDevice* device, OverlayScene& scene);
OverlayFrames counted;
// What the Off frames make ahead: the menu's first, then the recorder screen's.
enum class Ahead { Menu, Recorder, Done };
Ahead ahead = Ahead::Menu;
std::atomic<bool> aheadHeld{false};

// One piece a frame, in the overlay's own scene (the pieces are drawn once
// unseen), and nothing once all are made: an Off frame then opens no scene.
void MakeAhead(HostDevice* device, OverlayScene& scene) {
    if (ahead == Ahead::Done || aheadHeld.load(std::memory_order_acquire) || FrameSlice::LeftMs() <= 0.0 ||
        !scene.Open())
        return;
    if (ahead == Ahead::Menu) {
        if (PrepareMenu(device, FrameSlice::LeftMs())) ahead = Ahead::Recorder;
    } else if (PrepareRecorderScreen(device, FrameSlice::LeftMs())) {
        ahead = Ahead::Done;
    }
}

// What the overlay holds, said once each time a mode has lasted two seconds
// (its images, sounds and playfield are made by then): a line for the log
// beside the game's own memory figures.
constexpr float MemorySettleSeconds = 2.0f;
OverlayMode memoryMode = Off;
float memoryModeSeconds = 0.0f;
bool memorySaid = false;

void SayMemoryOnceSettled(float dt) {
    const OverlayMode mode = GetOverlayMode();
    if (mode != memoryMode) {
        memoryMode = mode;
        memoryModeSeconds = 0.0f;
        memorySaid = false;
    }
    memoryModeSeconds += dt;
    if (memorySaid || memoryModeSeconds < MemorySettleSeconds) return;
    memorySaid = true;
    static constexpr const char* Names[] = {"Off", "Menu", "Play", "Recorder"};
    const char* name = mode >= Off && mode <= Recorder ? Names[mode] : "?";
    Platform::DebugOutput(("Pulsewick: memory in " + std::string(name) + ": " + MemoryCount::Report() + "\n").c_str());
}

uint64_t firstFrameReading = 0;
FrameWork work;

void RunOverlay(HostDevice* device, OverlayScene& scene) {
    if (FreshPress(AutoplayToggle, autoplayKeyWasDown)) Beatmap::ToggleAutoplay();

    const float dt = FrameClock::Tick(frameClock);

    // Every mode: the play, the dance and the recorder of this frame see this frame's keys.
    Beatmap::UpdateInput();

    if (FreshPress(MenuToggle, menuKeyWasDown)) {
        switch (GetOverlayMode()) {
        case Off: SetOverlayMode(Menu); break;
        case Menu:
            CloseMenu();
            SetOverlayMode(Off);
            break;
        case Play:
            // Leaving a play records nothing.
            Audio::StopSong();
            Dance::SetEnabled(false);
            SetOverlayMode(Menu);
            break;
        default: break;  // the recorder is left only through its own keys
        }
    }

    // A play's own keys, watched in every mode so that a key held into a play
    // does not act there. Retry also works from the results of the play.
    const bool retry = FreshKeyPress(GetSettings().RetryKey, retryKeyWasDown);
    const bool pause = FreshKeyPress(GetSettings().PauseKey, pauseKeyWasDown);
    if (GetOverlayMode() == Play) {
        if (retry) RetryChart();
        else if (pause) Beatmap::TogglePause();
    } else if (retry && GetOverlayMode() == Menu && ShowingResults()) {
        RetryChart();
    }

    PrepareMenuBackground(device);

    // The mode after the menu key is served in this very frame; a change made below waits for the next.
    switch (GetOverlayMode()) {
    case Menu:
        if (UpdateMenu(dt) == MenuRequest::OpenRecorder) {
            ResetRecorder();
            SetOverlayMode(Recorder);
        }
        if (scene.Open()) {
            DrawMenu(device);
            // A chart starts from the menu: its first frame finds the playfield made.
            if (GetOverlayMode() == Menu) PreparePlayfield(device, FrameSlice::LeftMs());
        }
        break;
    case Play:
        Beatmap::Update();
        if (Beatmap::GetPauseState() != PauseState::Paused) Dance::Update(dt);
        if (scene.Open()) DrawPlayfield(device, dt);
        break;
    case Recorder:
        RecorderFrame();
        if (!IsRecording()) {
            if (scene.Open()) DrawRecorderScreen(device);
        } else {
            Dance::Update(dt);
            if (scene.Open()) DrawPlayfield(device, dt);
        }
        break;
    default: MakeAhead(device, scene); break;
    }
    SayMemoryOnceSettled(dt);
}
}  // namespace

void MakeAheadAgain() { ahead = Ahead::Menu; }

void HoldMakeAhead(bool hold) { aheadHeld.store(hold, std::memory_order_release); }

HostResult PW_STDCALL FrameDriver(HostDevice* device) {
    // The host's scene is finished before anything of the overlay happens.
    const HostResult result = hostEndScene ? hostEndScene(device) : 0;
    // Direct3D draws only between BeginScene and EndScene. The overlay draws in a
    // scene of its own after the host's, which the device allows; when the host's
    // scene did not end cleanly, the overlay does not draw in that frame.
    OverlayScene scene{device, hostEndScene && result >= 0};
    RunGuarded(device, scene);
    return result;
}

OverlayFrames CountedOverlayFrames() {
    OverlayFrames frames = counted;
    frames.meanMs = work.MeanMs();
    frames.p99Ms = work.P99Ms();
    frames.worstMs = work.worstMs;
    return frames;
}

void PresentFrame(HostDevice* device) {
    OverlayScene scene{device, hostEndScene != nullptr, true};
    RunGuarded(device, scene);
}

namespace {
uint64_t counterFrequency = 0;

// Counts the frame; its start on the counter (0: no counter).
uint64_t Count() {
    uint64_t now = 0;
    if (!Platform::QueryCounter(now)) return 0;
    if (counted.frames++ == 0) firstFrameReading = now;
    if (counterFrequency == 0 && !Platform::QueryCounterFrequency(counterFrequency)) counterFrequency = 0;
    if (counterFrequency)
        counted.seconds = static_cast<double>(now - firstFrameReading) / static_cast<double>(counterFrequency);
    return now;
}

void CountWork(uint64_t start) {
    uint64_t now = 0;
    if (!start || !counterFrequency || !Platform::QueryCounter(now) || now < start) return;
    work.Add(static_cast<double>(now - start) * 1000.0 / static_cast<double>(counterFrequency));
}

void RunGuarded(HostDevice* device, OverlayScene& scene) {
    const uint64_t start = Count();
    FrameSlice::Start();
    try {
        RunOverlay(device, scene);
    } catch (...) {
        // Nothing of ours may stop the host's frame; its own result goes back untouched.
    }
    scene.Close();
    FrameSlice::End();
    CountWork(start);
}
}  // namespace
