#include "platform/file_text.h"

#include <exception>
#include <fstream>
#include <istream>
#include <streambuf>

namespace FileText {
namespace {
// The text as a stream, without a copy.
struct TextBuffer : std::streambuf {
    explicit TextBuffer(const std::string& text) {
        char* begin = const_cast<char*>(text.data());  // only ever read
        setg(begin, begin, begin + text.size());
    }
};
}  // namespace

bool Read(const std::string& path, std::string& text, size_t maxBytes) {
    try {
        std::ifstream file(path, std::ios::binary);
        if (!file) return false;
        // Chunks into the caller's buffer: no size query, one pass of reads, and
        // a file past the limit is never held whole.
        constexpr size_t Chunk = 65536;
        size_t used = 0;
        text.clear();
        for (;;) {
            if (text.size() < used + Chunk) text.resize(used + Chunk);
            file.read(text.data() + used, static_cast<std::streamsize>(Chunk));
            used += static_cast<size_t>(file.gcount());
            if (used > maxBytes) return false;
            if (!file) break;
        }
        text.resize(used);
        return !file.bad();
    } catch (const std::exception&) {  // out of memory on a monstrous file
        return false;
    }
}

bool ParseLeadingJson(const std::string& text, nlohmann::json& root) {
    try {
        // The stream form reads one value and leaves the rest of the stream alone.
        TextBuffer buffer(text);
        std::istream in(&buffer);
        in >> root;
        return true;
    } catch (const std::exception&) {  // a parse error, or out of memory
        return false;
    }
}

}  // namespace FileText
