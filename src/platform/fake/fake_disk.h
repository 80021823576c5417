#pragma once
// The fakes' model of what a power cut takes: bytes written through OpenFile
// stay in the system's cache until FlushToDisk, while names (a rename, a
// replacement) reach the disk at once. A power cut empties every file whose
// bytes were still cached, as a journaling file system leaves it.
#include <string>

namespace FakeDisk {
void Moved(const std::string& from, const std::string& to);
void Removed(const std::string& path);
void PowerCut();
void Forget();
}  // namespace FakeDisk
