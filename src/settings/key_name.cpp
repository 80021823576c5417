/*
 * Turns key codes into readable names and names typed by people back into codes. Both directions
 * rest on the same table and code ranges: the reverse lookup asks the forward one for the name of
 * each code from 1 to 0xFF and compares the two without case, spaces or tabs. A name added for
 * display can therefore be typed as well, while extra spellings sit in a second table used for
 * reading only. Nothing here changes shared state, so calls need no order.
 */
#include "settings/key_name.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Row type of both tables; the names are string literals, so nothing has to be freed.
struct NamedKey {
    int32_t code;
    const char* name;
};

// Everything outside the runs of digits, letters, keypad digits and F keys.
constexpr NamedKey NamedKeys[] = {
    {0x01, "Left Mouse"},     {0x02, "Right Mouse"},     {0x03, "Break"},
    {0x04, "Middle Mouse"},   {0x05, "Mouse 4"},         {0x06, "Mouse 5"},
    {0x08, "Backspace"},      {0x09, "Tab"},             {0x0C, "Clear"},
    {0x0D, "Enter"},          {0x10, "Shift"},           {0x11, "Ctrl"},
    {0x12, "Alt"},            {0x13, "Pause"},           {0x14, "Caps Lock"},
    {0x15, "Kana"},           {0x19, "Kanji"},           {0x1B, "Esc"},
    {0x1C, "Convert"},        {0x1D, "Non Convert"},     {0x20, "Space"},
    {0x21, "Page Up"},        {0x22, "Page Down"},       {0x23, "End"},
    {0x24, "Home"},           {0x25, "Left"},            {0x26, "Up"},
    {0x27, "Right"},          {0x28, "Down"},            {0x29, "Select"},
    {0x2A, "Print"},          {0x2B, "Execute"},         {0x2C, "Print Screen"},
    {0x2D, "Insert"},         {0x2E, "Delete"},          {0x2F, "Help"},
    {0x5B, "Left Windows"},   {0x5C, "Right Windows"},   {0x5D, "Menu"},
    {0x5F, "Sleep"},          {0x6A, "Num *"},           {0x6B, "Num +"},
    {0x6C, "Num Separator"},  {0x6D, "Num -"},           {0x6E, "Num ."},
    {0x6F, "Num /"},          {0x90, "Num Lock"},        {0x91, "Scroll Lock"},
    {0xA0, "Left Shift"},     {0xA1, "Right Shift"},     {0xA2, "Left Ctrl"},
    {0xA3, "Right Ctrl"},     {0xA4, "Left Alt"},        {0xA5, "Right Alt"},
    {0xA6, "Browser Back"},   {0xA7, "Browser Forward"}, {0xA8, "Browser Refresh"},
    {0xA9, "Browser Stop"},   {0xAA, "Browser Search"},  {0xAB, "Browser Favorites"},
    {0xAC, "Browser Home"},   {0xAD, "Volume Mute"},     {0xAE, "Volume Down"},
    {0xAF, "Volume Up"},      {0xB0, "Next Track"},      {0xB1, "Previous Track"},
    {0xB2, "Stop Media"},     {0xB3, "Play/Pause"},      {0xB4, "Mail"},
    {0xB5, "Select Media"},   {0xB6, "Launch App 1"},    {0xB7, "Launch App 2"},
    {0xBA, ";"},              {0xBB, "="},               {0xBC, ","},
    {0xBD, "-"},              {0xBE, "."},               {0xBF, "/"},
    {0xC0, "`"},              {0xDB, "["},               {0xDC, "\\"},
    {0xDD, "]"},              {0xDE, "'"},
};
}  // namespace

// Gives every code some text, even one that is not in the table, so callers need no failure case.
std::string KeyName(int32_t virtualKey) {
    const int32_t k = virtualKey;
    // Digit and letter codes equal their ASCII characters. Only capitals count: 0x61 is 'a' in
    // ASCII but keypad 1 as a key code, which the next test handles.
    if ((k >= '0' && k <= '9') || (k >= 'A' && k <= 'Z')) return std::string(1, static_cast<char>(k));
    if (k >= 0x60 && k <= 0x69) return "Num " + std::string(1, static_cast<char>('0' + (k - 0x60)));
    // 0x70 gives F1, and 0x87 gives 0x87 - 0x70 + 1 = F24.
    if (k >= 0x70 && k <= 0x87) return "F" + std::to_string(k - 0x70 + 1);
    for (const NamedKey& key : NamedKeys)
        if (key.code == k) return key.name;
    // The longest result is "Key 0x" and eight hex digits, 15 bytes with the terminator; a
    // negative code takes all eight.
    char text[24];
    std::snprintf(text, sizeof text, "Key 0x%02X", static_cast<unsigned>(static_cast<uint32_t>(k)));
    return text;
}

