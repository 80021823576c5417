#pragma once
// Names of Windows virtual-key codes, as a player knows the keys.
#include <cstdint>
#include <string>

// "Enter", "Backspace", "F4", "Left", "A", "Num 5", ...; a code without a
// name reads "Key 0x" and its hex value. Punctuation keys carry the
// characters of the US layout.
std::string KeyName(int32_t virtualKey);

// The key a player names in the settings file: every name KeyName gives (any
// case, spaces optional: "page up", "PageUp"), the usual other names ("Return",
// "Escape", "PgUp", "Numpad 5", "Comma", ...), "None" for no key (0), and
// "Key 0x4A". False when the text names no key.
bool KeyFromName(const std::string& name, int32_t& virtualKey);
