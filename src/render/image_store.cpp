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
    std::unique_ptr<const Pixels> pixels;  // once set, never replaced until Forget
};

// Never destroyed, like the loader thread below: at the process's exit (our
// library's static destructors) the loader may still be waiting on `wake`,
// and a condition variable destroyed under a waiter waits for it forever.
std::mutex& lock = *new std::mutex;
std::condition_variable& wake = *new std::condition_variable;
std::vector<std::unique_ptr<Entry>>& entries = *new std::vector<std::unique_ptr<Entry>>;
std::deque<Entry*>& queue = *new std::deque<Entry*>;
// Never destroyed while it runs: a joinable std::thread destroyed at the
// process's exit would end the game.
std::thread* loader = nullptr;
bool running = false;
bool stopping = false;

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

void LoaderLoop() {
    for (;;) {
        Entry* next = nullptr;
        {
            std::unique_lock<std::mutex> guard(lock);
            wake.wait(guard, [] { return stopping || !queue.empty(); });
            if (stopping) return;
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
        } else if (!e->pixels) {
            Publish(e, Decode(e->file));
        }
        pixels = e->pixels.get();
        return StatusOf(*e);
    } catch (const std::exception&) {  // out of memory for the entry: try again next frame
        return Status::Pending;
    }
}

void Forget() {
    StopLoader();
    std::lock_guard<std::mutex> guard(lock);
    queue.clear();
    entries.clear();
}

void BuildMipLevels(Pixels& image) {
    image.levels.resize(1);
    uint32_t w = image.width, h = image.height;
    while (w > 1 || h > 1) {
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
