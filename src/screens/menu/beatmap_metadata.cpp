/*
 * Pulls three strings out of JSON text in one forward pass that still checks the grammar of what
 * it skips. ReadBeatmapMetadata clears the result and runs a Reader over the text. Its Read loop
 * alternates between taking a value and closing containers, while Key, String and Scalar move one
 * shared cursor and leave it just past what they accepted. A failure in any of them ends the pass,
 * so the result may then hold fields read earlier.
 */
#include "screens/menu/beatmap_metadata.h"

#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {
// Holds pointers into the caller's text, not a copy, so the text must outlive it. Read uses up the
// cursor, so a Reader serves for one pass.
class Reader {
public:
    Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool Read(BeatmapMetadata& out) {
        // Skips a UTF-8 byte order mark, which would otherwise fail the test for an opening brace.
        if (end_ - p_ >= 3 && static_cast<unsigned char>(p_[0]) == 0xEF &&
            static_cast<unsigned char>(p_[1]) == 0xBB && static_cast<unsigned char>(p_[2]) == 0xBF)
            p_ += 3;
        SkipSpace();
        if (p_ == end_ || *p_ != '{') return false;  // must be an object; anything else is refused
        // Containers open around the cursor: '{' or '['. Iterative, so nesting depth cannot
        // exhaust the stack.
        std::vector<char> open;
        std::string key;
        int field = -1;  // the top-level key just read: 0 title, 1 artist, 2 difficultyName
        // A key may come more than once; as in the JSON library, its last value
        // counts, so a value of the wrong type is judged only at the end.
        bool wrongType[3] = {};
        for (;;) {
            // At the start of a value.
            SkipSpace();
            if (p_ == end_) return false;
            const char c = *p_;
            // `field` keeps its number while nested values are read, so the depth is tested too:
            // in {"title":{"x":"y"}} the string "y" sits at depth 2 and is not taken as the title.
            const bool topLevelField = open.size() == 1 && field >= 0;
            // Overwritten at each occurrence: a title of 1 followed by a title of "a" ends as
            // false, the reverse order as true.
            if (topLevelField) wrongType[field] = c != '"';
            if (c == '{' || c == '[') {
                open.push_back(c);
                ++p_;
                SkipSpace();
                if (p_ == end_) return false;
                // An empty container is a whole value and goes on to the closing loop. Otherwise
                // an object must first give a key, while an array goes straight to its first
                // element.
                if (*p_ == (c == '{' ? '}' : ']')) {
                    ++p_;
                    open.pop_back();
                } else if (c == '{') {
                    if (!Key(open.size(), key, field)) return false;
                    continue;
                } else {
                    continue;
                }
            } else if (c == '"') {
                if (topLevelField) {
                    std::string* target[3] = {&out.title, &out.artist, &out.difficultyName};
                    bool* present[3] = {&out.hasTitle, &out.hasArtist, &out.hasDifficultyName};
                    // String appends, so the text of an earlier duplicate key has to go first.
                    target[field]->clear();
                    if (!String(target[field])) return false;
                    *present[field] = true;
                } else if (!String(nullptr)) {
                    return false;
                }
            } else if (!Scalar()) {
                return false;
            }
            // After a value: close containers or go on to the next element.
            for (;;) {
                if (open.empty())  // the first value is complete
                    return !wrongType[0] && !wrongType[1] && !wrongType[2];
                SkipSpace();
                if (p_ == end_) return false;
                const char k = open.back();
                if (*p_ == ',') {
                    ++p_;
                    // After a comma an object needs another key, so {"a":1,} fails in Key. In an
                    // array the outer loop expects a value, and [1,] fails in Scalar on the
                    // bracket.
                    if (k == '{') {
                        SkipSpace();
                        if (!Key(open.size(), key, field)) return false;
                    }
                    break;
                }
                // The closer must match the innermost open container, so [1} is refused.
                if (*p_ != (k == '{' ? '}' : ']')) return false;
                ++p_;
                open.pop_back();
            }
        }
    }

private:
    void SkipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    // A key and its colon; at the top level it names the field that follows.
    bool Key(size_t depth, std::string& key, int& field) {
        if (p_ == end_ || *p_ != '"') return false;
        // Top-level keys are decoded before they are compared, so one spelt with escapes still
        // matches. Deeper keys are only checked and leave `field` alone.
        if (depth == 1) {
            key.clear();
            if (!String(&key)) return false;
            field = key == "title" ? 0 : key == "artist" ? 1 : key == "difficultyName" ? 2 : -1;
        } else if (!String(nullptr)) {
            return false;
        }
        SkipSpace();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        return true;
    }

