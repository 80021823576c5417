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
};

enum class Status {
    Pending,  // never decoded yet; asked for and on its way
    Ready,    // `pixels` holds it
    Failed,   // the last try could not read or decode it; asked for, it is tried again once a second
};

// Starts the loader thread, which decodes `files` in the given order and then
// anything asked for later. Without a running loader (never started, or it
// could not start) Find decodes on the caller's thread, as a plain loader would.
void StartLoader(const std::vector<File>& files);
// Stops and joins the loader (tests; the product's loader lives as long as the process).
void StopLoader();
bool LoaderRunning();

// Render thread: the pixels of a file, never waiting. A path never seen is
// queued; a failed one is queued again a second after its last try (on the
// platform's tick count), so a file that appears later is found.
// `pixels` stays valid until Forget.
Status Find(const std::string& path, PathForm form, const Pixels*& pixels);

// Stops the loader and drops every image (tests).
void Forget();

// Adds the smaller levels to an image that has only level 0.
void BuildMipLevels(Pixels& image);

// The decoder behind the store, chosen at link time (the system's image
// decoder on Windows, a fake in native tests). Called on the loader thread, or
// on the caller's without one; fills level 0 only. False when the file is
// missing, unreadable or not an image.
bool DecodeImageFile(const std::string& path, PathForm form, Pixels& out);

}  // namespace ImageStore
