#pragma once
#include <string>
#include <vector>

#include "render/host_device.h"

// `frameTime`: this frame's elapsed time, which counts the autoplay notice
// down. It is the frame's, not the chart's: a recording draws the playfield
// while no chart runs.
void DrawPlayfield(HostDevice* device, float frameTime);
// Device reset: fonts and sprites go through it, some textures are released
// (the next draw makes them again from the kept decoded pixels).
void ReleasePlayfieldDeviceObjects();
void RestorePlayfieldDeviceObjects();
// Every image file the playfield draws, in the order it first needs them.
std::vector<std::string> PlayfieldImageFiles();
