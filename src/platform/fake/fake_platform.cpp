// Link-time fake of the platform seam for native tests.
#include "platform/fake/fake_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>
#endif

#include "platform/fake/fake_disk.h"
#include "platform/key_sampler.h"
#include "platform/platform.h"
#include "platform/utf16.h"

namespace {
std::set<int> keysDown;
uint64_t frequency = 1000000;
bool frequencyAvailable = true;
uint64_t counter = 0;
bool counterOk = true;
uint64_t tickCount = 0;
std::map<std::string, FakePlatform::Profile> profiles;
std::string ownPath = "C:\\Game\\Pulsewick.dll";
std::vector<std::string> debugLog;
bool renameFails = false;
std::function<void()> findFilesGate;
bool samplerAvailable = true;
bool samplerRunning = false;
std::vector<Platform::KeyPress> queuedPresses;
bool samplerDelivers = true;  // false: the hook was removed behind our back
int samplerRenewals = 0;
bool gameInFront = true;
int frontChecks = 0;

// Looks up with find instead of operator[], so a read never creates a file, section or key. Names
// must match exactly, including case. The result points into profiles and is lost when that
// profile is replaced or cleared.
const std::string* FindValue(const char* section, const char* key, const char* path) {
    auto file = profiles.find(path);
    if (file == profiles.end()) return nullptr;
    auto sec = file->second.find(section);
    if (sec == file->second.end()) return nullptr;
    auto value = sec->second.find(key);
    return value == sec->second.end() ? nullptr : &value->second;
}
}  // namespace

