// The image loader thread: its start, stop, and hand-over of decoded pixels to
// the render thread. Each entry publishes its own status: the loader stores
// the pixels, then the status; Find reads the status, then the pixels. Find
// takes no lock, so it never hears "not yet" for an image that is there, and
// never waits for the loader: it marks what it wants and posts a wake-up.
#include "render/image_store.h"

#include <semaphore.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "platform/memory_count.h"
#include "platform/platform.h"

namespace ImageStore {
namespace {
struct Entry {
    File file;                                   // set before the entry is published
    std::atomic<Entry*> next{nullptr};           // entries in the order they came; only ever appended
    std::atomic<Status> status{Status::Pending};
    std::atomic<const Pixels*> pixels{nullptr};  // set by the loader, taken or let go by the render thread
    std::atomic<bool> queued{false};             // asked for, and the loader has not finished that try
    std::atomic<uint64_t> askedAt{0};            // the tick count when the last try was asked for
};

// A missing file is tried again at most this often: each try opens the file
// and, on Windows, starts COM and the system's decoder, where a screen asks
// for its images every frame.
constexpr uint64_t kRetryMs = 1000;

// Never destroyed: at the process's exit (our library's static destructors)
// a loader may still be inside its wait. A POSIX semaphore: posting it never
// waits, and a post made while the loader is busy is kept for its next wait.
struct Wake {
    sem_t semaphore;
    Wake() { sem_init(&semaphore, 0, 0); }
    void Post() { sem_post(&semaphore); }
    // False once `ms` have gone by unwoken.
    bool WaitFor(int ms) {
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += ms / 1000;
        until.tv_nsec += long(ms % 1000) * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
            ++until.tv_sec;
            until.tv_nsec -= 1000000000L;
        }
        while (sem_timedwait(&semaphore, &until) != 0)
            if (errno == ETIMEDOUT) return false;  // else a signal interrupted it
        return true;
    }
};
Wake& wake = *new Wake;
std::atomic<Entry*> first{nullptr};
// Start and stop only (Find never takes it).
std::mutex& control = *new std::mutex;
std::atomic<bool> running{false};  // the loader is on: images are decoded off the caller's thread
std::atomic<bool> stopping{false};
// A loader with nothing to do for this long ends its thread (under Wine each
// thread holds about a megabyte of the game's memory); the next image asked
// for starts one. Detached: a joinable std::thread destroyed at the
// process's exit would end the game.
int idleEndMs = 2000;
std::atomic<bool> awake{false};  // a loader thread runs and will see what is queued
std::atomic<int> threads{0};     // loader threads not yet ended

bool Same(const File& a, const File& b) { return a.path == b.path && a.form == b.form && a.fit == b.fit; }

// The entry of `file`, appended when there is none. Lock-free: entries are
// never removed while the store is in use, so a walk never meets a freed one,
// and an append that loses the race looks at the winner before going on.
Entry* Lookup(const File& file) {
    std::atomic<Entry*>* link = &first;
    std::unique_ptr<Entry> added;
    for (;;) {
        Entry* e = link->load(std::memory_order_acquire);
        if (!e) {
            if (!added) {
                added = std::make_unique<Entry>();
                added->file = file;
            }
            if (link->compare_exchange_strong(e, added.get(), std::memory_order_acq_rel)) return added.release();
        }
        if (Same(e->file, file)) return e;
        link = &e->next;
    }
}

template <typename Visit>
void ForEach(Visit visit) {
    for (Entry* e = first.load(std::memory_order_acquire); e; e = e->next.load(std::memory_order_acquire)) visit(*e);
}

// Reads, decodes and builds the levels; null when any of it failed.
std::unique_ptr<const Pixels> Decode(const File& file) {
    try {
        auto pixels = std::make_unique<Pixels>();
        if (!DecodeImageFile(file.path, file.form, *pixels) || pixels->levels.empty()) return nullptr;
        ShrinkToFit(*pixels, file.fit);
        if (file.fit.oneLevel) return pixels;
        BuildMipLevels(*pixels);
        const size_t unsampled = std::min<size_t>(file.fit.levels, pixels->levels.size() - 1);
        if (unsampled > 0) {
            pixels->levels.erase(pixels->levels.begin(), pixels->levels.begin() + std::ptrdiff_t(unsampled));
            pixels->width = std::max(1u, pixels->width >> unsampled);
            pixels->height = std::max(1u, pixels->height >> unsampled);
        }
        return pixels;
    } catch (const std::exception&) {  // out of memory: as a file that cannot be read
        return nullptr;
    }
}

// The pixels first, then the status that lets them be read.
void Publish(Entry& e, std::unique_ptr<const Pixels> pixels) {
    const Pixels* none = nullptr;
    if (pixels && e.pixels.compare_exchange_strong(none, pixels.get(), std::memory_order_release)) {
        MemoryCount::Add(MemoryCount::Kind::DecodedPixels, static_cast<int64_t>(Bytes(*pixels)));
        pixels.release();
    }
    e.status.store(e.pixels.load(std::memory_order_relaxed) ? Status::Ready : Status::Failed,
                   std::memory_order_release);
}

// The first entry asked for: the start-up's files in their order, then the rest.
Entry* FirstQueued() {
    for (Entry* e = first.load(std::memory_order_acquire); e; e = e->next.load(std::memory_order_acquire))
        if (e->queued.load(std::memory_order_seq_cst)) return e;
    return nullptr;
}

void LoaderLoop() {
    for (;;) {
        if (stopping.load(std::memory_order_acquire)) break;
        Entry* next = FirstQueued();
        if (!next) {
            if (wake.WaitFor(idleEndMs)) continue;
            // Idle: this thread ends, unless an image was asked for meanwhile.
            // Then it and the asker race for `awake`, and the winner goes on:
            // this thread, or the one the asker starts.
            awake.store(false, std::memory_order_seq_cst);
            if (!FirstQueued() || awake.exchange(true, std::memory_order_seq_cst)) break;
            continue;
        }
        Publish(*next, Decode(next->file));  // the slow part
        next->queued.store(false, std::memory_order_release);
    }
    threads.fetch_sub(1, std::memory_order_acq_rel);
}

bool StartThread() {
    threads.fetch_add(1, std::memory_order_acq_rel);
    try {
        std::thread(LoaderLoop).detach();
        return true;
    } catch (const std::exception&) {
        threads.fetch_sub(1, std::memory_order_acq_rel);
        return false;
    }
}

// Asked once until the loader has tried: a wake-up per try, not per frame. A
// loader thread is started where none runs.
void Queue(Entry& e, uint64_t now) {
    if (e.queued.exchange(true, std::memory_order_seq_cst)) return;
    e.askedAt.store(now, std::memory_order_relaxed);
    wake.Post();
    if (!awake.exchange(true, std::memory_order_seq_cst) && !StartThread()) {
        awake.store(false, std::memory_order_seq_cst);
        e.queued.store(false, std::memory_order_release);  // asked for again at its next draw
    }
}
}  // namespace

