#pragma once
// Work that can wait for a later frame (images put on the device before they
// are seen) shares a slice of each frame's overlay time, counted from the
// moment the overlay's work in the frame began. What a screen must do in the
// frame is not counted against anything; it only leaves less of the slice.
namespace FrameSlice {

// A piece's cost is known only after it is made, and under Wine one runs up
// to about 1.5 ms past its estimate: 2.5 ms keeps a frame within 4.
constexpr double SliceMs = 2.5;

// The frame driver, when the overlay's work in a frame begins and ends.
void Start();
void End();
// Whether a frame's work is under way, and how many have begun.
bool InFrame();
unsigned Frame();
// What is left of this frame's slice now (negative once it is spent); the
// whole slice outside a frame (tools that draw without the driver).
double LeftMs();

}  // namespace FrameSlice
