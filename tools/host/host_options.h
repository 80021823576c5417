#pragma once
// Command line of the substitute host. Frame numbers count from 0; an event
// scheduled at frame F happens at the start of frame F, a screenshot at frame F
// is taken after that frame's EndScene has returned.
#include <string>
#include <string_view>
#include <vector>

struct KeyEvent {
  int frame = 0;
  int virtualKey = 0;
  bool down = true;
};

struct ShotRequest {
  static constexpr int kAtEnd = -1;  // "end:FILE": the run's last frame
  int frame = 0;
  std::wstring path;  // relative paths are taken from the output folder
};

struct ResetRequest {
  int frame = 0;
  int width = 0;  // 0: keep the current back buffer size
  int height = 0;
};

// A named step of a scripted session, from its frame to the next step's.
struct StepRequest {
  int frame = 0;
  std::wstring name;
  // "F:NAME@identity": the step starts at the first frame from F on at which
  // the scene's transform returns to the identity (a chart's end), which no
  // frame number can foretell on a slow machine.
  bool atIdentity = false;
};

struct HostOptions {
  int width = 800;
  int height = 600;
  int frames = 0;     // 0: until the window is closed
  // "--until-file N:FILE": the run ends N frames after FILE (from the current
  // folder) exists, such as a score file a chart's end writes. A game song
  // runs at its sound device's pace, which no frame count can foretell.
  std::wstring untilFile;
  int untilFrames = 0;
  double fps = 60.0;  // 0: uncapped
  bool loadDll = true;
  bool loadDllLate = false;  // after the device exists instead of before
  std::wstring dllPath;      // empty: Pulsewick.dll beside the host
  std::vector<KeyEvent> keys;  // sorted by frame, stable
  int keyHold = 4;             // frames a tapped key stays down
  std::vector<ShotRequest> shots;
  // Frames "u+N": N frames after the --until-file appeared (what comes after a
  // chart's end, which no frame number can foretell).
  std::vector<KeyEvent> untilKeys;
  std::vector<ShotRequest> untilShots;
  std::vector<StepRequest> untilSteps;
  std::vector<ResetRequest> resets;
  std::wstring outDir;   // empty: the current folder
  std::wstring logPath;  // empty: standard output
  int timingFrom = 0;    // first frame counted in the timing summary
  std::wstring timingCsv;
  int memoryEvery = 0;   // log memory and handles every N frames; 0: only at start and end
  // Waits this long before creating the device and logs memory then (frame
  // -2): what the overlay holds before the game's device exists.
  int deviceAfterMs = 0;
  std::vector<StepRequest> steps;  // sorted by frame
  std::wstring baselineStep = L"idle";  // the step whose EndScene median is the host's own cost
};

// Parses argv[1..]. On failure returns false with a one-line reason in `error`.
bool ParseHostOptions(const std::vector<std::wstring>& args, HostOptions& options, std::wstring& error);

// Virtual-key code for a key name ("F2", "LEFT", "J", "SPACE", "0x4A", "74"), or -1.
int KeyCodeFromName(std::wstring_view name);
std::wstring KeyName(int virtualKey);

extern const wchar_t* const kHostUsage;
