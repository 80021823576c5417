#pragma once
// The page the menu opens on when a chart has played to its end: how the play
// went, until a menu key goes on to the list.
#include <string>
#include <vector>

#include "gameplay/beatmap.h"
#include "render/gfx.h"
#include "render/host_device.h"

namespace Results {
// The chart a play is of, as the list names it ("artist - title").
void SetChart(const std::string& path, const std::string& name, const std::string& difficulty);
const std::string& ChartPath();

// Takes the figures and presses of the play that just ended.
void Open();
void Close();
bool IsOpen();
const PlayResult& Shown();

// Counts of the presses in `bins` equal steps of hit error from -window to
// +window (early first); a press beyond the window counts in the end bin.
// Misses say nothing of timing and are left out.
std::vector<int> Histogram(const std::vector<HitError>& hits, double window, int bins);

// In the menu's sprite batch, with its font.
void Draw(HostDevice* device, Gfx::Font* font, Gfx::Sprite* sprite);
// Made ahead of the page's first frame, with the menu's objects: false while
// its image is still being decoded. Then drawn once unseen in a batch of the
// sprite's, so that the device has it too.
bool MakeDeviceObjects(HostDevice* device);
void DrawUnseen(Gfx::Sprite* sprite);
// The bar image: made again by the next draw.
void ReleaseDeviceObjects();
}  // namespace Results
