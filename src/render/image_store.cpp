// The image loader thread: its start, stop, and hand-over of decoded pixels to
// the render thread. The render thread only ever try-locks; when the loader
// holds the lock (for a pointer's worth of work) it hears "not yet" and asks
// again on its next frame.
#include "render/image_store.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace ImageStore {
namespace {
struct Entry {
    File file;
    bool done = false;    // decoded at least once, well or not
    bool queued = false;  // waiting for the loader or in its hands
    bool packed = false;  // to go into the atlas
    bool inAtlas = false;
    Placement at;
    std::unique_ptr<const Pixels> pixels;  // once set, never replaced until Forget
};

std::mutex lock;
std::condition_variable wake;
std::vector<std::unique_ptr<Entry>> entries;
std::deque<Entry*> queue;
// Never destroyed while it runs: a joinable std::thread destroyed at the
// process's exit (our library's static destructors) would end the game.
std::thread* loader = nullptr;
bool running = false;
bool stopping = false;
// The atlas has been built (or found impossible); until then packed files are Pending.
bool atlasDone = false;
std::unique_ptr<const Pixels> atlas;
uint64_t atlasId = 0;

Entry* Lookup(const std::string& path, PathForm form) {
    for (auto& e : entries)
        if (e->file.path == path && e->file.form == form) return e.get();
    return nullptr;
}

Entry* Add(const File& file) {
    entries.push_back(std::make_unique<Entry>());
    entries.back()->file = file;
    return entries.back().get();
}

void Enqueue(Entry* e) {
    if (e->queued) return;
    e->queued = true;
    queue.push_back(e);
}

// Reads, decodes and builds the levels; null when any of it failed.
std::unique_ptr<const Pixels> Decode(const File& file) {
    try {
        auto pixels = std::make_unique<Pixels>();
        if (!DecodeImageFile(file.path, file.form, *pixels) || pixels->levels.empty()) return nullptr;
        BuildMipLevels(*pixels);
        return pixels;
    } catch (const std::exception&) {  // out of memory: as a file that cannot be read
        return nullptr;
    }
}

void Publish(Entry* e, std::unique_ptr<const Pixels> pixels) {
    e->done = true;
    e->queued = false;
    if (pixels && !e->pixels) e->pixels = std::move(pixels);
}

// Every packed file has had its first try (and there is one at all).
bool AtlasDue() {
    if (atlasDone) return false;
    bool any = false;
    for (const auto& e : entries) {
        if (!e->packed) continue;
        if (!e->done) return false;
        any = true;
    }
    return any;
}

// Called with the lock held; builds without it. The entries' pixels are never
// replaced while the loader runs, so they can be read unlocked.
void MakeAtlas(std::unique_lock<std::mutex>& guard) {
    std::vector<Entry*> members;
    std::vector<const Pixels*> images;
    for (const auto& e : entries)
        if (e->packed && e->pixels) {
            members.push_back(e.get());
            images.push_back(e->pixels.get());
        }
    guard.unlock();
    auto built = std::make_unique<Pixels>();
    std::vector<Placement> at;
    bool ok = false;
    try {
        ok = !images.empty() && BuildAtlas(images, *built, at);
    } catch (const std::exception&) {  // out of memory: every image stays a texture of its own
    }
    guard.lock();
    if (ok) {
        for (size_t i = 0; i < members.size(); ++i) {
            members[i]->inAtlas = true;
            members[i]->at = at[i];
        }
        atlas = std::move(built);
        ++atlasId;
    }
    atlasDone = true;
}

void LoaderLoop() {
    for (;;) {
        Entry* next = nullptr;
        {
            std::unique_lock<std::mutex> guard(lock);
            if (stopping) return;
            if (AtlasDue()) {
                MakeAtlas(guard);
                continue;
            }
            wake.wait(guard, [] { return stopping || !queue.empty() || AtlasDue(); });
            if (stopping) return;
            if (queue.empty()) continue;  // the atlas is due
            next = queue.front();
            queue.pop_front();
        }
        auto pixels = Decode(next->file);  // outside the lock: this is the slow part
        std::lock_guard<std::mutex> guard(lock);
        Publish(next, std::move(pixels));
    }
}

Status StatusOf(const Entry& e) {
    if (e.pixels) return Status::Ready;
    return e.done ? Status::Failed : Status::Pending;
}
}  // namespace

