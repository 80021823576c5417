#pragma once
// Decoded images, kept for the life of the process. A loader thread of ours
// reads and decodes the screens' image files into system-memory pixels, so
// the game's thread only turns ready pixels into textures: neither a screen's
// first frame nor a device reset reads or decodes a file there.
//
// The render thread never waits on the loader: it asks, and gets the pixels
// when they are complete, or hears that they are not there (yet).
#include <cstdint>
#include <string>
#include <vector>

namespace ImageStore {

// How a path reaches the file system: UTF-8 like every string of ours, or in
// the system's ANSI code page (the narrow loader the menu background uses).
enum class PathForm { Utf8, Ansi };

// 32-bit pixels, alpha in the top byte (A8R8G8B8), rows packed. levels[0] is
// the image itself; each later level halves the previous one (at least 1 px),
// down to 1 x 1, box-filtered.
struct Pixels {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<std::vector<uint32_t>> levels;
};

struct File {
    std::string path;
    PathForm form = PathForm::Utf8;
    // Drawn together with the other packed files: the loader puts them into
    // one atlas (see FindPacked), so a sprite can draw them all in one batch.
    bool packed = false;
};

enum class Status {
    Pending,  // never decoded yet; asked for and on its way
    Ready,    // `pixels` holds it
    Failed,   // the last try could not read or decode it; another is on its way
};

// Starts the loader thread, which decodes `files` in the given order and then
// anything asked for later. Once every packed file has had its first try, it
// builds the atlas of those that decoded; until then Find answers Pending for
// a packed file, so that a screen does not make a texture of its own for it. Without a running loader (never started, or it
// could not start) Find decodes on the caller's thread, as a plain loader would.
void StartLoader(const std::vector<File>& files);
// Stops and joins the loader (tests; the product's loader lives as long as the process).
void StopLoader();
bool LoaderRunning();

// Render thread: the pixels of a file, never waiting. A path never seen is
// queued; a failed one is queued again, so a file that appears later is found.
// `pixels` stays valid until Forget.
Status Find(const std::string& path, PathForm form, const Pixels*& pixels);

// Stops the loader and drops every image (tests).
void Forget();

// The atlas: packed images side by side in one image with fewer levels.
// Each image starts on a multiple of AtlasAlign and is surrounded by at least
// AtlasAlign texels repeating its own edge, so a level up to AtlasLevels - 1
// never mixes two images, and sampling across an image's edge behaves like
// clamping to it.
constexpr uint32_t AtlasAlign = 8;
constexpr uint32_t AtlasLevels = 4;  // AtlasAlign = 2^(AtlasLevels - 1)
constexpr uint32_t AtlasMaxSide = 2048;

// Where an image's level 0 lies in the atlas.
struct Placement {
    uint32_t x = 0, y = 0;
};

// A packed image: the atlas it is in, and where.
struct PackedImage {
    const Pixels* atlas = nullptr;  // valid until Forget
    uint64_t atlasId = 0;           // a new one for every atlas built
    Placement at;
    uint32_t width = 0, height = 0;
};

enum class Packing {
    InAtlas,  // `image` tells where
    Alone,    // not in the atlas (not packed, failed at its first try, not built
              // yet, or the images did not fit): Find has it
    Busy,     // the loader holds the store for a moment: ask again next frame
};

// Render thread: where `path`'s image lies in the atlas, never waiting.
Packing FindPacked(const std::string& path, PathForm form, PackedImage& image);

// Packs `images` (level 0 each) into an atlas with AtlasLevels levels (fewer
// when it is smaller), both sides powers of two and at most AtlasMaxSide,
// as small as this packer finds. False when they do not fit.
bool BuildAtlas(const std::vector<const Pixels*>& images, Pixels& atlas, std::vector<Placement>& at);

// Adds the smaller levels to an image that has only level 0, at most
// `maxLevels` levels in all (0: down to 1 x 1).
void BuildMipLevels(Pixels& image, uint32_t maxLevels = 0);

// The decoder behind the store, chosen at link time (the system's image
// decoder on Windows, a fake in native tests). Called on the loader thread, or
// on the caller's without one; fills level 0 only. False when the file is
// missing, unreadable or not an image.
bool DecodeImageFile(const std::string& path, PathForm form, Pixels& out);

}  // namespace ImageStore