    static int Hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Four hex digits, most significant first: "00e9" gives 233. The cursor moves only on success.
    bool Hex4(uint32_t& value) {
        if (end_ - p_ < 4) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = Hex(p_[i]);
            if (h < 0) return false;
            value = value * 16 + static_cast<uint32_t>(h);
        }
        p_ += 4;
        return true;
    }

    // Splits the code point into groups of six bits from the low end, with the rest in the lead
    // byte: U+00E9 becomes C3 A9.
    static void AppendUtf8(std::string& s, uint32_t cp) {
        if (cp < 0x80) {
            s += static_cast<char>(cp);
        } else if (cp < 0x800) {
            s += static_cast<char>(0xC0 | (cp >> 6));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += static_cast<char>(0xE0 | (cp >> 12));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (cp >> 18));
            s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // One well-formed UTF-8 sequence (no overlong forms, no surrogates, at most U+10FFFF).
    bool Utf8Sequence() {
        // Reads the byte at the cursor unchecked, so the caller must not be at the end.
        const auto b = [this](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
        const unsigned char c = b(0);
        int length;
        // Narrowing this range is what bars the bad forms: E0 needs at least A0 and F0 at least
        // 90, or the form is overlong; ED stops at 9F, before the surrogates; F4 stops at 8F. Lead
        // bytes C0, C1 and F5 upwards match no case.
        unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
        if (c >= 0xC2 && c <= 0xDF) length = 2;
        else if (c == 0xE0) { length = 3; lo = 0xA0; }
        else if (c >= 0xE1 && c <= 0xEC) length = 3;
        else if (c == 0xED) { length = 3; hi = 0x9F; }
        else if (c >= 0xEE && c <= 0xEF) length = 3;
        else if (c == 0xF0) { length = 4; lo = 0x90; }
        else if (c >= 0xF1 && c <= 0xF3) length = 4;
        else if (c == 0xF4) { length = 4; hi = 0x8F; }
        else return false;
        // Must come before the later bytes are read, as the text may end in mid-sequence.
        if (end_ - p_ < length) return false;
        if (b(1) < lo || b(1) > hi) return false;
        for (int i = 2; i < length; ++i)
            if (b(i) < 0x80 || b(i) > 0xBF) return false;
        p_ += length;
        return true;
    }

    // A string at the cursor (on its opening quote); decoded into `out` when given.
    bool String(std::string* out) {
        ++p_;
        for (;;) {
            // Plain ASCII is gathered as a run and appended in one go; only quotes, escapes,
            // control bytes and multi-byte characters leave the inner loop.
            const char* run = p_;
            while (p_ != end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20 &&
                   static_cast<unsigned char>(*p_) < 0x80)
                ++p_;
            if (out) out->append(run, static_cast<size_t>(p_ - run));
            if (p_ == end_) return false;
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            // Control characters such as a raw line feed must be written as escapes in JSON.
            if (c < 0x20) return false;
            if (c >= 0x80) {
                const char* start = p_;
                if (!Utf8Sequence()) return false;
                if (out) out->append(start, static_cast<size_t>(p_ - start));
                continue;
            }
            // An escape.
            ++p_;
            if (p_ == end_) return false;
            const char e = *p_++;
            char plain;
            switch (e) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u': {
                uint32_t cp;
                if (!Hex4(cp)) return false;
                if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a lone low surrogate
                // A high surrogate counts only with a low one escaped right after it. D83D then
                // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    uint32_t low;
                    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
                    p_ += 2;
                    if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                if (out) AppendUtf8(*out, cp);
                // The character is already appended and `plain` is unset here, so the append below
                // is skipped.
                continue;
            }
            default:
                return false;
            }
            if (out) *out += plain;
        }
    }

    static bool Digit(char c) { return c >= '0' && c <= '9'; }

    // A number or a literal at the cursor.
    bool Scalar() {
        // Only the word itself is matched. In "nullx" the x is left for the closing loop, which
        // refuses it.
        for (std::string_view word : {"true", "false", "null"}) {
            if (static_cast<size_t>(end_ - p_) >= word.size() && std::string_view(p_, word.size()) == word) {
                p_ += word.size();
                return true;
            }
        }
        const char* start = p_;
        bool isFloat = false;
        if (p_ != end_ && *p_ == '-') ++p_;
        if (p_ == end_ || !Digit(*p_)) return false;
        // A leading zero stands alone: of "01" only the 0 is taken, and the closing loop then
        // refuses the 1.
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ != end_ && Digit(*p_)) ++p_;
        }
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || !Digit(*p_)) return false;
            while (p_ != end_ && Digit(*p_)) ++p_;
            isFloat = true;
        }
        bool exponent = false;
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !Digit(*p_)) return false;
            while (p_ != end_ && Digit(*p_)) ++p_;
            isFloat = exponent = true;
        }
        // The library refuses a number that overflows a double. Only long
        // mantissas or an exponent can; integers too long for 64 bits become doubles.
        const size_t length = static_cast<size_t>(p_ - start);
        // The largest double is about 1.8e308, so 300 characters without an exponent stay below it
        // and need no conversion. The token is copied because strtod needs a terminated string;
        // 1e400 comes back infinite and is refused.
        if (exponent || length > 300) {
            const std::string token(start, length);
            const double value = std::strtod(token.c_str(), nullptr);
            if (!std::isfinite(value)) return false;
        }
        (void)isFloat;
        return true;
    }

    const char* p_;
    const char* end_;
};
}  // namespace

bool ReadBeatmapMetadata(std::string_view text, BeatmapMetadata& out) {
    // Cleared first, so a reused struct shows nothing of the beatmap read before.
    out = BeatmapMetadata{};
    return Reader(text).Read(out);
}
