// File opening for native builds: POSIX names are bytes, and ours are UTF-8.
// Shared by the platform fake and the audio tests' fake.
#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace Platform {
std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }
bool RemoveFile(const std::string& path) { return std::remove(path.c_str()) == 0; }
}  // namespace Platform
