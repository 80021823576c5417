#pragma once
#include <string>
#include <vector>

#include "render/host_device.h"
#include "render/image_store.h"

// `frameTime`: this frame's elapsed time, which counts the autoplay notice
// down. It is the frame's, not the chart's: a recording draws the playfield
// while no chart runs.
void DrawPlayfield(HostDevice* device, float frameTime);
// Frames before a chart (the menu's), after their own drawing: the
// playfield's font, sprite and images made ahead, each image drawn once
// unseen. A chart's first frame then finds them on the device instead of
// making them all at once. `budgetMs` is what is left of the frame's time for
// it: nothing when none is left, otherwise one image, and more while they are
// expected to fit. The font and sprite come in a frame of their own.
void PreparePlayfield(HostDevice* device, double budgetMs);
// Device reset: fonts and sprites go through it, some textures are released
// (the next draw makes them again from the kept decoded pixels).
void ReleasePlayfieldDeviceObjects();
void RestorePlayfieldDeviceObjects();
// Every device object let go for good, to be made anew on the next draw.
void DropPlayfieldDeviceObjects();
// Every image file the playfield draws, in the order it first needs them, as
// it asks for them (the glyphs without the levels it never samples).
std::vector<ImageStore::File> PlayfieldImageFiles();
