#pragma once
// Decoded images on their way to the device. A loader thread of ours reads and
// decodes the screens' image files into system-memory pixels, so the game's
// thread only turns ready pixels into textures: neither a screen's first frame
// nor a device reset reads or decodes a file there. Once a texture holds an
// image, its maker takes the pixels (Take) and lets them go: a 32-bit game has
// no room for a second copy. An image asked for again (a device reset
// released its texture) is decoded again by the loader.
//
// The render thread never waits on the loader: it asks, and gets the pixels
// when they are complete, or hears that they are not there (yet).
#include <cstdint>
#include <memory>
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
    // The file's own size: bigger than width x height where the image was
    // shrunk to fit (File::fit), and drawn as if it were that big.
    uint32_t fileWidth = 0;
    uint32_t fileHeight = 0;
};

// The most an image need be where it is drawn: a side bigger than this is
// shrunk to it as it is decoded. Zero: as the file has it.
struct Fit {
    uint32_t width = 0;
    uint32_t height = 0;
    // Levels never sampled where it is drawn (LevelsUnsampled): not kept. The
    // pixels then start at that level, and still stand for the whole file.
    uint32_t levels = 0;
    // Drawn at the size it was fitted to and never smaller (the window's
    // background): no smaller levels are made.
    bool oneLevel = false;
    bool operator==(const Fit&) const = default;
};
// What an image drawn over a whole window of this size needs.
inline Fit WindowFit(uint32_t width, uint32_t height) { return {width, height, 0, true}; }

struct File {
    std::string path;
    PathForm form = PathForm::Utf8;
    Fit fit;
};

enum class Status {
    Pending,  // never decoded yet; asked for and on its way
    Ready,    // `pixels` holds it
    Failed,   // the last try could not read or decode it; asked for, it is tried again once a second
};

// Starts the loader thread, which decodes `files` in the given order and then
// anything asked for later. Without a running loader (never started, or it
// could not start) Find decodes on the caller's thread, as a plain loader would.
void StartLoader(const std::vector<File>& files, int idleMs = 2000);
// Stops the loader and waits for its thread to end (tests; the product's
// loader stays on as long as the process).
void StopLoader();
bool LoaderRunning();
// A loader thread is there. One with nothing to do for `idleMs` ends (under
// Wine each thread holds about a megabyte of the game's memory); the next
// image asked for starts one again.
bool LoaderThreadAlive();

// Render thread: the pixels of a file, never waiting. A path never seen is
// queued; a failed one is queued again a second after its last try (on the
// platform's tick count), so a file that appears later is found.
// `pixels` stays valid until Take, Release or Forget.
Status Find(const std::string& path, PathForm form, const Pixels*& pixels, Fit fit = {});

// Render thread: queues a file for the loader thread, where it is not Ready
// and not queued yet; nothing without a running loader (never decodes here).
void Ask(const File& file);

// Frees pixels handed over by Take, and takes them off the memory count.
struct FreePixels {
    void operator()(const Pixels* pixels) const;
};
using OwnedPixels = std::unique_ptr<const Pixels, FreePixels>;
// Render thread: the Ready pixels of a file are handed over to the caller; the
// store keeps none, and the next Find of the file decodes it again. Null when
// the file is not Ready.
OwnedPixels Take(const std::string& path, PathForm form, Fit fit);

// Render thread: the pixels of a file at this fit are let go (a window of
// another size wants another). Asked for again, it is decoded again. Nothing
// while the loader is on it.
void Release(const std::string& path, PathForm form, Fit fit);

// Stops the loader and drops every image (tests).
void Forget();

// Adds the smaller levels to an image that has only level 0.
void BuildMipLevels(Pixels& image);
// Drawn at most at `largestScale` (1/2^k of its size or less), an image is
// sampled no finer than its level k: k.
uint32_t LevelsUnsampled(float largestScale);
// Shrinks level 0 (the only one) to at most `fit` a side, each new pixel the
// mean of the pixels it covers; a side within it is kept.
void ShrinkToFit(Pixels& image, Fit fit);
// The bytes all levels hold.
size_t Bytes(const Pixels& image);

// The decoder behind the store, chosen at link time (the system's image
// decoder on Windows, a fake in native tests). Called on the loader thread, or
// on the caller's without one; fills level 0 only. False when the file is
// missing, unreadable or not an image.
bool DecodeImageFile(const std::string& path, PathForm form, Pixels& out);

}  // namespace ImageStore