void StartLoader(const std::vector<File>& files) {
    std::lock_guard<std::mutex> guard(lock);
    if (running) return;
    try {
        for (const File& f : files) {
            Entry* e = Lookup(f.path, f.form);
            if (!e) e = Add(f);
            e->packed = e->packed || f.packed;
            if (!e->pixels) Enqueue(e);
        }
        stopping = false;
        loader = new std::thread(LoaderLoop);
        running = true;
    } catch (const std::exception&) {
        // No thread (or no memory): Find decodes on its caller's thread.
        queue.clear();
        for (auto& e : entries) e->queued = false;
    }
}

void StopLoader() {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!running) return;
        stopping = true;
    }
    wake.notify_all();
    loader->join();
    delete loader;
    loader = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    running = false;
    stopping = false;
    queue.clear();
    for (auto& e : entries) e->queued = false;
}

bool LoaderRunning() {
    std::lock_guard<std::mutex> guard(lock);
    return running;
}

Status Find(const std::string& path, PathForm form, const Pixels*& pixels) {
    pixels = nullptr;
    std::unique_lock<std::mutex> guard(lock, std::try_to_lock);
    if (!guard.owns_lock()) return Status::Pending;
    try {
        Entry* e = Lookup(path, form);
        if (!e) e = Add({path, form});
        if (running) {
            if (!e->pixels) {
                const Status status = StatusOf(*e);
                Enqueue(e);
                guard.unlock();
                wake.notify_one();
                return status;
            }
            // Until the atlas is there, a packed image is not handed out alone.
            if (e->packed && !atlasDone) return Status::Pending;
        } else if (!e->pixels) {
            Publish(e, Decode(e->file));
        }
        pixels = e->pixels.get();
        return StatusOf(*e);
    } catch (const std::exception&) {  // out of memory for the entry: try again next frame
        return Status::Pending;
    }
}

Packing FindPacked(const std::string& path, PathForm form, PackedImage& image) {
    image = PackedImage{};
    std::unique_lock<std::mutex> guard(lock, std::try_to_lock);
    if (!guard.owns_lock()) return Packing::Busy;
    const Entry* e = atlas ? Lookup(path, form) : nullptr;
    if (!e || !e->inAtlas) return Packing::Alone;
    image = {atlas.get(), atlasId, e->at, e->pixels->width, e->pixels->height};
    return Packing::InAtlas;
}

void Forget() {
    StopLoader();
    std::lock_guard<std::mutex> guard(lock);
    queue.clear();
    entries.clear();
    atlas.reset();
    atlasDone = false;
}

