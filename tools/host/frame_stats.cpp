#include "frame_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace {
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
