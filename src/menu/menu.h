#pragma once
#include "render/host_device.h"

void UpdateMenu(float dt);
void DrawMenu(HostDevice* device);
void ReleaseMenuDeviceObjects();
void RestoreMenuDeviceObjects();
