// Folder watches in native tests: a watch remembers the folder's files as it
// was armed and sees a change the moment one is made, as a system's watch
// would at best. A test can hold changes back (a notification not yet
// delivered) or make every watch fail.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/fake/fake_platform.h"
#include "platform/folder_watch.h"

namespace {
namespace fs = std::filesystem;

struct FileState {
    uintmax_t size = 0;
    fs::file_time_type written;
    bool operator==(const FileState&) const = default;
};

struct Watch {
    std::string folder;
    uint64_t device = 0, node = 0;
    std::map<std::string, FileState> files;
};

std::mutex lock;  // a start-up scan arms its watches on its own thread
bool held = false, failing = false;

std::string Slashed(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

bool IdentityOf(const std::string& folder, uint64_t& device, uint64_t& node) {
#ifndef _WIN32
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    device = st.st_dev;
    node = st.st_ino;
    return true;
#else
    std::error_code ec;
    device = node = 0;
    return fs::is_directory(folder, ec);
#endif
}

std::map<std::string, FileState> FilesOf(const std::string& folder) {
    std::map<std::string, FileState> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        files[entry.path().filename().string()] = {entry.file_size(ec), entry.last_write_time(ec)};
    }
    return files;
}
}  // namespace

namespace FakePlatform {
void HoldFolderChanges(bool hold) {
    std::lock_guard<std::mutex> guard(lock);
    held = hold;
}
void SetFolderWatchFails(bool fails) {
    std::lock_guard<std::mutex> guard(lock);
    failing = fails;
}
}  // namespace FakePlatform

namespace Platform {
FolderWatch WatchFolder(const char* folder) {
    std::lock_guard<std::mutex> guard(lock);
    if (failing) return 0;
    auto watch = std::make_unique<Watch>();
    watch->folder = Slashed(folder);
    if (!IdentityOf(watch->folder, watch->device, watch->node)) return 0;
    watch->files = FilesOf(watch->folder);
    return reinterpret_cast<FolderWatch>(watch.release());
}

bool FolderUnchanged(FolderWatch handle) {
    std::lock_guard<std::mutex> guard(lock);
    const Watch& watch = *reinterpret_cast<const Watch*>(handle);
    uint64_t device = 0, node = 0;
    if (failing || !IdentityOf(watch.folder, device, node) || device != watch.device || node != watch.node)
        return false;
    return held || FilesOf(watch.folder) == watch.files;
}

void EndWatch(FolderWatch handle) { delete reinterpret_cast<Watch*>(handle); }

void RunWhereWatchesLast(void (*work)()) { work(); }  // the fake's watches belong to no thread
}  // namespace Platform
