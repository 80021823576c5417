#pragma once
#include "render/host_device.h"

void DrawPlayfield(HostDevice* device);
// Device reset: fonts and sprites go through it, some textures are released.
void ReleasePlayfieldDeviceObjects();
void RestorePlayfieldDeviceObjects();

// Tests only: every slot empty and the notice as at load, nothing released
// (the drawing fake owns its objects).
void ForgetPlayfieldObjects();
