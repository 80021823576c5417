// Names of virtual-key codes: each kind of key, the edges of every run, and
// codes without a name.
#include <gtest/gtest.h>

#include "settings/key_name.h"

namespace {
TEST(KeyNameTest, NamesEveryKindOfKeyAndShowsOtherCodesInHex) {
    struct Case { int32_t code; const char* name; };
    const Case cases[] = {
        {13, "Enter"},  {8, "Backspace"},   {115, "F4"},          {37, "Left"},      {38, "Up"},
        {39, "Right"},  {40, "Down"},       {27, "Esc"},          {32, "Space"},     {9, "Tab"},
        {16, "Shift"},  {0xA3, "Right Ctrl"}, {0x21, "Page Up"},  {0x2E, "Delete"},  {0x14, "Caps Lock"},
        // The edges of the runs.
        {'0', "0"},     {'9', "9"},         {'A', "A"},           {'Z', "Z"},        {0x60, "Num 0"},
        {0x65, "Num 5"}, {0x69, "Num 9"},   {0x70, "F1"},         {0x87, "F24"},     {0x6A, "Num *"},
        {0x6F, "Num /"}, {0xBA, ";"},       {0xDC, "\\"},         {0xDE, "'"},       {0x01, "Left Mouse"},
        // Just outside them, and codes nobody names.
        {0x3A, "Key 0x3A"}, {0x40, "Key 0x40"}, {0x5E, "Key 0x5E"}, {0x88, "Key 0x88"},
        {0, "Key 0x00"},  {0x07, "Key 0x07"}, {0xFF, "Key 0xFF"}, {0x1234, "Key 0x1234"}, {-1, "Key 0xFFFFFFFF"},
    };
    for (const Case& c : cases) EXPECT_EQ(KeyName(c.code), c.name) << c.code;
}
// What the settings file takes back: every name shown reads as its own key,
// so a player can write what the recorder screen shows.
TEST(KeyNameTest, EveryNameShownReadsBackAsItsKey) {
    for (int32_t code = 0; code <= 0xFF; ++code) {
        int32_t back = -1;
        EXPECT_TRUE(KeyFromName(KeyName(code), back)) << KeyName(code);
        EXPECT_EQ(back, code) << KeyName(code);
    }
    int32_t untouched = 7;
    for (const char* wrong : {"", " ", "Jay", "F0", "F25", "Key 0x", "Key 0x123456789", "Num", "Digit 10", "Ctrl+J"}) {
        EXPECT_FALSE(KeyFromName(wrong, untouched)) << wrong;
        EXPECT_EQ(untouched, 7) << wrong;
    }
}
}  // namespace
