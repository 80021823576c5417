// File opening for native builds: POSIX names are bytes, and ours are UTF-8.
// Shared by the platform fake and the audio tests' fake, with the model of the
// disk's cache that a power cut empties (fake_disk.h).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include <unistd.h>

#include "platform/fake/fake_disk.h"
#include "platform/platform.h"

namespace {
// Never destroyed: a writer's thread may still open files while a test exits.
struct Cache {
    std::mutex lock;
    std::set<std::string> cached;               // files with bytes not yet on the disk
    std::map<const std::FILE*, std::string> writing;  // open for writing, and by what name
};
Cache& cache = *new Cache;

std::string Key(const std::string& path) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}
}  // namespace

namespace Platform {
std::FILE* OpenFile(const std::string& path, const char* mode) {
    std::FILE* file = std::fopen(path.c_str(), mode);
    if (file && std::strpbrk(mode, "wa+")) {
        std::lock_guard<std::mutex> guard(cache.lock);
        cache.cached.insert(Key(path));
        cache.writing[file] = Key(path);
    }
    return file;
}

bool RemoveFile(const std::string& path) {
    FakeDisk::Removed(path);
    return std::remove(path.c_str()) == 0;
}

bool FlushToDisk(std::FILE* file) {
    if (std::fflush(file) != 0) return false;
#ifndef _WIN32  // the fake also builds for the Windows tests that draw through it: the model is what counts
    if (fsync(fileno(file)) != 0) return false;
#endif
    std::lock_guard<std::mutex> guard(cache.lock);
    auto name = cache.writing.find(file);
    if (name != cache.writing.end()) cache.cached.erase(name->second);
    return true;
}
}  // namespace Platform

namespace FakeDisk {
void Moved(const std::string& from, const std::string& to) {
    std::lock_guard<std::mutex> guard(cache.lock);
    const bool wasCached = cache.cached.erase(Key(from)) != 0;
    cache.cached.erase(Key(to));
    if (wasCached) cache.cached.insert(Key(to));
}

void Removed(const std::string& path) {
    std::lock_guard<std::mutex> guard(cache.lock);
    cache.cached.erase(Key(path));
}

void PowerCut() {
    std::lock_guard<std::mutex> guard(cache.lock);
    for (const std::string& path : cache.cached) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) std::filesystem::resize_file(path, 0, ec);
    }
    cache.cached.clear();
    cache.writing.clear();
}

void Forget() {
    std::lock_guard<std::mutex> guard(cache.lock);
    cache.cached.clear();
    cache.writing.clear();
}
}  // namespace FakeDisk
