#pragma once
// Controls of the platform fake used by native tests.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace FakePlatform {
void SetKeyDown(int virtualKey, bool down);
void ReleaseAllKeys();

void SetFrequency(uint64_t ticksPerSecond, bool available = true);  // performance counter
void SetCounter(uint64_t reading, bool readOk = true);
void SetTickCount(uint64_t milliseconds);

// The settings file as the profile reads see it: section -> key -> raw text.
// A path that was never given any content reads as a missing file.
using Profile = std::map<std::string, std::map<std::string, std::string>>;
void SetProfile(const std::string& path, const Profile& profile);
// The same from the text of an INI file ([Section] lines, key=value lines, ';' comments).
void SetProfileText(const std::string& path, const std::string& iniText);
void ClearProfiles();

void SetOwnLibraryPath(const std::string& path);

// Everything written to the debugger output since the last clear.
const std::vector<std::string>& DebugLog();
void ClearDebugLog();

// A power cut: every file whose bytes were written but not flushed to the disk
// (Platform::FlushToDisk) is left empty; names moved before stay moved.
void PowerCut();

// Every RenameFile fails (a file in use, say) while set.
void SetRenameFails(bool fails);

// Called at the start of every file search, on the searching thread, while
// set: a test can hold a scan on another thread where it begins.
void SetFindFilesGate(std::function<void()> gate);

// The key sampler: a press it saw, stamped with a counter reading (kept only
// while it runs). Unavailable, it refuses to start, as when the system hook fails.
void QueueKeyPress(int virtualKey, uint64_t counter);
void SetKeySamplerAvailable(bool available);
// False: the sampler runs but its hook delivers nothing (removed by the system)
// until RenewKeySampler sets it again.
void SetKeySamplerDelivers(bool delivers);
int KeySamplerRenewals();
bool KeySamplerRunning();

// Whether the window in front is the game's (true at the start), and how
// often that was asked.
void SetGameInFront(bool inFront);
int FrontWindowChecks();

// The file writer's work waits while held (it runs at once otherwise, on the
// thread that hands it over); letting go runs what waited.
void HoldWriter(bool hold);

// Folder watches: while held, a change in a watched folder is not reported
// (a notification still on its way); a folder replaced by another still is.
// Failing, no folder can be watched.
void HoldFolderChanges(bool hold);
void SetFolderWatchFails(bool fails);

void Reset();  // all of the above back to their start
}  // namespace FakePlatform