namespace {
// Sizes in AtlasAlign units, the gutters included.
struct Cell {
    uint32_t w, h;
};

uint32_t Units(uint32_t texels) { return (texels + AtlasAlign - 1) / AtlasAlign; }

uint32_t Pow2AtLeast(uint32_t v) {
    uint32_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

// Skyline packing in units, `width` wide: each cell in `order` goes where its
// top ends lowest (leftmost of equals). The height used; 0 when a cell is
// wider than the atlas.
uint32_t Pack(const std::vector<Cell>& cells, const std::vector<size_t>& order, uint32_t width,
              std::vector<Placement>& at) {
    std::vector<uint32_t> sky(width, 0);
    uint32_t used = 0;
    for (size_t i : order) {
        const Cell& c = cells[i];
        if (c.w > width) return 0;
        uint32_t bestX = 0, bestY = UINT32_MAX;
        for (uint32_t x = 0; x + c.w <= width; ++x) {
            const uint32_t y = *std::max_element(sky.begin() + x, sky.begin() + x + c.w);
            if (y < bestY) {
                bestY = y;
                bestX = x;
            }
        }
        at[i] = {bestX, bestY};
        std::fill(sky.begin() + bestX, sky.begin() + bestX + c.w, bestY + c.h);
        used = std::max(used, bestY + c.h);
    }
    return used;
}
}  // namespace

bool BuildAtlas(const std::vector<const Pixels*>& images, Pixels& out, std::vector<Placement>& at) {
    constexpr uint32_t A = AtlasAlign;
    std::vector<Cell> cells;
    for (const Pixels* p : images) {
        if (p->width == 0 || p->height == 0 || p->levels.empty()) return false;
        if (p->width > AtlasMaxSide || p->height > AtlasMaxSide) return false;
        cells.push_back({Units(p->width) + 2, Units(p->height) + 2});
    }
    std::vector<size_t> order(images.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return cells[a].h != cells[b].h ? cells[a].h > cells[b].h : cells[a].w > cells[b].w;
    });
    // The smallest area over the widths tried.
    uint32_t bestW = 0, bestH = 0;
    std::vector<Placement> cellsAt(images.size()), bestAt;
    for (uint32_t w = 2 * A; w <= AtlasMaxSide; w *= 2) {
        const uint32_t used = Pack(cells, order, w / A, cellsAt);
        if (used == 0) continue;
        const uint32_t h = Pow2AtLeast(used * A);
        if (h > AtlasMaxSide) continue;
        if (bestW == 0 || uint64_t(w) * h < uint64_t(bestW) * bestH) {
            bestW = w;
            bestH = h;
            bestAt = cellsAt;
        }
    }
    if (bestW == 0) return false;

    // Each cell holds its image, and around it the image's edge texels repeated
    // to the cell's border.
    out.width = bestW;
    out.height = bestH;
    out.levels.assign(1, std::vector<uint32_t>(size_t(bestW) * bestH, 0));
    std::vector<uint32_t>& dst = out.levels[0];
    at.assign(images.size(), {});
    for (size_t i = 0; i < images.size(); ++i) {
        const Pixels& p = *images[i];
        const uint32_t cx = bestAt[i].x * A, cy = bestAt[i].y * A;
        at[i] = {cx + A, cy + A};
        for (uint32_t y = cy; y < cy + cells[i].h * A; ++y) {
            const uint32_t sy = std::min(y < at[i].y ? 0 : y - at[i].y, p.height - 1);
            const uint32_t* row = p.levels[0].data() + size_t(sy) * p.width;
            uint32_t* to = dst.data() + size_t(y) * bestW;
            for (uint32_t x = cx; x < cx + cells[i].w * A; ++x)
                to[x] = row[std::min(x < at[i].x ? 0 : x - at[i].x, p.width - 1)];
        }
    }
    BuildMipLevels(out, AtlasLevels);
    return true;
}

void BuildMipLevels(Pixels& image, uint32_t maxLevels) {
    image.levels.resize(1);
    uint32_t w = image.width, h = image.height;
    while ((w > 1 || h > 1) && (maxLevels == 0 || image.levels.size() < maxLevels)) {
        const std::vector<uint32_t>& src = image.levels.back();
        const uint32_t nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
        std::vector<uint32_t> dst(static_cast<size_t>(nw) * nh);
        for (uint32_t y = 0; y < nh; ++y) {
            const uint32_t y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
            for (uint32_t x = 0; x < nw; ++x) {
                const uint32_t x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
                const uint32_t p[4] = {src[size_t(y0) * w + x0], src[size_t(y0) * w + x1], src[size_t(y1) * w + x0],
                                       src[size_t(y1) * w + x1]};
                uint32_t out = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    uint32_t sum = 2;  // rounds to nearest
                    for (uint32_t v : p) sum += (v >> shift) & 0xFF;
                    out |= (sum / 4) << shift;
                }
                dst[size_t(y) * nw + x] = out;
            }
        }
        image.levels.push_back(std::move(dst));
        w = nw;
        h = nh;
    }
}

}  // namespace ImageStore
