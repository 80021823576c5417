// The one per-frame entry: runs after the host's own end-of-scene, on its render thread.
#include "driver/frame_driver.h"

#include "audio/audio.h"
#include "gameplay/beatmap.h"
#include "gameplay/dance.h"
#include "platform/frame_clock.h"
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
FrameClock frameClock;

// A key that is down now and was up in the previous frame.
bool FreshPress(int slot, bool& wasDown) {
    const bool down = Platform::IsKeyDown(GetKeyTable()[slot]);
    const bool fresh = down && !wasDown;
    wasDown = down;
    return fresh;
}

// The overlay's own scene, opened at most once a frame by the first screen that
// draws, and only after the host's own end-of-scene succeeded.
struct OverlayScene {
    HostDevice* device;
    bool allowed;
    bool tried = false;
    bool open = false;

    bool Open() {
        if (!tried) {
            tried = true;
            open = allowed && Gfx::BeginScene(device);
        }
        return open;
    }
};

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
        Dance::Update(dt);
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
    default: break;
    }
}
}  // namespace

HostResult PW_STDCALL FrameDriver(HostDevice* device) {
    // The host's scene is finished before anything of the overlay happens.
    const HostResult result = hostEndScene ? hostEndScene(device) : 0;
    // Direct3D draws only between BeginScene and EndScene. The overlay draws in a
    // scene of its own after the host's, which the device allows; when the host's
    // scene did not end cleanly, the overlay does not draw in that frame.
    OverlayScene scene{device, hostEndScene && result >= 0};
    FrameSlice::Start();
    try {
        RunOverlay(device, scene);
    } catch (...) {
        // Nothing of ours may stop the host's frame; its own result goes back untouched.
    }
    // Closed through the host's own end-of-scene code: the device's method is our hook.
    if (scene.open) hostEndScene(device);
    return result;
}
