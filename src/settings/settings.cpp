// The settings file "Pulsewick.ini" beside the library: read whole, into two records.
#include "settings/settings.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "settings/key_name.h"

namespace {
Settings settings;
KeyTable keyTable;
std::string settingsPath;
std::vector<std::string> problems;
uint32_t reads = 0;

constexpr uint32_t PathCapacity = 260;
constexpr char FileName[] = "Pulsewick.ini";

// The library's folder (up to and including its last backslash) + the file name.
// Returns false when that does not fit in the path buffer: a cut path would name
// another file, so nothing is read then.
bool BuildPathBeside(const char* fileName, std::string& path) {
    char buffer[PathCapacity];
    uint32_t length = Platform::OwnLibraryPath(buffer, PathCapacity);
    if (length == 0 || length >= PathCapacity) return false;
    buffer[length] = '\0';
    char* lastBackslash = std::strrchr(buffer, '\\');
    size_t folderLength = lastBackslash ? static_cast<size_t>(lastBackslash - buffer) + 1 : length;
    if (folderLength + std::strlen(fileName) + 1 > PathCapacity) return false;
    path.assign(buffer, folderLength);
    path += fileName;
    return true;
}

bool BuildSettingsPath(std::string& path) { return BuildPathBeside(FileName, path); }

// A number as the integer read takes it: a sign or a digit first.
bool LooksLikeANumber(const std::string& text) {
    const size_t digit = text[0] == '-' || text[0] == '+' ? 1 : 0;
    return digit < text.size() && std::isdigit(static_cast<unsigned char>(text[digit]));
}

// "J ; lane key": a comment after the name, set off by a space.
std::string WithoutComment(std::string text) {
    const size_t comment = text.find(" ;");
    if (comment != std::string::npos) text.erase(comment);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

// Reads go through the platform's profile calls; without a path every value is its default.
struct Reader {
    const char* path;  // null: no file can be named

    int32_t Int(const char* section, const char* key, int32_t fallback) const {
        if (!path) return fallback;
        return static_cast<int32_t>(Platform::ReadProfileInt(section, key, fallback, path));
    }
    double Number(const char* section, const char* key, double fallback) const {
        if (!path) return fallback;
        const std::string text = Platform::ReadProfileString(section, key, "", 64, path);
        return text.empty() ? fallback : std::atof(text.c_str());
    }
    // A key by name ("J", "F2", "Space") or by its code as a number. A name
    // that is no key keeps the default, and says so.
    int32_t Key(const char* section, const char* key, int32_t fallback) const {
        if (!path) return fallback;
        const std::string text = WithoutComment(Platform::ReadProfileString(section, key, "", 64, path));
        if (text.empty() || LooksLikeANumber(text)) return Int(section, key, fallback);
        int32_t code = 0;
        if (KeyFromName(text, code)) return code;
        problems.push_back(std::string("[") + section + "] " + key + "=" + text + " is not a key: " +
                           KeyName(fallback) + " is used");
        return fallback;
    }
    std::string Text(const char* section, const char* key, const char* fallback) const {
        if (!path) return fallback;
        // UTF-8: the characters of any script, whatever the file's encoding.
        return Platform::ReadProfileString(section, key, fallback, 260, path);
    }
};

bool EqualsIgnoringCase(const std::string& text, const char* word) {
    if (text.size() != std::strlen(word)) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
    return true;
}

AttachMode ReadAttach(const Reader& r, std::string& problem) {
    const std::string attach = r.Text("Host", "Attach", "auto");
    problem.clear();
    if (EqualsIgnoringCase(attach, "named")) return AttachMode::Named;
    if (EqualsIgnoringCase(attach, "any")) return AttachMode::Any;
    if (!EqualsIgnoringCase(attach, "auto") && !attach.empty())
        problem = "[Host] Attach=" + attach + " is not auto, named or any: auto is used";
    return AttachMode::Auto;
}

// Notes that stand still, or cross the screen in a blink, cannot be played:
// nothing or nonsense is the built-in speed, and the rest is kept within reach.
double ScrollSpeedWithin(double speed) {
    if (!(speed > 0.0) || !std::isfinite(speed)) return 1.0;
    return speed < 0.25 ? 0.25 : speed > 4.0 ? 4.0 : speed;
}

void ReadAll(const Reader& r) {
    keyTable[LaneSlowSpin] = r.Key("Controls", "SlowSpin", 85);
    keyTable[LaneLeft] = r.Key("Controls", "Left", 74);
    keyTable[LaneDown] = r.Key("Controls", "Down", 75);
    keyTable[LaneUp] = r.Key("Controls", "Up", 73);
    keyTable[LaneRight] = r.Key("Controls", "Right", 76);
    keyTable[LaneQuickSpin] = r.Key("Controls", "QuickSpin", 79);

    keyTable[StartRecording] = r.Key("Keybinds", "StartRecording", 114);
    keyTable[StopRecording] = r.Key("Keybinds", "StopRecording", 115);
    keyTable[MenuToggle] = r.Key("Keybinds", "MenuToggle", 113);
    keyTable[MenuUp] = r.Key("Keybinds", "MenuUp", 38);
    keyTable[MenuDown] = r.Key("Keybinds", "MenuDown", 40);
    keyTable[MenuLeft] = r.Key("Keybinds", "MenuLeft", 37);
    keyTable[MenuRight] = r.Key("Keybinds", "MenuRight", 39);
    keyTable[AutoplayToggle] = r.Key("Keybinds", "AutoplayToggle", 112);
    // In play only; 0 leaves the key unbound.
    settings.RetryKey = r.Key("Keybinds", "Retry", DefaultRetryKey);
    settings.PauseKey = r.Key("Keybinds", "Pause", DefaultPauseKey);

    Settings& s = settings;
    s.AudioPath = r.Text("Recorder", "AudioPath", "song.mp3");
    s.OutputName = r.Text("Recorder", "OutputName", "output");
    s.BPM = r.Number("Recorder", "BPM", 120);
    s.Offset = r.Number("Recorder", "Offset", -0.05);
    s.QuantizeDivision = r.Int("Recorder", "QuantizeDivision", 4);
    s.StartKey = r.Key("Recorder", "StartKey", 13);
    s.BackKey = r.Key("Recorder", "BackKey", 8);
    s.StopKey = r.Key("Recorder", "StopKey", 115);

    s.Perfect = r.Number("Difficulty", "Perfect", 0.03);
    s.Good = r.Number("Difficulty", "Good", 0.06);
    s.Bad = r.Number("Difficulty", "Bad", 0.09);

    s.JellyBPM = r.Number("Dance", "JellyBPM", s.BPM);  // follows the recorder's tempo unless set
    s.ReturnSpeed = r.Number("Dance", "ReturnSpeed", 4.1);
    s.InputSpeed = r.Number("Dance", "InputSpeed", 5);
    s.SpinLinearSpeed = r.Number("Dance", "SpinLinearSpeed", 0.3);
    s.SpinEaseSpeed = r.Number("Dance", "SpinEaseSpeed", 2);
    s.SyncJellyToCurrentBPM = r.Int("Dance", "SyncJellyToCurrentBPM", 1) != 0;

    s.Title = r.Text("Metadata", "Title", "Untitled");
    s.Artist = r.Text("Metadata", "Artist", "Unknown");
    s.DifficultyName = r.Text("Metadata", "DifficultyName", "Normal");

    s.PreciseInput = r.Int("Timing", "PreciseInput", 0) != 0;
    s.PlayerOffset = r.Number("Timing", "PlayerOffset", 0.0);
    s.FallbackFont = r.Text("Display", "FallbackFont", "");
    s.ScrollSpeed = ScrollSpeedWithin(r.Number("Playfield", "ScrollSpeed", 1.0));
    s.OnlyWhenFocused = r.Int("Input", "OnlyWhenFocused", 0) != 0;

    s.Attach = ReadAttach(r, s.AttachProblem);
}

std::string PathOrEmpty() {
    std::string path;
    return BuildSettingsPath(path) ? path : std::string();
}
}  // namespace

void LoadSettings() {
    settingsPath = PathOrEmpty();
    problems.clear();
    ++reads;
    ReadAll(Reader{settingsPath.empty() ? nullptr : settingsPath.c_str()});
    for (const std::string& problem : problems)
        Platform::DebugOutput(("Pulsewick: Pulsewick.ini: " + problem + "\n").c_str());
    Platform::SetKeysOnlyInFront(settings.OnlyWhenFocused);
}

AttachMode ReadAttachMode(std::string& problem) {
    const std::string path = PathOrEmpty();
    return ReadAttach(Reader{path.empty() ? nullptr : path.c_str()}, problem);
}

void ReloadSettings() { LoadSettings(); }

bool SavePlayerOffset(double seconds) {
    if (settingsPath.empty()) return false;
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    if (!Platform::WriteProfileText("Timing", "PlayerOffset", text, settingsPath.c_str())) return false;
    settings.PlayerOffset = std::atof(text);  // what a later read of the file gives
    return true;
}

const Settings& GetSettings() { return settings; }
KeyTable& GetKeyTable() { return keyTable; }
const std::string& GetSettingsPath() { return settingsPath; }
const std::vector<std::string>& GetSettingsProblems() { return problems; }
uint32_t SettingsReadCount() { return reads; }

std::string PathBesideSettings(const char* fileName) {
    std::string path;
    return BuildPathBeside(fileName, path) ? path : std::string();
}
