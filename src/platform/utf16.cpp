/*
 * Converts text between UTF-8 and UTF-16 one code point at a time, with Put16 and Put8 as the
 * encoding halves of the two directions. Ill-formed input never stops a conversion: a replacement
 * character goes out and decoding carries on behind it. No state outlives a call.
 */
#include "platform/utf16.h"

#include <cstdint>

namespace Platform {
namespace {
constexpr char32_t Replacement = 0xFFFD;

// Expects at most 0x10FFFF and no surrogate, which the decoder's byte ranges ensure. U+1F600 less
// 0x10000 is 0xF600, whose upper and lower ten bits give D83D DE00.
void Put16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

void Put8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}
}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input, since no byte yields more than one unit: four bytes make at most a
    // pair.
    out.reserve(utf8.size());
    size_t i = 0;
    const size_t n = utf8.size();
    auto byte = [&](size_t k) { return static_cast<uint8_t>(utf8[k]); };
    while (i < n) {
        const uint8_t lead = byte(i);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        // The length the lead byte promises, and the range its second byte must
        // fall in, which excludes overlong forms, surrogates and values past U+10FFFF.
        size_t length = 0;
        uint8_t low = 0x80, high = 0xBF;
        char32_t c = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, c = lead & 0x0F;
            // E0 9F BF would be 0x7FF, which fits in two bytes; ED A0 80 would be 0xD800, a
            // surrogate.
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, c = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            out.push_back(Replacement);  // a stray continuation byte or an impossible lead
            ++i;
            continue;
        }
        // The longest well-formed start is replaced as one piece.
        size_t used = 1;
        // A byte that doesn't fit is left unconsumed and read again as a lead: E2 82 41 gives
        // U+FFFD, then "A".
        for (; used < length && i + used < n; ++used) {
            const uint8_t b = byte(i + used);
            if (b < (used == 1 ? low : 0x80) || b > (used == 1 ? high : 0xBF)) break;
            c = (c << 6) | (b & 0x3F);
        }
        if (used == length) Put16(out, c);
        else out.push_back(Replacement);
        i += used;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    // Only a starting size: one unit can become three bytes, as U+20AC does.
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        // The length check keeps a high surrogate at the very end from reading past the view.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = Replacement;
        }
        Put8(out, c);
    }
    return out;
}

}  // namespace Platform
