// The file writer's thread in native tests: its work runs on whichever thread
// wakes it, at once, unless a test holds it back to see what is still pending.
#include <cstdio>

#include "platform/fake/fake_platform.h"
#include "platform/file_writer_system.h"
#include "platform/platform.h"
#include "platform/replace_through_temporary.h"

namespace {
// Stays null until StartThread hands over the work, which is why both callers test it first.
void (*job)() = nullptr;
bool held = false;
}  // namespace

namespace FakePlatform {
// Letting go runs the job even if no Wake came in the meantime, so the job must cope with having
// nothing to do.
void HoldWriter(bool hold) {
    held = hold;
    if (!held && job) job();
}
}  // namespace FakePlatform

namespace FileWriterSystem {

void Prepare(const std::string& path, const std::string& text, Prepared& out) {
    out.bytes = text;
    out.path = path;
    // Sits beside the target, so the final rename stays within one folder.
    out.temporaryPath = path + ".tmp";
}

void PrepareAside(const std::string& from, const std::string& to, Prepared& out) {
    out.asidePath = from;
    out.asideToPath = to;
}

// Supplies the disk steps to ReplaceThroughTemporary, which decides their order. An empty
// asidePath makes SetAside report false without touching a file.
bool CarryOut(const Prepared& write) {
    struct Disk {
        const Prepared& write;
        const std::string& target;
        const std::string& temporary;
        std::FILE* file = nullptr;
        bool Create() { return (file = Platform::OpenFile(temporary, "wb")) != nullptr; }
        bool Write(const char* bytes, size_t size) { return std::fwrite(bytes, 1, size, file) == size; }
        bool Flush() { return Platform::FlushToDisk(file); }
        bool Close() { return std::fclose(file) == 0; }
        bool SwapIn() { return Platform::ReplaceFileAtomically(temporary, target); }
        void Remove() { Platform::RemoveFile(temporary); }
        bool SetAside() { return !write.asidePath.empty() && Platform::RenameFile(write.asidePath, write.asideToPath); }
        void PutBack() { Platform::RenameFile(write.asideToPath, write.asidePath); }
    } disk{write, write.path, write.temporaryPath};
    return ReplaceThroughTemporary(disk, write.bytes.data(), write.bytes.size());
}

// Starts no thread: the work is only stored, and runs inside Wake or HoldWriter on the caller's
// thread.
bool StartThread(void (*work)()) {
    job = work;
    return true;
}

// A wake while held is not counted; however many arrive, letting go runs the job once.
void Wake() {
    if (!held && job) job();
}

}  // namespace FileWriterSystem
