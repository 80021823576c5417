#pragma once
// What the file writer needs of the system: its thread, and a replacement
// prepared ahead so that carrying it out takes no memory. A Win32 thread and
// wide-character file calls, or in native tests a fake that runs the writer's
// work on the thread that wakes it (FakePlatform::HoldWriter holds it back).
#include <string>

namespace FileWriterSystem {

struct Prepared {
    std::string bytes;     // as they go to disk (CR LF line ends on Windows)
    std::string path;      // UTF-8
    std::wstring target;   // the system's own forms of the path and its temporary
    std::wstring temporary;
};

// Fills `out` for a replacement of `path` by `text`; throws std::bad_alloc.
void Prepare(const std::string& path, const std::string& text, Prepared& out);
// Writes the temporary and swaps it in; removes it on failure. No allocation.
bool CarryOut(const Prepared& write);

// Starts the writer's thread, which runs `work` whenever woken; false when it
// cannot start (the caller then does the work itself).
bool StartThread(void (*work)());
void Wake();

}  // namespace FileWriterSystem
