#pragma once

// The thread that decodes songs ahead of their play position, apart from the
// output thread so that reading a file never holds up the sound. It runs
// `work` when woken and every few tens of milliseconds; `work` returns once
// every song is decoded as far ahead as it may be. A Win32 thread, or in native
// tests a fake that runs `work` whenever the hand-driven device renders.
namespace DecodeThread {

// True once the thread runs (a later call changes nothing); false when it
// cannot start, and a later call tries again. Without it no song loads.
bool Start(void (*work)());
void Wake();

}  // namespace DecodeThread