namespace FakePlatform {
void SetKeyDown(int virtualKey, bool down) {
    if (down) keysDown.insert(virtualKey);
    else keysDown.erase(virtualKey);
}
void ReleaseAllKeys() { keysDown.clear(); }
void SetFrequency(uint64_t ticksPerSecond, bool available) {
    frequency = ticksPerSecond;
    frequencyAvailable = available;
}
void SetCounter(uint64_t reading, bool readOk) {
    counter = reading;
    counterOk = readOk;
}
void SetTickCount(uint64_t milliseconds) { tickCount = milliseconds; }
void SetProfile(const std::string& path, const Profile& profile) { profiles[path] = profile; }
// Parses into a fresh profile that replaces whatever the path held before. Keys ahead of the first
// section header go under an empty section name, and a repeated key keeps its last value.
void SetProfileText(const std::string& path, const std::string& iniText) {
    auto trim = [](std::string t) {
        const char* space = " \t\r";
        t.erase(0, t.find_first_not_of(space) == std::string::npos ? t.size() : t.find_first_not_of(space));
        // For text of nothing but spaces, find_last_not_of gives npos, and npos + 1 wraps to 0, so
        // the erase stays in range. Trimming '\r' lets CRLF text parse like LF text.
        t.erase(t.find_last_not_of(space) + 1);
        return t;
    };
    Profile profile;
    std::string section;
    size_t start = 0;
    // The last line has no newline, so end becomes the text's size and start then passes it, which
    // ends the loop. Text ending in a newline yields one more empty line, which is skipped.
    while (start <= iniText.size()) {
        size_t end = iniText.find('\n', start);
        if (end == std::string::npos) end = iniText.size();
        std::string line = trim(iniText.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // For "[Keys]" the bracket is at 5, so 4 characters from position 1 give "Keys".
            section = trim(line.substr(1, line.find(']') - 1));
        } else if (auto eq = line.find('='); eq != std::string::npos) {
            // Splits at the first '=', so a value may contain further ones. A line without any is
            // dropped.
            profile[section][trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
        }
    }
    profiles[path] = profile;
}
void ClearProfiles() { profiles.clear(); }
void SetOwnLibraryPath(const std::string& path) { ownPath = path; }
const std::vector<std::string>& DebugLog() { return debugLog; }
void ClearDebugLog() { debugLog.clear(); }
void SetRenameFails(bool fails) { renameFails = fails; }

void SetFindFilesGate(std::function<void()> gate) { findFilesGate = std::move(gate); }
void QueueKeyPress(int virtualKey, uint64_t counter) {
    // As the system hook does: a press asks whether keys count at its moment.
    if (samplerRunning && samplerDelivers && Platform::KeysCountNow()) queuedPresses.push_back({virtualKey, counter});
}
void SetKeySamplerDelivers(bool delivers) { samplerDelivers = delivers; }
int KeySamplerRenewals() { return samplerRenewals; }
void SetGameInFront(bool inFront) { gameInFront = inFront; }
int FrontWindowChecks() { return frontChecks; }
void SetKeySamplerAvailable(bool available) { samplerAvailable = available; }
void PowerCut() { FakeDisk::PowerCut(); }
bool KeySamplerRunning() { return samplerRunning; }
void Reset() {
    keysDown.clear();
    samplerAvailable = true;
    samplerRunning = false;
    samplerDelivers = true;
    samplerRenewals = 0;
    queuedPresses.clear();
    gameInFront = true;
    frontChecks = 0;
    // This setting is not one of the variables above, so it has to be put back through the
    // platform's own call.
    Platform::SetKeysOnlyInFront(false);
    frequency = 1000000;
    frequencyAvailable = true;
    counter = 0;
    counterOk = true;
    tickCount = 0;
    profiles.clear();
    ownPath = "C:\\Game\\Pulsewick.dll";
    debugLog.clear();
    renameFails = false;
    findFilesGate = nullptr;
    // Letting go runs the registered writer job at once, on this thread. It comes before Forget so
    // that files written by that last run are dropped from the disk model too.
    HoldWriter(false);
    FakeDisk::Forget();
    HoldFolderChanges(false);
    SetFolderWatchFails(false);
}
}  // namespace FakePlatform

namespace Platform {
bool KeyStateDown(int virtualKey) { return keysDown.count(virtualKey) != 0; }
bool GameWindowInFront() {
    ++frontChecks;
    return gameInFront;
}

bool QueryCounterFrequency(uint64_t& ticksPerSecond) {
    ticksPerSecond = frequency;
    return frequencyAvailable;
}
bool QueryCounter(uint64_t& reading) {
    // A failed read hands out 0 instead of the stale counter value.
    reading = counterOk ? counter : 0;
    return counterOk;
}
uint64_t TickCount64() { return tickCount; }

// Like GetPrivateProfileIntA: optional sign and leading digits, 0 otherwise.
unsigned ReadProfileInt(const char* section, const char* key, int defaultValue, const char* path) {
    const std::string* value = FindValue(section, key, path);
    // The default stands in only for a missing key; a stored text without leading digits gives 0.
    // A negative number wraps, so "-1" reads as 4294967295.
    if (!value) return static_cast<unsigned>(defaultValue);
    return static_cast<unsigned>(std::strtol(value->c_str(), nullptr, 10));
}

// Like GetPrivateProfileStringW: at most capacity - 1 UTF-16 units.
std::string ReadProfileString(const char* section, const char* key, const char* defaultText,
                              uint32_t capacity, const char* path) {
    // Without this return, capacity - 1 would wrap to 4294967295 and the text would come back
    // uncut.
    if (capacity == 0) return {};
    const std::string* value = FindValue(section, key, path);
    std::u16string text = Platform::Utf8ToUtf16(value ? *value : std::string(defaultText));
    // The limit counts UTF-16 units, not UTF-8 bytes, and leaves one place for the terminator:
    // capacity 4 keeps 3 units.
    if (text.size() > capacity - 1) text.resize(capacity - 1);
    return Platform::Utf16ToUtf8(text);
}

bool WriteProfileText(const char* section, const char* key, const char* text, const char* path) {
    // Creates the file and section entries when they are missing, so a path never given content
    // exists from here on.
    profiles[path][section][key] = text;
    return true;
}

bool StartKeySampler() {
    // Being unavailable does not stop a sampler that already runs; the call then still returns
    // true.
    if (samplerAvailable) samplerRunning = true;
    return samplerRunning;
}
void StopKeySampler() {
    samplerRunning = false;
    queuedPresses.clear();
}
// Counts the attempt even when the sampler is unavailable. Delivery is switched back on, and
// presses already queued stay for the next TakeKeyPresses.
bool RenewKeySampler() {
    ++samplerRenewals;
    samplerDelivers = true;
    samplerRunning = samplerAvailable;
    return samplerRunning;
}
double KeySamplerCpuSeconds() { return 0.0; }
void TakeKeyPresses(std::vector<KeyPress>& presses) {
    // Replaces what the caller's vector held. The clear afterwards is needed because a moved-from
    // vector has no guaranteed contents.
    presses = std::move(queuedPresses);
    queuedPresses.clear();
}

uint32_t OwnLibraryPath(char* buffer, uint32_t size) {
    if (size == 0) return 0;
    uint32_t n = static_cast<uint32_t>(ownPath.size());
    // The terminator needs a byte of its own, so a path as long as the buffer is already cut: the
    // 21-character default with size 21 yields 20 characters and returns 21, while size 22 holds
    // it whole and also returns 21.
    if (n >= size) {  // GetModuleFileNameA truncates and returns the buffer size
        std::memcpy(buffer, ownPath.data(), size - 1);
        buffer[size - 1] = '\0';
        return size;
    }
    std::memcpy(buffer, ownPath.c_str(), n + 1);
    return n;
}

void SystemDebugOutput(const char* text) { debugLog.emplace_back(text); }

bool ReplaceFileAtomically(const std::string& source, const std::string& target) {
    if (std::rename(source.c_str(), target.c_str()) != 0) return false;
    // Told only after the rename succeeded, so that the mark for unflushed bytes follows the file
    // to its new name and a later power cut empties the right one.
    FakeDisk::Moved(source, target);
    return true;
}

bool RenameFile(const std::string& source, const std::string& target) {
    std::error_code ec;
    // rename() would replace an existing target; Windows refuses.
    if (renameFails || std::filesystem::exists(target, ec) || ec) return false;
    if (std::rename(source.c_str(), target.c_str()) != 0) return false;
    FakeDisk::Moved(source, target);
    return true;
}

// Matches "<folder>\*.<ext>" patterns (either separator) against the real file
// system. One stat per file, as the Windows search gives size and time with the name.
bool FindFiles(const char* pattern, std::vector<FoundFile>& files) {
    // Runs before the old results are cleared, so a test holding the search here still sees the
    // caller's list untouched.
    if (findFilesGate) findFilesGate();
    files.clear();
    std::string p = pattern;
    for (char& c : p)
        if (c == '\\') c = '/';
    auto slash = p.rfind('/');
    std::string folder = slash == std::string::npos ? "." : p.substr(0, slash);
    std::string mask = slash == std::string::npos ? p : p.substr(slash + 1);
    // "*.json" becomes the suffix ".json", which is compared with the end of each name, case
    // included.
    std::string suffix = mask.rfind("*", 0) == 0 ? mask.substr(1) : mask;
#ifndef _WIN32
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        struct stat st;
        // Follows symbolic links, so a link to a regular file is listed. Folders and entries that
        // can no longer be read are skipped.
        if (fstatat(dirfd(dir), entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        // Joins seconds and nanoseconds into one count of nanoseconds: 2 s and 5 ns give
        // 2000000005.
        files.push_back({name, static_cast<uint64_t>(st.st_size),
                         static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_mtim.tv_nsec)});
    }
    closedir(dir);
#else
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return false;
    for (const auto& entry : it) {
        if (!entry.is_regular_file(ec)) continue;
        std::string name = entry.path().filename().string();
        if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const auto size = entry.file_size(ec);
        const auto time = entry.last_write_time(ec);
        files.push_back({std::move(name), ec ? 0 : static_cast<uint64_t>(size),
                         ec ? 0 : static_cast<uint64_t>(time.time_since_epoch().count())});
    }
#endif
    // A search without matches returns false just like a missing folder, so ScanCatalogue reports
    // failure for an empty maps folder.
    return !files.empty();
}

// Reuses the full search, gate included, and keeps its order, which is the directory's own and not
// sorted.
bool FindFiles(const char* pattern, std::vector<std::string>& names) {
    names.clear();
    std::vector<FoundFile> files;
    const bool found = FindFiles(pattern, files);
    for (FoundFile& f : files) names.push_back(std::move(f.name));
    return found;
}
}  // namespace Platform
