#pragma once
#include "render/host_device.h"

void UpdateMenu(float dt);
// The menu closes (its key, or a mode of its own): a page that runs something stops it.
void CloseMenu();
void DrawMenu(HostDevice* device);
// Through the narrow (ANSI) loader, as the menu has always read it.
extern const char* const MenuBackgroundFile;
void ReleaseMenuDeviceObjects();
void RestoreMenuDeviceObjects();
