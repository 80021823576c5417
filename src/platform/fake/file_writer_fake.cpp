// The file writer's thread in native tests: its work runs on whichever thread
// wakes it, at once, unless a test holds it back to see what is still pending.
#include <cstdio>

#include "platform/fake/fake_platform.h"
#include "platform/file_writer_system.h"
#include "platform/platform.h"

namespace {
void (*job)() = nullptr;
bool held = false;
}  // namespace

namespace FakePlatform {
void HoldWriter(bool hold) {
    held = hold;
    if (!held && job) job();
}
}  // namespace FakePlatform

namespace FileWriterSystem {

void Prepare(const std::string& path, const std::string& text, Prepared& out) {
    out.bytes = text;
    out.path = path;
}

bool CarryOut(const Prepared& write) {
    const std::string temporary = write.path + ".tmp";
    std::FILE* file = Platform::OpenFile(temporary, "wb");
    if (!file) return false;
    const bool written = std::fwrite(write.bytes.data(), 1, write.bytes.size(), file) == write.bytes.size();
    const bool ok = std::fclose(file) == 0 && written && Platform::ReplaceFileAtomically(temporary, write.path);
    if (!ok) Platform::RemoveFile(temporary);
    return ok;
}

bool StartThread(void (*work)()) {
    job = work;
    return true;
}

void Wake() {
    if (!held && job) job();
}

}  // namespace FileWriterSystem
