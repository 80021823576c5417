// The file writer's thread and its replacements, by wide-character calls that
// take no memory once prepared.
#include <windows.h>

#include "platform/file_writer_system.h"
#include "platform/replace_through_temporary.h"
#include "platform/utf16.h"
#include "platform/win32/woken_thread.h"

namespace {
WokenThread thread;

std::wstring Wide(const std::string& utf8) {
    const std::u16string u16 = Platform::Utf8ToUtf16(utf8);
    return std::wstring(u16.begin(), u16.end());
}
}  // namespace

namespace FileWriterSystem {

void Prepare(const std::string& path, const std::string& text, Prepared& out) {
    // Text mode as the C library writes it: every LF goes out as CR LF.
    out.bytes.clear();
    out.bytes.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') out.bytes.push_back('\r');
        out.bytes.push_back(c);
    }
    out.path = path;
    out.target = Wide(path);
    out.temporary = out.target + L".tmp";
    out.temporaryPath = path + ".tmp";
}

void PrepareAside(const std::string& from, const std::string& to, Prepared& out) {
    out.asidePath = from;
    out.asideToPath = to;
    out.aside = Wide(from);
    out.asideTo = Wide(to);
}

bool CarryOut(const Prepared& write) {
    struct Disk {
        const Prepared& write;
        HANDLE file = INVALID_HANDLE_VALUE;
        bool Create() {
            // Every sharing mode: a writer stopped at exit may still hold the
            // temporary open, and the exiting thread must be able to write it again.
            file = CreateFileW(write.temporary.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
            return file != INVALID_HANDLE_VALUE;
        }
        bool Write(const char* bytes, size_t size) {
            DWORD written = 0;
            return size <= MAXDWORD && WriteFile(file, bytes, DWORD(size), &written, nullptr) && written == size;
        }
        bool Flush() { return FlushFileBuffers(file) != 0; }
        bool Close() { return CloseHandle(file) != 0; }
        bool SwapIn() {
            return MoveFileExW(write.temporary.c_str(), write.target.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        }
        void Remove() { DeleteFileW(write.temporary.c_str()); }
        // Never over a file that is there: a name taken since it was chosen leaves the file where it is.
        bool SetAside() { return !write.aside.empty() && MoveFileW(write.aside.c_str(), write.asideTo.c_str()); }
        void PutBack() { MoveFileW(write.asideTo.c_str(), write.aside.c_str()); }
    } disk{write};
    return ReplaceThroughTemporary(disk, write.bytes.data(), write.bytes.size());
}

bool StartThread(void (*work)()) { return thread.Start(work, INFINITE, THREAD_PRIORITY_NORMAL); }

void Wake() { thread.Wake(); }

}  // namespace FileWriterSystem
