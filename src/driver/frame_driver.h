#pragma once
#include <cstdint>

#include "render/host_device.h"
#include "settings/overlay_mode.h"

using EndSceneFn = HostResult(PW_STDCALL*)(HostDevice*);

// The host's own end-of-scene code, set before any hook is enabled: the hook's
// trampoline where end-of-scene is hooked, else the device's method itself.
extern EndSceneFn hostEndScene;

// Stands in the place of IDirect3DDevice9::EndScene: the game's scene ends,
// then the overlay's frame runs in a scene of its own.
HostResult PW_STDCALL FrameDriver(HostDevice* device);

// In a game whose end-of-scene calls are not known to be once a frame: the
// overlay's frame, run by the present hooks just before each presented frame,
// drawn into the back buffer in a scene of its own. The game's render target,
// depth buffer and viewport are the same afterwards.
void PresentFrame(HostDevice* device);

// The overlay's Off frames make the menu's and the recorder screen's device
// objects ahead, a piece a frame, until all are made; after a device reset
// (which releases some) or a new device, they make them again.
void MakeAheadAgain();
// While the start-up thread still works beside the first overlay frames
// (scanning the chart list, starting the sound output: files read and
// libraries loaded), nothing is made ahead, so that no piece shares its frame
// with that: the sprite made then cost a frame 3 to 10 ms under Wine.
void HoldMakeAhead(bool hold);

// How many overlay frames ran, the seconds from the first to the last, and
// the time the overlay's own work took in them (on the game's thread, from the
// counter: what the device's driver does later for our draws is not in it).
struct OverlayFrames {
    uint64_t frames = 0;
    double seconds = 0;
    double meanMs = 0;
    double p99Ms = 0;  // to the 0.1 ms below, 50 ms at most
    double worstMs = 0;
};
OverlayFrames CountedOverlayFrames();
