/*
 * Turns per-frame timings into per-step statistics and printable lines. TraceSession assigns each
 * frame to the step whose mark most recently began, then has Summarize reduce each step's times to
 * mean, percentiles and maximum. A baseline step's median EndScene time is subtracted from every
 * step's EndScene samples to estimate the overlay's share. FormatTrace prints the finished trace.
 */
#include "frame_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace {
// Nearest-rank percentile, with no interpolation: for 5 samples p50 gives ceil(2.5) = 3, so
// sorted[2]. The input must be ascending and not empty, since the clamp needs n of at least 1.
double Rank(const std::vector<double>& sorted, double p) {
  size_t n = sorted.size();
  size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * double(n)));
  return sorted[std::clamp<size_t>(rank, 1, n) - 1];
}
}  // namespace

TimeSummary Summarize(std::vector<double> samples) {
  TimeSummary s;
  s.count = samples.size();
  if (samples.empty()) return s;
  std::sort(samples.begin(), samples.end());
  s.mean = std::accumulate(samples.begin(), samples.end(), 0.0) / double(samples.size());
  s.p50 = Rank(samples, 50);
  s.p90 = Rank(samples, 90);
  s.p99 = Rank(samples, 99);
  s.max = samples.back();
  return s;
}

std::string FormatSummary(const char* what, const TimeSummary& s) {
  char text[256];
  std::snprintf(text, sizeof text, "%s over %zu frames: mean %.4f ms, p50 %.4f, p90 %.4f, p99 %.4f, max %.4f",
                what, s.count, s.mean, s.p50, s.p90, s.p99, s.max);
  return text;
}

SessionTrace TraceSession(const std::vector<FrameRecord>& frames, std::vector<StepMark> marks,
                          const std::string& baseline) {
  SessionTrace trace;
  // Stable, so marks on the same frame keep their given order; the last of them receives the
  // frames and the earlier ones stay empty.
  std::stable_sort(marks.begin(), marks.end(), [](const StepMark& a, const StepMark& b) { return a.frame < b.frame; });
  std::vector<std::vector<double>> endScene(marks.size()), frame(marks.size());
  // Starts below zero so that a timed frame of 0 ms can still become the step's worst frame.
  std::vector<double> longest(marks.size(), -1.0);
  trace.steps.resize(marks.size());
  for (size_t i = 0; i < marks.size(); ++i) {
    trace.steps[i].name = marks[i].name;
    trace.steps[i].first = marks[i].frame;
  }
  auto stepOf = [&](int f) {
    // With marks at 0 and 100, frame 99 gives step 0 and frame 100 gives step 1. A frame before
    // the first mark gives -1 and is dropped.
    auto after = std::upper_bound(marks.begin(), marks.end(), f,
                                  [](int value, const StepMark& m) { return value < m.frame; });
    return int(after - marks.begin()) - 1;
  };
  for (const FrameRecord& r : frames) {
    const int s = stepOf(r.frame);
    if (s < 0) continue;
    StepTrace& step = trace.steps[size_t(s)];
    step.last = std::max(step.last, r.frame);
    frame[size_t(s)].push_back(r.frameMs);
    step.resets += r.resets;
    step.longestResetMs = std::max(step.longestResetMs, r.resetMs);
    // Untimed frames still count towards frame times and resets, but not towards EndScene figures.
    if (!r.timed) continue;
    if (r.endSceneMs > longest[size_t(s)]) {
      longest[size_t(s)] = r.endSceneMs;
      step.worstFrame = r.frame;
    }
    endScene[size_t(s)].push_back(r.endSceneMs);
  }
  for (size_t i = 0; i < marks.size(); ++i) {
    trace.steps[i].endScene = Summarize(endScene[i]);
    trace.steps[i].frame = Summarize(frame[i]);
    if (!trace.hasBaseline && marks[i].name == baseline && !endScene[i].empty()) {
      trace.hasBaseline = true;
      trace.baselineMs = trace.steps[i].endScene.p50;
    }
  }
  double worst = -1;
  for (size_t i = 0; i < marks.size(); ++i) {
    // Needs its own pass because the baseline step may come after others. With a 0.5 ms baseline,
    // 2.0 becomes 1.5 and 0.4 becomes 0.
    std::vector<double> overlay = endScene[i];
    for (double& t : overlay) t = std::max(0.0, t - trace.baselineMs);
    trace.steps[i].overlay = Summarize(overlay);
    if (!overlay.empty() && trace.steps[i].overlay.max > worst) {
      worst = trace.steps[i].overlay.max;
      trace.worstStep = int(i);
    }
  }
  return trace;
}

std::vector<std::string> FormatTrace(const SessionTrace& trace) {
  std::vector<std::string> lines;
  char text[512];
  if (trace.hasBaseline)
    std::snprintf(text, sizeof text, "baseline: EndScene p50 %.4f ms with the overlay idle, subtracted below",
                  trace.baselineMs);
  else
    std::snprintf(text, sizeof text, "baseline: none; overlay figures are whole EndScene calls");
  lines.push_back(text);
  for (const StepTrace& s : trace.steps) {
    std::snprintf(text, sizeof text,
                  "step %s frames %d-%d: overlay worst %.4f ms, p99 %.4f, mean %.4f; EndScene worst %.4f ms at "
                  "frame %d, p99 %.4f; frame worst %.4f ms, p99 %.4f, p50 %.4f; resets %d, longest %.2f ms",
                  s.name.c_str(), s.first, s.last, s.overlay.max, s.overlay.p99, s.overlay.mean, s.endScene.max,
                  s.worstFrame, s.endScene.p99, s.frame.max, s.frame.p99, s.frame.p50, s.resets, s.longestResetMs);
    lines.push_back(text);
  }
  if (trace.worstStep >= 0) {
    // worstFrame was chosen by raw EndScene time; subtracting one constant keeps the order, so it
    // also marks the overlay's maximum.
    const StepTrace& w = trace.steps[size_t(trace.worstStep)];
    std::snprintf(text, sizeof text, "worst overlay frame %.4f ms at frame %d in step %s", w.overlay.max,
                  w.worstFrame, w.name.c_str());
    lines.push_back(text);
  }
  return lines;
}
