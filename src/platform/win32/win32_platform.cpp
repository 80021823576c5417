// The platform seam on Win32.
#include <windows.h>
#include <io.h>

#include "platform/platform.h"
#include "platform/utf16.h"

#include <cstdio>
#include <cwchar>
#include <exception>

namespace Platform {

// The high bit says the key is down now; the low bit, about presses since an earlier call, is
// masked off.
bool KeyStateDown(int virtualKey) { return (GetAsyncKeyState(virtualKey) & 0x8000) != 0; }

bool GameWindowInFront() {
    HWND front = GetForegroundWindow();
    DWORD process = 0;
    // No window may be in front, for instance while the focus changes, so null is tested before
    // the owner is asked for.
    return front && GetWindowThreadProcessId(front, &process) && process == GetCurrentProcessId();
}

// On failure `ticksPerSecond` keeps what the caller had in it, unlike QueryCounter, which sets its
// reading to 0.
bool QueryCounterFrequency(uint64_t& ticksPerSecond) {
    LARGE_INTEGER f;
    if (!QueryPerformanceFrequency(&f)) return false;
    ticksPerSecond = static_cast<uint64_t>(f.QuadPart);
    return true;
}

bool QueryCounter(uint64_t& reading) {
    LARGE_INTEGER c;
    if (!QueryPerformanceCounter(&c)) {
        reading = 0;
        return false;
    }
    reading = static_cast<uint64_t>(c.QuadPart);
    return true;
}

uint64_t TickCount64() { return GetTickCount64(); }

namespace {
// The seam's one conversion pair, on wchar_t (16 bits on Windows).
std::wstring Wide(std::string_view utf8) {
    std::u16string w = Utf8ToUtf16(utf8);
    return std::wstring(w.begin(), w.end());
}
// Takes the length from the caller, so the text needs no terminator and a buffer's unused tail
// stays out of the result.
std::string Narrow(const wchar_t* wide, size_t length) {
    return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide), length));
}
}  // namespace

unsigned ReadProfileInt(const char* section, const char* key, int defaultValue, const char* path) {
    return GetPrivateProfileIntW(Wide(section).c_str(), Wide(key).c_str(), defaultValue, Wide(path).c_str());
}

std::string ReadProfileString(const char* section, const char* key, const char* defaultText,
                              uint32_t capacity, const char* path) try {
    // A capacity of 0 leaves no room even for the terminator, so the answer is empty rather than
    // the default text.
    if (capacity == 0) return {};
    // The capacity counts UTF-16 units with the terminator, not UTF-8 bytes, so the returned
    // string can be longer than `capacity` when the text is not ASCII.
    std::wstring buffer(capacity, L'\0');
    DWORD n = GetPrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), Wide(defaultText).c_str(),
                                       buffer.data(), capacity, Wide(path).c_str());
    return Narrow(buffer.data(), n);
} catch (const std::exception&) {
    return defaultText;
}

bool WriteProfileText(const char* section, const char* key, const char* text, const char* path) try {
    return WritePrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), Wide(text).c_str(),
                                      Wide(path).c_str()) != 0;
} catch (const std::exception&) {
    return false;
}

// Returns the length without the terminator when the path fits, `size` when it does not, and 0 on
// failure. A caller can therefore take any result from 1 to `size` - 1 as a whole path.
uint32_t OwnLibraryPath(char* buffer, uint32_t size) {
    if (size == 0) return 0;
    HMODULE self = nullptr;
    // From-address lookup: also raises our reference count, which keeps us loaded.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&OwnLibraryPath), &self))
        return 0;
    wchar_t wide[MAX_PATH];
    DWORD n = GetModuleFileNameW(self, wide, MAX_PATH);
    if (n == 0) return 0;
    if (n >= MAX_PATH) return size;  // cut by the system: no whole path to give
    const std::string path = Narrow(wide, n);
    // The terminator needs a byte too, so a path of exactly `size` bytes is already too long. With
    // `size` 10 and a path of 12 bytes, 9 bytes and the terminator are written and 10 is returned.
    if (path.size() >= size) {  // cut as GetModuleFileNameA cuts
        path.copy(buffer, size - 1);
        buffer[size - 1] = '\0';
        return size;
    }
    path.copy(buffer, path.size());
    buffer[path.size()] = '\0';
    return static_cast<uint32_t>(path.size());
}

void SystemDebugOutput(const char* text) { OutputDebugStringA(text); }

// A conversion that runs out of memory fails the call like the call's own failure.
std::FILE* OpenFile(const std::string& path, const char* mode) try {
    return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
} catch (const std::exception&) {
    return nullptr;
}

// Two buffers are emptied in order: the C library's into the system, then the system's onto the
// disk. Without the fflush, FlushFileBuffers would miss bytes still held in the FILE.
bool FlushToDisk(std::FILE* file) {
    if (std::fflush(file) != 0) return false;
    const intptr_t handle = _get_osfhandle(_fileno(file));
    return handle != -1 && FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) != 0;
}

bool RemoveFile(const std::string& path) try {
    return DeleteFileW(Wide(path).c_str()) != 0;
} catch (const std::exception&) {
    return false;
}

bool ReplaceFileAtomically(const std::string& source, const std::string& target) try {
    // The copy flag is not given, so a move to another volume fails instead of turning into a copy
    // and a delete. Write-through holds the return back until the move is on the disk.
    return MoveFileExW(Wide(source).c_str(), Wide(target).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
} catch (const std::exception&) {
    return false;
}

bool RenameFile(const std::string& source, const std::string& target) try {
    // Without the replace flag an existing target makes the call fail, which is the difference
    // from ReplaceFileAtomically.
    return MoveFileExW(Wide(source).c_str(), Wide(target).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
} catch (const std::exception&) {
    return false;
}

bool FindFiles(const char* pattern, std::vector<FoundFile>& files) {
    files.clear();
    WIN32_FIND_DATAW data;
    // Declared outside the try so that the handle can still be closed after a conversion or
    // push_back throws.
    HANDLE find = INVALID_HANDLE_VALUE;
    try {
        // No short names, and larger reads of the folder: the search is most of
        // what a list entry costs.
        find = FindFirstFileExW(Wide(pattern).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
        if (find == INVALID_HANDLE_VALUE) return false;
        do {
            // In a do-while, `continue` goes to the condition, so the next entry is still fetched.
            // A pattern that matches only folders gives true with an empty list.
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            FoundFile found;
            found.name = Narrow(data.cFileName, wcslen(data.cFileName));
            // The high half is widened before the shift, because shifting a 32-bit value by 32 is
            // undefined. High 1 and low 5 give 4294967301.
            found.size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
            found.writeTime = (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
            files.push_back(std::move(found));
        } while (FindNextFileW(find, &data));
    } catch (const std::exception&) {  // out of memory: the files found so far
    }
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
    return find != INVALID_HANDLE_VALUE;
}

// Runs the full search above and moves only the names out; the result still says whether the
// search found an entry.
bool FindFiles(const char* pattern, std::vector<std::string>& names) {
    names.clear();
    std::vector<FoundFile> files;
    const bool found = FindFiles(pattern, files);
    try {
        for (FoundFile& f : files) names.push_back(std::move(f.name));
    } catch (const std::exception&) {  // out of memory: the names moved so far
    }
    return found;
}

}  // namespace Platform
