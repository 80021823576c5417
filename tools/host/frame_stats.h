#pragma once
// Summary of a series of frame times (milliseconds).
#include <string>
#include <vector>

struct TimeSummary {
  size_t count = 0;
  double mean = 0, p50 = 0, p90 = 0, p99 = 0, max = 0;
};

// Nearest-rank percentiles of `samples`; zeros when it is empty.
TimeSummary Summarize(std::vector<double> samples);
std::string FormatSummary(const char* what, const TimeSummary& s);
