/*
 * Times each frame's overlay work from one shared start stamp, which LeftMs measures against until
 * End.
 */
#include "render/frame_slice.h"

#include <chrono>

namespace {
using Clock = std::chrono::steady_clock;
bool started = false;
unsigned frames = 0;
Clock::time_point frameStart;
}  // namespace

namespace FrameSlice {

void Start() {
    started = true;
    ++frames;
    frameStart = Clock::now();
}

// The count stays, so Frame() still names the last frame begun.
void End() { started = false; }

bool InFrame() { return started; }

unsigned Frame() { return frames; }

double LeftMs() {
    if (!started) return SliceMs;
    // 3 ms after Start this gives -0.5.
    return SliceMs - std::chrono::duration<double, std::milli>(Clock::now() - frameStart).count();
}

}  // namespace FrameSlice
