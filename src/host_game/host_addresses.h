#pragma once
// Fixed places in the game's own image: where it keeps its Direct3D 9 device
// pointer, and the 4x4 transform (16 floats) its scene is drawn through.
#include <cstdint>

constexpr uintptr_t HostDevicePointer = 0x982BDC;
constexpr uintptr_t HostTransform = 0x9B34B0;
