#pragma once
#include "render/host_device.h"
#include "settings/overlay_mode.h"

using EndSceneFn = HostResult(PW_STDCALL*)(HostDevice*);

// The trampoline to the host's own end-of-scene code; set before the hook is enabled.
extern EndSceneFn hostEndScene;

// Stands in the place of IDirect3DDevice9::EndScene.
HostResult PW_STDCALL FrameDriver(HostDevice* device);
