#include "platform/file_writer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <utility>

#include "platform/file_writer_system.h"

namespace FileWriter {
namespace {

enum State : int { Free, Queued, Running };

// A fixed set of slots rather than a container: at process exit the slots are
// read without the lock, and a writer stopped halfway through a container's
// update would have left it in pieces.
struct Slot {
    std::atomic<int> state{Free};
    uint64_t order = 0;
    bool isJob = false;
    bool posted = false;  // Post's: nobody waits for it
    bool liveOnly = false;  // RunAndWait's: its caller waits for it alone; never run at exit
    FileWriterSystem::Prepared write;
    std::function<void()> job;  // a job's work, or what follows a replacement on the writer's thread
};
constexpr size_t kSlots = 32;

struct Writer {
    std::mutex lock;
    std::condition_variable finished;
    Slot slots[kSlots];
    uint64_t handedOver = 0;
    uint64_t jobsHandedOver = 0;  // those done on the spot too
    bool started = false, cannotStart = false;
};
// Never destroyed: the writer's thread and the exit path may use it while
// static destructors run.
Writer& writer = *new Writer;

bool Busy(const Slot& s) { return s.state.load(std::memory_order_acquire) != Free; }

void CarryOut(Slot& s, bool atExit = false) {
    if (!s.isJob) {
        FileWriterSystem::CarryOut(s.write);
        if (atExit || !s.job) return;
    }
    try {
        s.job();
    } catch (...) {  // a job's failure is its own; the writer goes on
    }
}

// The writer's thread: every slot handed over, oldest first.
void Work() {
    for (;;) {
        Slot* next = nullptr;
        {
            std::lock_guard<std::mutex> guard(writer.lock);
            for (Slot& s : writer.slots)
                if (s.state.load(std::memory_order_relaxed) == Queued && (!next || s.order < next->order)) next = &s;
            if (!next) return;
            next->state.store(Running, std::memory_order_release);
        }
        CarryOut(*next);
        {
            std::lock_guard<std::mutex> guard(writer.lock);
            next->job = nullptr;
            next->state.store(Free, std::memory_order_release);
        }
        writer.finished.notify_all();
    }
}

// Waits (the lock held by `guard`) until `done` holds, waking the writer while
// it does not: a slot freed, everything written.
template <typename Done>
void WaitFor(std::unique_lock<std::mutex>& guard, Done done) {
    while (!done()) {
        guard.unlock();
        FileWriterSystem::Wake();
        guard.lock();
        if (!done()) writer.finished.wait_for(guard, std::chrono::milliseconds(10));
    }
}

// Hands `fill`'s slot over; when the writer's thread cannot start, the work is
// done here and now, as it would be without one. `posted`: neither wait for a
// slot nor do the work here; false instead. `liveOnly`: a job nobody but its
// caller waits for, left out at exit.
template <typename Fill>
bool HandOver(Fill fill, bool posted = false, bool liveOnly = false) {
    std::unique_lock<std::mutex> guard(writer.lock);
    if (!writer.started && !writer.cannotStart) {
        writer.started = FileWriterSystem::StartThread(&Work);
        writer.cannotStart = !writer.started;
    }
    if (posted && writer.cannotStart) return false;
    Slot* slot = nullptr;
    const auto found = [&] {
        for (Slot& s : writer.slots)
            if (!Busy(s)) return (slot = &s) != nullptr;
        return false;
    };
    if (posted) {
        if (!found()) return false;
    } else {
        WaitFor(guard, found);
    }
    try {
        fill(*slot);
    } catch (const std::bad_alloc&) {
        slot->job = nullptr;
        return false;
    }
    slot->posted = posted;
    slot->liveOnly = liveOnly;
    if (slot->isJob && !posted && !liveOnly) ++writer.jobsHandedOver;
    if (writer.cannotStart) {
        slot->state.store(Running, std::memory_order_release);  // nobody else takes it meanwhile
        guard.unlock();
        CarryOut(*slot);
        guard.lock();
        slot->job = nullptr;
        slot->state.store(Free, std::memory_order_release);
        return true;
    }
    slot->order = ++writer.handedOver;
    slot->state.store(Queued, std::memory_order_release);
    guard.unlock();
    FileWriterSystem::Wake();
    return true;
}

}  // namespace

bool Replace(const std::string& path, const std::string& text) {
    return HandOver([&](Slot& s) {
        s.isJob = false;
        s.job = nullptr;
        s.write = {};
        FileWriterSystem::Prepare(path, text, s.write);
    });
}

bool ReplaceMovingAside(const std::string& path, const std::string& text, const std::string& asideFrom,
                        const std::string& asideTo, std::function<void()> done) {
    return HandOver([&](Slot& s) {
        s.isJob = false;
        s.write = {};
        FileWriterSystem::Prepare(path, text, s.write);
        FileWriterSystem::PrepareAside(asideFrom, asideTo, s.write);
        s.job = std::move(done);
    });
}

bool Run(std::function<void()> job) {
    return HandOver([&](Slot& s) {
        s.isJob = true;
        s.job = std::move(job);
    });
}

bool Post(std::function<void()> job) {
    return HandOver(
        [&](Slot& s) {
            s.isJob = true;
            s.job = std::move(job);
        },
        true);
}

bool RunAndWait(std::function<void()> job) {
    std::atomic<bool> done{false};  // set once the job ran, whether or not it threw
    const bool handedOver = HandOver(
        [&](Slot& s) {
            s.isJob = true;
            s.job = [&, work = std::move(job)] {
                try {
                    work();
                } catch (...) {
                }
                done.store(true, std::memory_order_release);
            };
        },
        false, true);
    if (!handedOver) return false;
    std::unique_lock<std::mutex> guard(writer.lock);
    WaitFor(guard, [&] { return done.load(std::memory_order_acquire); });
    return true;
}

uint64_t JobsHandedOver() {
    std::lock_guard<std::mutex> guard(writer.lock);
    return writer.jobsHandedOver;
}

bool Pending(const std::string& path, std::string& text) {
    std::lock_guard<std::mutex> guard(writer.lock);
    const Slot* newest = nullptr;
    for (const Slot& s : writer.slots)
        if (Busy(s) && !s.isJob && (s.write.path == path || s.write.asidePath == path) &&
            (!newest || s.order > newest->order))
            newest = &s;
    if (!newest) return false;
    if (newest->write.path == path) text = newest->write.bytes;
    else text.clear();
    return true;
}

namespace {
void WaitUntilDone(bool jobsOnly) {
    std::unique_lock<std::mutex> guard(writer.lock);
    uint64_t last = 0;
    for (const Slot& s : writer.slots)
        if (Busy(s) && (!jobsOnly || (s.isJob && !s.posted && !s.liveOnly)) && s.order > last) last = s.order;
    WaitFor(guard, [&] {
        for (const Slot& s : writer.slots)
            if (Busy(s) && s.order <= last && (!jobsOnly || (!s.posted && !s.liveOnly))) return false;
        return true;
    });
}
}  // namespace

void Flush() { WaitUntilDone(false); }

void WaitForJobs() { WaitUntilDone(true); }

void FinishAtExit() {
    // Oldest first, by insertion into a fixed array: no memory is taken.
    Slot* left[kSlots];
    size_t count = 0;
    for (Slot& s : writer.slots) {
        if (!Busy(s)) continue;
        size_t i = count++;
        for (; i > 0 && left[i - 1]->order > s.order; --i) left[i] = left[i - 1];
        left[i] = &s;
    }
    // A replacement the stopped writer was inside is done again from its start:
    // it is whole each time and takes nothing that writer may have held. A job
    // it was inside is not: the writer may have been stopped holding the heap,
    // which the job would need again. Its file keeps what it had, since it is
    // only ever replaced whole.
    for (size_t i = 0; i < count; ++i) {
        Slot& s = *left[i];
        if (!s.isJob || (s.state.load(std::memory_order_acquire) == Queued && !s.liveOnly)) CarryOut(s, true);
        s.state.store(Free, std::memory_order_release);
    }
}

}  // namespace FileWriter
