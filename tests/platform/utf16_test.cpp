// The one conversion pair between the system's UTF-8 and the wide Windows calls.
#include <gtest/gtest.h>

#include <string>

#include "platform/utf16.h"

namespace {

// Both encodings are written out by hand, so each direction is checked against a fixed value and
// not against the other direction.
struct Case {
    const char* what;
    std::string utf8;
    std::u16string utf16;
    bool roundTrips;  // false: the UTF-8 was ill-formed and comes back with U+FFFD
};

TEST(Utf16, ConvertsBothWaysAndReplacesWhatIsIllFormed) {
    // The count of U+FFFD matters: a sequence cut short after a valid start gives one for all its
    // bytes (E3 83 gives one), while bytes that can't belong together give one each (ED A0 80
    // gives three, as A0 may not follow ED). The NUL case passes its length, since a plain literal
    // would end at the NUL.
    const Case cases[] = {
        {"empty", "", u"", true},
        {"ASCII", "maps\\short.json", u"maps\\short.json", true},
        {"accented (2 bytes)", "Caf\xC3\xA9 \xC3\x85", u"Caf\u00E9 \u00C5", true},
        {"Cyrillic (2 bytes)", "\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0", u"\u0401\u043B\u043A\u0430", true},
        {"CJK (3 bytes)", "\xE3\x83\x8F\xE3\x83\xBC\xE3\x83\x88.mp3", u"\u30CF\u30FC\u30C8.mp3", true},
        {"emoji (4 bytes, a surrogate pair)", "a\xF0\x9F\x8E\xB5z", u"a\U0001F3B5z", true},
        {"largest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
        {"stray continuation byte", "a\x80z", u"a\uFFFDz", false},
        {"ANSI byte, not UTF-8 (cp1252 e-acute)", "caf\xE9.mp3", u"caf\uFFFD.mp3", false},
        {"lead byte cut short by the end", "ab\xE3\x83", u"ab\uFFFD", false},
        {"lead byte cut short by ASCII", "\xE3\x83z", u"\uFFFDz", false},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD", false},
        {"overlong 3-byte form", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", false},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
        {"impossible bytes", "\xFE\xFF", u"\uFFFD\uFFFD", false},
        {"NUL kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Platform::Utf8ToUtf16(c.utf8), c.utf16) << c.what;
        // Starts from the expected UTF-16, so a wrong result above can't spoil this half.
        const std::string back = Platform::Utf16ToUtf8(c.utf16);
        // Ill-formed bytes are lost once replaced, so here only the presence of a replacement is
        // checked.
        if (c.roundTrips) EXPECT_EQ(back, c.utf8) << c.what;
        else EXPECT_NE(back.find("\xEF\xBF\xBD"), std::string::npos) << c.what;  // U+FFFD, as UTF-8
    }
}

TEST(Utf16, UnpairedSurrogatesBecomeReplacements) {
    EXPECT_EQ(Platform::Utf16ToUtf8(std::u16string{u'a', char16_t(0xD83C)}), "a\xEF\xBF\xBD");
    EXPECT_EQ(Platform::Utf16ToUtf8(std::u16string{char16_t(0xDFB5), u'z'}), "\xEF\xBF\xBDz");
    // Only the first lead is replaced; the second must still pair with the trail, D83C DFB5 giving
    // U+1F3B5.
    EXPECT_EQ(Platform::Utf16ToUtf8(std::u16string{char16_t(0xD83C), char16_t(0xD83C), char16_t(0xDFB5)}),
              "\xEF\xBF\xBD\xF0\x9F\x8E\xB5");
}

}  // namespace
