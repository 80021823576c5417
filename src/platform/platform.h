#pragma once
// The thin seam between the system and the operating system. Each function has
// a Win32 implementation (platform/win32) and a fake for native tests
// (platform/fake); the one that is linked decides.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Platform {

// Every text crossing this seam is UTF-8; the Win32 side converts it to and
// from UTF-16 (platform/utf16.h) and calls the wide functions, so names in any
// script work whatever the system's ANSI code page.

// Asynchronous, system-wide key state: true when the most significant bit of
// GetAsyncKeyState(virtualKey) is set; while keys count only with the game in
// front (SetKeysOnlyInFront), false whenever another process's window is.
bool IsKeyDown(int virtualKey);

// [Input] OnlyWhenFocused: keys typed into another window do not reach the
// overlay, by the poll or by the key sampler alike. The game still gets them.
void SetKeysOnlyInFront(bool only);
// Whether a key event counts now: always while the switch is off, else when
// the window in front belongs to the game's process. Asked afresh each time
// (the key sampler asks for each press).
bool KeysCountNow();

// The seams' own: the key state without the switch (GetAsyncKeyState), and
// whether the window in front (GetForegroundWindow) belongs to this process.
bool KeyStateDown(int virtualKey);
bool GameWindowInFront();

// Performance counter and millisecond tick count.
bool QueryCounterFrequency(uint64_t& ticksPerSecond);
bool QueryCounter(uint64_t& reading);
uint64_t TickCount64();

// Private-profile reads with the Win32 semantics (GetPrivateProfileIntW /
// GetPrivateProfileStringW, which read a file saved as ANSI or as UTF-16 with a
// byte-order mark). ReadProfileString gives at most `capacity` - 1 UTF-16 units
// of the value, as UTF-8.
unsigned ReadProfileInt(const char* section, const char* key, int defaultValue, const char* path);
std::string ReadProfileString(const char* section, const char* key, const char* defaultText,
                              uint32_t capacity, const char* path);

// Sets one value of a private-profile file (WritePrivateProfileStringW): the
// other keys, sections and comments stay as they are. False when it failed.
bool WriteProfileText(const char* section, const char* key, const char* text, const char* path);

// Full path of the system's own library, found by an address inside its code
// (GetModuleHandleExW from-address + GetModuleFileNameW), as UTF-8 into a
// buffer of `size` bytes. Returns the length written, as GetModuleFileNameA
// does (size on truncation), 0 on failure.
uint32_t OwnLibraryPath(char* buffer, uint32_t size);

// One short text on the debugger output channel, and to the sink when one is set.
void DebugOutput(const char* text);
// The seam's own: the debugger output channel alone (OutputDebugString).
void SystemDebugOutput(const char* text);
// Every text of DebugOutput also goes to `sink` (the player's log), from
// whichever thread says it; null: none.
void SetDebugOutputSink(void (*sink)(const char* text));

// fopen by a UTF-8 name (_wfopen on Windows). Null when it cannot be opened.
std::FILE* OpenFile(const std::string& path, const char* mode);

// Writes what the file holds in the C library's and the system's caches onto
// the disk itself (fflush, then FlushFileBuffers on Windows, fsync elsewhere):
// a replacement swapped in after this survives a power cut. False when it failed.
bool FlushToDisk(std::FILE* file);

// Deletes a file; false when it could not.
bool RemoveFile(const std::string& path);

// Replace `target` by `source` in one step (MoveFileExW with replace-existing
// on Windows, rename elsewhere). False when it failed; `source` then remains.
bool ReplaceFileAtomically(const std::string& source, const std::string& target);

// Give the file `source` the new name `target` in the same folder (MoveFileExW
// without replace on Windows). False when it failed, `target` already existing
// included; nothing has changed then.
bool RenameFile(const std::string& source, const std::string& target);

// Wildcard file search in the current directory ("PulsewickAssets\\maps\\*.json"):
// the names of the matching files, in the order the platform returns them.
// False when nothing matched or the folder does not exist.
bool FindFiles(const char* pattern, std::vector<std::string>& names);

// A file found by the search with what the search itself tells of it: enough to
// see that a file changed without opening it. `writeTime` counts in the
// platform's own unit; only equality means anything.
struct FoundFile {
    std::string name;
    uint64_t size = 0;
    uint64_t writeTime = 0;
};
// The same search, each name with its size and last-write time.
bool FindFiles(const char* pattern, std::vector<FoundFile>& files);

}  // namespace Platform
