#pragma once
// Names of Windows virtual-key codes, as a player knows the keys.
#include <cstdint>
#include <string>

// "Enter", "Backspace", "F4", "Left", "A", "Num 5", ...; a code without a
// name reads "Key 0x" and its hex value. Punctuation keys carry the
// characters of the US layout.
std::string KeyName(int32_t virtualKey);
