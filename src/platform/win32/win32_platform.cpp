// The platform seam on Win32.
#include <windows.h>

#include "platform/platform.h"

namespace Platform {

bool IsKeyDown(int virtualKey) { return (GetAsyncKeyState(virtualKey) & 0x8000) != 0; }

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

unsigned ReadProfileInt(const char* section, const char* key, int defaultValue, const char* path) {
    return GetPrivateProfileIntA(section, key, defaultValue, path);
}

uint32_t ReadProfileString(const char* section, const char* key, const char* defaultText,
                           char* buffer, uint32_t size, const char* path) {
    return GetPrivateProfileStringA(section, key, defaultText, buffer, size, path);
}

bool WriteProfileText(const char* section, const char* key, const char* text, const char* path) {
    return WritePrivateProfileStringA(section, key, text, path) != 0;
}

uint32_t OwnLibraryPath(char* buffer, uint32_t size) {
    HMODULE self = nullptr;
    // From-address lookup: also raises our reference count, which keeps us loaded.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCSTR>(&OwnLibraryPath), &self))
        return 0;
    return GetModuleFileNameA(self, buffer, size);
}

void DebugOutput(const char* text) { OutputDebugStringA(text); }

namespace {
std::string Convert(const std::string& text, UINT from, UINT to) {
    if (text.empty()) return text;
    int wide = MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (wide <= 0) return text;
    std::wstring w(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), w.data(), wide);
    int narrow = WideCharToMultiByte(to, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
    if (narrow <= 0) return text;
    std::string out(static_cast<size_t>(narrow), '\0');
    WideCharToMultiByte(to, 0, w.data(), wide, out.data(), narrow, nullptr, nullptr);
    return out;
}

std::wstring Widen(const std::string& ansi) {
    int n = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
    std::wstring w(static_cast<size_t>(n > 0 ? n : 1), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, w.data(), n);
    w.resize(w.size() - 1);
    return w;
}
}  // namespace

std::string Utf8ToAnsi(const std::string& utf8) { return Convert(utf8, CP_UTF8, CP_ACP); }
std::string AnsiToUtf8(const std::string& ansi) { return Convert(ansi, CP_ACP, CP_UTF8); }

bool ReplaceFileAtomically(const std::string& source, const std::string& target) {
    return MoveFileExW(Widen(source).c_str(), Widen(target).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool RenameFile(const std::string& source, const std::string& target) {
    return MoveFileExW(Widen(source).c_str(), Widen(target).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

bool FindFiles(const char* pattern, std::vector<std::string>& names) {
    names.clear();
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(data.cFileName);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return true;
}

}  // namespace Platform
