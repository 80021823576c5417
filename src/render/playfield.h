#pragma once
#include "render/host_device.h"

void DrawPlayfield(HostDevice* device);
// Device reset: fonts and sprites go through it, some textures are released.
void ReleasePlayfieldDeviceObjects();
void RestorePlayfieldDeviceObjects();
