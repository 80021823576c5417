#pragma once
#include <cstdint>
#include <string>
#include <vector>

// How the start-up finds the game's device ([Host] Attach): the named game's
// fixed address where its checks hold, else as in any Direct3D 9 game; or
// only one of the two.
enum class AttachMode : int32_t { Auto = 0, Named = 1, Any = 2 };

// Keys of a play: start it again, and pause or go on (` and Pause/Break,
// which nothing else of ours uses).
constexpr int32_t DefaultRetryKey = 192;
constexpr int32_t DefaultPauseKey = 19;

// Every value of the settings file "Pulsewick.ini" beside the library.
struct Settings {
    double Perfect = 0.03;
    double Good = 0.06;
    double Bad = 0.09;
    double JellyBPM = 120;
    double ReturnSpeed = 4.1;
    double InputSpeed = 5;
    double SpinLinearSpeed = 0.3;
    double SpinEaseSpeed = 2;
    bool SyncJellyToCurrentBPM = true;
    std::string AudioPath = "song.mp3";
    std::string OutputName = "output";
    double BPM = 120;
    double Offset = -0.05;
    int32_t QuantizeDivision = 4;
    int32_t StartKey = 13;
    int32_t BackKey = 8;
    int32_t StopKey = 115;
    std::string Title = "Untitled";
    std::string Artist = "Unknown";
    std::string DifficultyName = "Normal";
    // Judge each lane press at the moment it happened rather than at the frame that saw it.
    bool PreciseInput = false;
    // Seconds added to song time for judging and drawing; negative when the
    // player hears the song late (output latency).
    double PlayerOffset = 0.0;
    int32_t RetryKey = DefaultRetryKey;  // [Keybinds] Retry; 0: none
    int32_t PauseKey = DefaultPauseKey;  // [Keybinds] Pause; 0: none
    std::string FallbackFont;  // a face for the characters Arial lacks; empty: the system's fallback
    // How fast notes fall, against the built-in H/6 pixels per beat; 0.25 to 4.
    double ScrollSpeed = 1.0;
    // Keys act only while a window of the game's process is in front, so typing
    // in another window does not reach the overlay.
    bool OnlyWhenFocused = false;
    AttachMode Attach = AttachMode::Auto;
    std::string AttachProblem;  // what was wrong with [Host] Attach, when something was
};

// Key codes of the settings file; the last slot holds the overlay mode.
enum KeySlot : int {
    MenuToggle = 0, MenuUp, MenuDown, MenuLeft, MenuRight, AutoplayToggle,
    StartRecording, StopRecording,
    LaneSlowSpin, LaneLeft, LaneDown, LaneUp, LaneRight, LaneQuickSpin,
    OverlayModeSlot,
    KeySlotCount
};
struct KeyTable {
    int32_t slots[KeySlotCount] = {};
    int32_t& operator[](int i) { return slots[i]; }
    int32_t operator[](int i) const { return slots[i]; }
};

void LoadSettings();
// Only [Host] Attach, for the start-up, which must know how to look for the
// game's device before it reads the rest; `problem` says what was wrong with it.
AttachMode ReadAttachMode(std::string& problem);
void ReloadSettings();
// Writes [Timing] PlayerOffset (seconds, to the millisecond) into the settings
// file, leaving its other lines as they are, and uses it from now on. False
// when the file could not be written; nothing changes then.
bool SavePlayerOffset(double seconds);
const Settings& GetSettings();
KeyTable& GetKeyTable();
// The path the last read used (empty when it could not be built).
const std::string& GetSettingsPath();
// What the last read found wrong, one short sentence each ("[Controls] Left=Jay
// is not a key: J is used"); each also went to the debugger output.
const std::vector<std::string>& GetSettingsProblems();
// How many reads there were: whoever shows the problems can tell a new read.
uint32_t SettingsReadCount();
// A file beside the settings file ("Pulsewick.log"); empty when the path cannot be built.
std::string PathBesideSettings(const char* fileName);
