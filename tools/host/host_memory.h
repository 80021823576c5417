#pragma once
// The two fixed places of the game's memory that the overlay uses, reproduced
// inside this program's own image: the device pointer and the 4x4 transform.
#include <cstdint>
#include <string>

constexpr uintptr_t kDevicePointerAddress = 0x982BDC;
constexpr uintptr_t kTransformAddress = 0x9B34B0;

// True when the image's zero-initialised block covers both places; otherwise
// `report` says where the block landed.
bool HostMemoryCoversFixedAddresses(std::string& report);

// The identity into the 16 floats (the game's transform before anyone moves it).
void ResetHostTransform();
// The 16 floats as they stand, element (r, c) at index 4r + c.
void ReadHostTransform(float out[16]);
// The device pointer as the game keeps it: a plain pointer-sized store.
void StoreHostDevicePointer(void* device);
