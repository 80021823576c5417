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
    std::string temporaryPath;  // UTF-8 (native tests)
    // Another file moved out of the way just before the swap (a chart's
    // scores, when a recording takes the chart's name), and moved back when
    // the swap fails. Empty: none.
    std::string asidePath, asideToPath;  // UTF-8
    std::wstring aside, asideTo;
};

// Fills `out` for a replacement of `path` by `text`; throws std::bad_alloc.
void Prepare(const std::string& path, const std::string& text, Prepared& out);
// Adds to `out` the move of `from` to `to` before its swap; throws std::bad_alloc.
void PrepareAside(const std::string& from, const std::string& to, Prepared& out);
// Writes the temporary, moves the other file aside (where one is prepared)
// and swaps the temporary in; on failure removes it and moves the other file
// back. No allocation.
bool CarryOut(const Prepared& write);

// Starts the writer's thread, which runs `work` whenever woken; false when it
// cannot start (the caller then does the work itself).
bool StartThread(void (*work)());
void Wake();

}  // namespace FileWriterSystem
