// The seam's UTF-8 <-> UTF-16 pair on any bytes: no crash, and what comes out
// is well-formed: converting it again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/utf16.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string wide = Platform::Utf8ToUtf16(bytes);
    const std::string utf8 = Platform::Utf16ToUtf8(wide);
    if (Platform::Utf8ToUtf16(utf8) != wide) std::abort();
    if (Platform::Utf16ToUtf8(Platform::Utf8ToUtf16(utf8)) != utf8) std::abort();
    // The same bytes read as UTF-16 units (unpaired surrogates included).
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i + 1 < size; i += 2) units[i / 2] = char16_t(data[i] | data[i + 1] << 8);
    const std::string fromUnits = Platform::Utf16ToUtf8(units);
    if (Platform::Utf16ToUtf8(Platform::Utf8ToUtf16(fromUnits)) != fromUnits) std::abort();
    return 0;
}
