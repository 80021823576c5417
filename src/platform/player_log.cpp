#include "platform/player_log.h"
#include "platform/local_time.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <new>
#include <string>
#include <thread>

#include "platform/file_writer.h"
#include "platform/platform.h"

namespace PlayerLog {
namespace {

// Lines wait here between the thread that says them and the writer's thread.
// A spin lock, held only to move text: a thread stopped at exit while holding
// it must not hang the exit, which then only tries it once.
struct Waiting {
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    std::string text;
    uint64_t dropped = 0;  // lines left out since the last writing
    std::string path;
    bool posted = false;  // a writing is on its way
};
Waiting& waiting = *new Waiting;  // never destroyed: the writer's thread and the exit may use it late
std::atomic<bool> taking{false};
std::atomic<bool> exiting{false};

constexpr size_t MaxWaitingBytes = 256 * 1024;
constexpr size_t MaxLineBytes = 2000;

class Hold {
public:
    Hold() {
        if (exiting.load(std::memory_order_acquire)) {
            held_ = !waiting.busy.test_and_set(std::memory_order_acquire);
            return;
        }
        while (waiting.busy.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
        held_ = true;
    }
    ~Hold() {
        if (held_) waiting.busy.clear(std::memory_order_release);
    }
    explicit operator bool() const { return held_; }

private:
    bool held_ = false;
};

// "2026-12-17 22:15:39.123 ", local time.
std::string Stamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    if (!LocalTimeOf(seconds, local)) return "";
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03lld ", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms);
    return text;
}

// The log grew full: it becomes "<path>.1", replacing the one before, and a
// new one begins. Where it cannot move, it starts again empty: the bound holds.
std::FILE* Rotate(std::FILE* file, const std::string& path) {
    std::fclose(file);
    const std::string previous = path + ".1";
    if (!Platform::ReplaceFileAtomically(path, previous)) {
        Platform::RemoveFile(previous);
        if (!Platform::ReplaceFileAtomically(path, previous)) return Platform::OpenFile(path, "w");
    }
    return Platform::OpenFile(path, "a");
}

// On the writer's thread (or the exiting one). Text mode: CR LF on Windows,
// counted as two bytes a line wherever it runs, so the file never passes the bound.
void Append(const std::string& path, const std::string& text) {
    std::FILE* file = Platform::OpenFile(path, "a");
    if (!file) return;
    std::fseek(file, 0, SEEK_END);
    const long start = std::ftell(file);
    uint64_t size = start > 0 ? static_cast<uint64_t>(start) : 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const size_t length = end - pos;
        if (size > 0 && size + length + 2 > MaxBytes) {
            file = Rotate(file, path);
            if (!file) return;
            size = 0;
        }
        std::fwrite(text.data() + pos, 1, length, file);
        std::fputc('\n', file);
        size += length + 2;
        pos = end + 1;
    }
    std::fclose(file);
}

std::string DroppedNote(uint64_t dropped) {
    return Stamp() + "Pulsewick: " + std::to_string(dropped) +
           " log lines left out: they came faster than the log could be written\n";
}

void Write() {
    std::string text, path;
    uint64_t dropped = 0;
    {
        Hold hold;
        if (!hold) return;
        text.swap(waiting.text);
        path = waiting.path;
        dropped = waiting.dropped;
        waiting.dropped = 0;
        waiting.posted = false;
    }
    if (dropped > 0) text += DroppedNote(dropped);
    if (!path.empty() && !text.empty()) Append(path, text);
}

// With the lock held: the writer's thread is asked to write, once at a time.
bool NeedsPosting() {
    if (waiting.path.empty() || waiting.posted || waiting.text.empty()) return false;
    waiting.posted = true;
    return true;
}

void Post() {
    if (FileWriter::Post(&Write)) return;
    Hold hold;  // not now: the next line tries again
    if (hold) waiting.posted = false;
}

void Sink(const char* text) { Say(text); }

}  // namespace

void Start() {
    taking.store(true, std::memory_order_release);
    Platform::SetDebugOutputSink(&Sink);
}

void SetPath(const std::string& path) {
    bool post = false;
    {
        Hold hold;
        if (!hold) return;
        waiting.path = path;
        post = NeedsPosting();
    }
    if (post) Post();
}

void Say(const char* text) {
    if (!taking.load(std::memory_order_acquire) || !text) return;
    bool post = false;
    try {
        const std::string stamp = Stamp();
        std::string lines;
        uint64_t count = 0;
        for (const char* p = text; *p;) {
            const char* end = p;
            while (*end && *end != '\n') ++end;
            size_t length = static_cast<size_t>(end - p);
            while (length > 0 && p[length - 1] == '\r') --length;
            if (length > 0) {
                lines += stamp;
                lines.append(p, length < MaxLineBytes ? length : MaxLineBytes);
                lines += '\n';
                ++count;
            }
            p = *end ? end + 1 : end;
        }
        if (count == 0) return;
        Hold hold;
        if (!hold) return;
        if (waiting.text.size() + lines.size() > MaxWaitingBytes) waiting.dropped += count;
        else waiting.text += lines;
        post = NeedsPosting();
    } catch (const std::bad_alloc&) {
        return;  // the line is lost, not the game
    }
    if (post) Post();
}

void BeginExit() { exiting.store(true, std::memory_order_release); }

void FinishAtExit() {
    BeginExit();
    std::string text, path;
    {
        Hold hold;
        if (!hold) return;
        text.swap(waiting.text);
        path = waiting.path;
        if (waiting.dropped > 0) text += DroppedNote(waiting.dropped);
        waiting.dropped = 0;
    }
    if (!path.empty() && !text.empty()) Append(path, text);
}

void Stop() {
    Platform::SetDebugOutputSink(nullptr);
    taking.store(false, std::memory_order_release);
    FileWriter::Flush();
    Hold hold;
    waiting.text.clear();
    waiting.path.clear();
    waiting.dropped = 0;
    waiting.posted = false;
    exiting.store(false, std::memory_order_release);
}

}  // namespace PlayerLog