void StartLoader(const std::vector<File>& files, int idleMs) {
    std::lock_guard<std::mutex> guard(control);
    if (running.load(std::memory_order_relaxed)) return;
    idleEndMs = idleMs;
    try {
        const uint64_t now = Platform::TickCount64();
        for (const File& f : files) {
            Entry* e = Lookup(f);
            if (e->status.load(std::memory_order_acquire) != Status::Ready) {
                e->askedAt.store(now, std::memory_order_relaxed);
                e->queued.store(true, std::memory_order_release);
            }
        }
        stopping.store(false, std::memory_order_relaxed);
        awake.store(true, std::memory_order_seq_cst);
        if (!StartThread()) throw std::bad_alloc();
        running.store(true, std::memory_order_release);
    } catch (const std::exception&) {
        awake.store(false, std::memory_order_seq_cst);
        // No thread (or no memory): Find decodes on its caller's thread.
        ForEach([](Entry& e) { e.queued.store(false, std::memory_order_relaxed); });
    }
}

void StopLoader() {
    std::lock_guard<std::mutex> guard(control);
    if (!running.load(std::memory_order_relaxed)) return;
    running.store(false, std::memory_order_release);
    stopping.store(true, std::memory_order_release);
    while (threads.load(std::memory_order_acquire) > 0) {
        wake.Post();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    awake.store(false, std::memory_order_seq_cst);
    stopping.store(false, std::memory_order_relaxed);
    ForEach([](Entry& e) { e.queued.store(false, std::memory_order_relaxed); });
}

bool LoaderRunning() { return running.load(std::memory_order_acquire); }

bool LoaderThreadAlive() { return threads.load(std::memory_order_acquire) > 0; }

Status Find(const std::string& path, PathForm form, const Pixels*& pixels, Fit fit) {
    pixels = nullptr;
    try {
        Entry* e = Lookup({path, form, fit});
        Status status = e->status.load(std::memory_order_acquire);
        if (status != Status::Ready) {
            const uint64_t now = Platform::TickCount64();
            if (status == Status::Failed && now - e->askedAt.load(std::memory_order_relaxed) < kRetryMs) return status;
            if (running.load(std::memory_order_acquire)) {
                Queue(*e, now);
                return status;
            }
            e->askedAt.store(now, std::memory_order_relaxed);
            Publish(*e, Decode(e->file));
            status = e->status.load(std::memory_order_acquire);
        }
        if (status == Status::Ready) pixels = e->pixels.load(std::memory_order_acquire);
        return status;
    } catch (const std::exception&) {  // out of memory for the entry: try again next frame
        return Status::Pending;
    }
}

void Ask(const File& file) {
    if (!running.load(std::memory_order_acquire)) return;
    try {
        Entry* e = Lookup(file);
        if (e->status.load(std::memory_order_acquire) == Status::Ready) return;
        Queue(*e, Platform::TickCount64());
    } catch (const std::exception&) {  // out of memory for the entry: asked for at its draw instead
    }
}

void FreePixels::operator()(const Pixels* pixels) const {
    MemoryCount::Add(MemoryCount::Kind::DecodedPixels, -static_cast<int64_t>(Bytes(*pixels)));
    delete pixels;
}

OwnedPixels Take(const std::string& path, PathForm form, Fit fit) {
    try {
        Entry* e = Lookup({path, form, fit});
        if (e->status.load(std::memory_order_acquire) != Status::Ready) return nullptr;
        // A Ready entry is queued again only by the render thread, so the
        // loader has published it and writes nothing more of it while we take.
        e->status.store(Status::Pending, std::memory_order_release);
        return OwnedPixels(e->pixels.exchange(nullptr, std::memory_order_acq_rel));
    } catch (const std::exception&) {  // no entry could be made: there was nothing to take
        return nullptr;
    }
}

void Release(const std::string& path, PathForm form, Fit fit) {
    try {
        Entry* e = Lookup({path, form, fit});
        // The loader publishes only entries that are queued, and only the render
        // thread queues: one that is not stays as it is while we let it go.
        if (e->queued.load(std::memory_order_acquire)) return;
        e->status.store(Status::Pending, std::memory_order_release);
        if (const Pixels* p = e->pixels.exchange(nullptr, std::memory_order_acq_rel)) {
            MemoryCount::Add(MemoryCount::Kind::DecodedPixels, -static_cast<int64_t>(Bytes(*p)));
            delete p;
        }
    } catch (const std::exception&) {  // no entry could be made: there was nothing to let go
    }
}

void Forget() {
    StopLoader();
    // Tests only: nothing else uses the store now.
    for (Entry* e = first.exchange(nullptr); e;) {
        Entry* next = e->next.load(std::memory_order_relaxed);
        if (const Pixels* p = e->pixels.load(std::memory_order_relaxed))
            MemoryCount::Add(MemoryCount::Kind::DecodedPixels, -static_cast<int64_t>(Bytes(*p)));
        delete e->pixels.load(std::memory_order_relaxed);
        delete e;
        e = next;
    }
}

uint32_t LevelsUnsampled(float largestScale) {
    uint32_t skip = 0;
    while (skip < 16 && largestScale > 0.0f && largestScale * static_cast<float>(2u << skip) <= 1.0f) ++skip;
    return skip;
}

size_t Bytes(const Pixels& image) {
    size_t bytes = 0;
    for (const auto& level : image.levels) bytes += level.capacity() * sizeof(uint32_t);
    return bytes;
}

void ShrinkToFit(Pixels& image, Fit fit) {
    if (image.fileWidth == 0) {
        image.fileWidth = image.width;
        image.fileHeight = image.height;
    }
    const uint32_t w = fit.width && fit.width < image.width ? fit.width : image.width;
    const uint32_t h = fit.height && fit.height < image.height ? fit.height : image.height;
    if (w == image.width && h == image.height) return;
    const std::vector<uint32_t>& src = image.levels[0];
    std::vector<uint32_t> dst(static_cast<size_t>(w) * h);
    for (uint32_t y = 0; y < h; ++y) {
        // Source rows [y0, y1) and columns [x0, x1): at least one of each.
        const uint32_t y0 = static_cast<uint32_t>(uint64_t(y) * image.height / h);
        const uint32_t y1 = std::max(y0 + 1, static_cast<uint32_t>(uint64_t(y + 1) * image.height / h));
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t x0 = static_cast<uint32_t>(uint64_t(x) * image.width / w);
            const uint32_t x1 = std::max(x0 + 1, static_cast<uint32_t>(uint64_t(x + 1) * image.width / w));
            uint64_t sum[4] = {};
            for (uint32_t sy = y0; sy < y1; ++sy)
                for (uint32_t sx = x0; sx < x1; ++sx) {
                    const uint32_t p = src[size_t(sy) * image.width + sx];
                    for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
                }
            const uint64_t n = uint64_t(y1 - y0) * (x1 - x0);
            uint32_t out = 0;
            for (int c = 0; c < 4; ++c) out |= static_cast<uint32_t>((sum[c] + n / 2) / n) << (8 * c);
            dst[size_t(y) * w + x] = out;
        }
    }
    image.levels[0] = std::move(dst);  // moved, not copied: the file's size goes now
    image.levels.resize(1);
    image.width = w;
    image.height = h;
}

void BuildMipLevels(Pixels& image) {
    if (image.fileWidth == 0) {
        image.fileWidth = image.width;
        image.fileHeight = image.height;
    }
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
