// Folder watches on Win32: a change notification on the folder, and the
// folder's own creation and last-write times. Those tell of a folder put in
// place of the watched one under the same name, which its notification never
// reports, and of a name added, removed or renamed in it the moment that is
// done.
#include <windows.h>

#include <exception>
#include <memory>
#include <string>

#include "platform/file_writer.h"
#include "platform/folder_watch.h"
#include "platform/utf16.h"

namespace {
struct Look {
    FILETIME created{}, written{};
    bool operator==(const Look& o) const {
        return CompareFileTime(&created, &o.created) == 0 && CompareFileTime(&written, &o.written) == 0;
    }
};

struct Watch {
    std::wstring folder;
    Look look;
    HANDLE change = INVALID_HANDLE_VALUE;
};

constexpr DWORD Watched = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE |
                          FILE_NOTIFY_CHANGE_ATTRIBUTES;

// By name, without opening the folder: under Wine a look at a file's
// attributes needs no call to its server, where an open costs several.
bool LookAt(const std::wstring& folder, Look& look) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(folder.c_str(), GetFileExInfoStandard, &data) ||
        !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    look = {data.ftCreationTime, data.ftLastWriteTime};
    return true;
}

}  // namespace

namespace Platform {

FolderWatch WatchFolder(const char* folder) try {
    auto watch = std::make_unique<Watch>();
    const std::u16string wide = Utf8ToUtf16(folder);
    watch->folder.assign(wide.begin(), wide.end());
    if (!LookAt(watch->folder, watch->look)) return 0;
    watch->change = FindFirstChangeNotificationW(watch->folder.c_str(), FALSE, Watched);
    if (watch->change == INVALID_HANDLE_VALUE) return 0;
    // A change between the two looks may have come before the notification.
    Look after;
    if (!LookAt(watch->folder, after) || !(after == watch->look)) {
        FindCloseChangeNotification(watch->change);
        return 0;
    }
    return reinterpret_cast<FolderWatch>(watch.release());
} catch (const std::exception&) {
    return 0;
}

bool FolderUnchanged(FolderWatch handle) {
    const Watch& watch = *reinterpret_cast<const Watch*>(handle);
    Look now;
    if (!LookAt(watch.folder, now) || !(now == watch.look)) return false;
    // Wine hands a change's notice to the handle through the next call this
    // thread makes to its server, and a wait that finds the handle unsignalled
    // may be that very call: only the second wait can tell. On Windows the
    // first already does, and the second costs little.
    if (WaitForSingleObject(watch.change, 0) != WAIT_TIMEOUT) return false;  // changed, or the handle failed
    return WaitForSingleObject(watch.change, 0) == WAIT_TIMEOUT;
}

void EndWatch(FolderWatch handle) {
    Watch* watch = reinterpret_cast<Watch*>(handle);
    FindCloseChangeNotification(watch->change);
    delete watch;
}

// A watch's notice is cancelled when the thread that armed it ends (Wine's
// is). The file writer's thread lasts as long as the process.
void RunWhereWatchesLast(void (*work)()) {
    if (!FileWriter::RunAndWait(work)) work();
}

}  // namespace Platform
