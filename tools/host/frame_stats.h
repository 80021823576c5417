#pragma once
// Summary of a series of frame times (milliseconds), and the per-step trace of
// a scripted session.
#include <string>
#include <vector>

struct TimeSummary {
  size_t count = 0;
  double mean = 0, p50 = 0, p90 = 0, p99 = 0, max = 0;
};

// Nearest-rank percentiles of `samples`; zeros when it is empty.
TimeSummary Summarize(std::vector<double> samples);
std::string FormatSummary(const char* what, const TimeSummary& s);

// One frame of the host as the trace sees it. A frame without a scene (device
// lost) has no EndScene time.
struct FrameRecord {
  int frame = 0;
  bool timed = false;  // EndScene was called and timed
  double endSceneMs = 0;
  double frameMs = 0;  // the frame's own work, without the cap's wait
  double resetMs = 0;  // the host's Reset calls in this frame (0: none)
  int resets = 0;
};

// A step of the session begins at `frame` and lasts until the next one begins.
struct StepMark {
  int frame = 0;
  std::string name;
};

struct StepTrace {
  std::string name;
  int first = 0, last = -1;  // frames run in the step
  TimeSummary endScene;
  TimeSummary overlay;  // EndScene less the baseline, never below 0
  TimeSummary frame;
  int worstFrame = -1;  // the frame of the longest EndScene
  int resets = 0;
  double longestResetMs = 0;
};

struct SessionTrace {
  std::vector<StepTrace> steps;  // in frame order
  bool hasBaseline = false;
  double baselineMs = 0;        // p50 of the baseline step's EndScene calls
  int worstStep = -1;           // index of the step with the worst overlay frame
};

// Splits `frames` by `marks` (any order; frames before the first mark belong to
// no step) and summarises each step. The overlay runs inside EndScene; the
// host's own EndScene cost is taken as the median of the step named `baseline`
// (the overlay attached but idle) and subtracted from every frame. Without
// such a step the overlay figures are the whole EndScene times.
SessionTrace TraceSession(const std::vector<FrameRecord>& frames, std::vector<StepMark> marks,
                          const std::string& baseline);
std::vector<std::string> FormatTrace(const SessionTrace& trace);
