#pragma once
// Lane presses with the moment they happened, not the frame that saw them. A
// thread of the platform layer watches the keyboard and stamps every fresh
// press (auto-repeat left out) with the performance counter; the render thread
// takes what has queued up once a frame.
#include <cstdint>
#include <vector>

namespace Platform {

struct KeyPress {
    int32_t virtualKey;  // as GetAsyncKeyState knows it (left/right Shift, Ctrl, Alt as the generic key)
    uint64_t counter;    // performance counter reading at the press
};

// Starts the sampling thread once; later calls only report whether it runs.
bool StartKeySampler();
// Ends the thread (tests; the game keeps it for its lifetime). Queued presses are dropped.
void StopKeySampler();
// Sets the hook again on a thread of its own (the old one is ended): Windows
// removes a low-level hook without notice once it misses the system's timeout.
// Presses still queued are kept. False when it cannot be set.
bool RenewKeySampler();
// Every press queued since the last call, oldest first. Never waits on the thread.
void TakeKeyPresses(std::vector<KeyPress>& presses);
// CPU time the sampling thread has used so far, in seconds (0 when it does not run).
double KeySamplerCpuSeconds();

}  // namespace Platform
