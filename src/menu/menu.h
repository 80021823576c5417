#pragma once
#include "render/host_device.h"

void UpdateMenu(float dt);
void DrawMenu(HostDevice* device);
void ReleaseMenuDeviceObjects();
void RestoreMenuDeviceObjects();

// Tests only: the menu as at load, nothing released (the drawing fake owns its objects).
void ForgetMenuState();
