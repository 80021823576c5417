#include "render/frame_slice.h"

#include <chrono>

namespace {
using Clock = std::chrono::steady_clock;
bool started = false;
Clock::time_point frameStart;
}  // namespace

namespace FrameSlice {

void Start() {
    started = true;
    frameStart = Clock::now();
}

double LeftMs() {
    if (!started) return SliceMs;
    return SliceMs - std::chrono::duration<double, std::milli>(Clock::now() - frameStart).count();
}

}  // namespace FrameSlice