namespace {
// Lower case without spaces, so "Page Up", "page up" and "PageUp" meet.
std::string Squeezed(const std::string& text) {
    std::string out;
    // The unsigned char cast matters: std::tolower is undefined for negative values other than
    // EOF, which bytes of non-ASCII text can be.
    for (const char c : text)
        if (c != ' ' && c != '\t') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Other names players use for the same keys, squeezed.
constexpr NamedKey OtherNames[] = {
    {0x0D, "return"},      {0x1B, "escape"},      {0x08, "back"},         {0x20, "spacebar"},
    {0x11, "control"},     {0x21, "pgup"},        {0x22, "pgdn"},         {0x22, "pgdown"},
    {0x2E, "del"},         {0x2D, "ins"},         {0x2C, "prtsc"},
    {0x26, "uparrow"},     {0x26, "arrowup"},     {0x28, "downarrow"},    {0x28, "arrowdown"},
    {0x25, "leftarrow"},   {0x25, "arrowleft"},   {0x27, "rightarrow"},   {0x27, "arrowright"},
    {0xA0, "lshift"},      {0xA1, "rshift"},      {0xA2, "lctrl"},        {0xA3, "rctrl"},
    {0xA4, "lalt"},        {0xA5, "ralt"},        {0x5B, "win"},          {0x5B, "lwin"},
    {0x5C, "rwin"},        {0x5D, "apps"},        {0xBA, "semicolon"},    {0xBB, "equals"},
    {0xBB, "plus"},        {0xBC, "comma"},       {0xBD, "minus"},        {0xBE, "period"},
    {0xBF, "slash"},       {0xC0, "backquote"},   {0xC0, "grave"},        {0xC0, "tilde"},
    {0xDB, "leftbracket"}, {0xDC, "backslash"},   {0xDD, "rightbracket"}, {0xDE, "apostrophe"},
    {0xDE, "quote"},       {0x00, "none"},
};
}  // namespace

// Tries the special forms first, then the other spellings, then the displayed names. On false,
// virtualKey keeps its old value, so a caller can preset a default.
bool KeyFromName(const std::string& name, int32_t& virtualKey) {
    std::string key = Squeezed(name);
    if (key.empty()) return false;
    // "Digit 5": a bare 5 in the settings file is key code 5.
    if (key.size() == 6 && key.compare(0, 5, "digit") == 0 && key[5] >= '0' && key[5] <= '9') {
        virtualKey = key[5];
        return true;
    }
    // Rewrites the prefix to match the squeezed display name: "Numpad 5" becomes "num5", as "Num
    // 5" does. A bare "numpad" is left alone.
    for (const char* pad : {"numpad", "keypad"})
        if (key.size() > std::strlen(pad) && key.compare(0, std::strlen(pad), pad) == 0)
            key = "num" + key.substr(std::strlen(pad));
    // What KeyName shows for a code without a name: "Key 0x4A".
    if (key.size() > 5 && key.compare(0, 5, "key0x") == 0) {
        char* end = nullptr;
        const unsigned long code = std::strtoul(key.c_str() + 5, &end, 16);
        // Thirteen characters are "key0x" plus eight hex digits, the most that fit 32 bits.
        // Trailing characters, as in "key0x4g", are refused too.
        if (*end != '\0' || key.size() > 13) return false;
        virtualKey = static_cast<int32_t>(static_cast<uint32_t>(code));
        return true;
    }
    // Compared without squeezing the table's side, so its entries must already be lower case and
    // without spaces.
    for (const NamedKey& other : OtherNames)
        if (key == other.name) {
            virtualKey = other.code;
            return true;
        }
    // Starts at 1, since 0 has no displayed name and is reached through "none" or "Key 0x00".
    for (int32_t code = 1; code <= 0xFF; ++code) {
        const std::string known = KeyName(code);
        if (known.compare(0, 6, "Key 0x") != 0 && Squeezed(known) == key) {
            virtualKey = code;
            return true;
        }
    }
    return false;
}
