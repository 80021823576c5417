#pragma once
// The one UTF-8 <-> UTF-16 conversion pair of the system. Text inside is UTF-8;
// the Windows seam speaks UTF-16 (wchar_t is 16 bits there). Platform-free, so
// that every lane converts the same way.
#include <string>
#include <string_view>

namespace Platform {

// Each ill-formed piece of `utf8` (a stray or missing continuation byte, an
// overlong form, a surrogate, a value past U+10FFFF) becomes one U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);

// An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace Platform
