#pragma once
#include "render/host_device.h"

// What the menu's step asks of the frame driver, which runs the other screens.
enum class MenuRequest { None, OpenRecorder };
MenuRequest UpdateMenu(float dt);
// The menu closes (its key, or a mode of its own): a page that runs something stops it.
void CloseMenu();
void DrawMenu(HostDevice* device);
// The results of the play that just ended are on screen (until a menu key).
bool ShowingResults();
// The chart started last, from its beginning, as the list starts it; nothing
// of the play it replaces is recorded. A chart that cannot start again
// returns to the list with its reason.
void RetryChart();
// Through the narrow (ANSI) loader, as the menu has always read it.
extern const char* const MenuBackgroundFile;
// Frames before the menu opens (the overlay's Off frames): what its first
// frame would make, of any page and of the results, made a piece a frame, and
// drawn once unseen, so that the first open costs what any other does. False
// until all of it is made; nothing while `budgetMs` (what is left of the
// frame's slice) is spent. After a device reset it makes again what the reset
// released.
bool PrepareMenu(HostDevice* device, double budgetMs);
// Every frame, whatever the mode: the background at the window's size is asked
// of the image loader whenever that size is new, so that the menu finds it made.
void PrepareMenuBackground(HostDevice* device);
void ReleaseMenuDeviceObjects();
void RestoreMenuDeviceObjects();
// Every device object let go for good, to be made anew on the next draw.
void DropMenuDeviceObjects();
