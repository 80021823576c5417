#include "platform/file_text.h"

#include "platform/platform.h"

#include <cstdio>
#include <exception>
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
    std::FILE* file = Platform::OpenFile(path, "rb");
    if (!file) return false;
    bool ok = false;
    try {
        // Chunks into the caller's buffer: no size query, one pass of reads, and
        // a file past the limit is never held whole.
        constexpr size_t Chunk = 65536;
        size_t used = 0;
        text.clear();
        for (;;) {
            if (text.size() < used + Chunk) text.resize(used + Chunk);
            const size_t got = std::fread(text.data() + used, 1, Chunk, file);
            used += got;
            if (used > maxBytes) break;
            if (got < Chunk) {
                ok = !std::ferror(file);
                text.resize(used);
                break;
            }
        }
    } catch (const std::exception&) {  // out of memory on a monstrous file
        ok = false;
    }
    std::fclose(file);
    return ok;
}

bool WriteText(const std::string& path, const std::string& text) {
    std::FILE* file = Platform::OpenFile(path, "w");  // text mode: CR LF on Windows
    if (!file) return false;
    // Onto the disk itself before the caller swaps it in: a power cut then
    // finds either the old file or this one, never an empty one.
    const bool written =
        std::fwrite(text.data(), 1, text.size(), file) == text.size() && Platform::FlushToDisk(file);
    const bool closed = std::fclose(file) == 0;
    if (written && closed) return true;
    Platform::RemoveFile(path);
    return false;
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
