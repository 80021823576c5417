// The debugger output and whoever else takes its lines (the player's log).
#include <atomic>

#include "platform/platform.h"

namespace {
std::atomic<void (*)(const char*)> sink{nullptr};
}  // namespace

namespace Platform {

void SetDebugOutputSink(void (*to)(const char* text)) { sink.store(to, std::memory_order_release); }

void DebugOutput(const char* text) {
    SystemDebugOutput(text);
    if (void (*to)(const char*) = sink.load(std::memory_order_acquire)) to(text);
}

}  // namespace Platform
