/*
 * Reads and sets the overlay mode, kept unchecked in the shared key table.
 */
#pragma once
#include <cstdint>

enum OverlayMode : int32_t { Off = 0, Menu = 1, Play = 2, Recorder = 3 };

OverlayMode GetOverlayMode();
void SetOverlayMode(int32_t mode);
