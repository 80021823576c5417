#include "audio/position_clock.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// A report further off than this is a restart or a stall, not jitter: jump to it.
constexpr double kJumpFrames = 0.05 * PositionClock::kRate;
// The loop's natural frequency (radians per second), damped by 1/sqrt(2):
// quick while it first learns the device's rate, then slow, so that a report's
// jitter (a few milliseconds) bends the line by a fraction of a percent.
constexpr double kOmegaLearning = 2.0;
constexpr double kOmegaSteady = 0.5;
constexpr double kLearningSeconds = 2.0;
// A device that changes its pace (Wine's runs at two thirds of its rate for its
// first seconds, then at its rate) leaves the line further off than jitter
// does: beyond a few milliseconds the loop quickens in proportion, up to
// kOmegaFast, so it follows the new pace within a fraction of a second by
// bending the line instead of letting the error grow until it jumps.
constexpr double kQuietErrorFrames = 0.003 * PositionClock::kRate;
constexpr double kOmegaFast = 4.0;
// Rates a device may keep: beyond them it is stalling or racing, and reports jump.
constexpr double kMinRate = 0.5 * PositionClock::kRate;
constexpr double kMaxRate = 1.5 * PositionClock::kRate;

// The published line, with a sequence counter so readers never see half an
// update. One writer: the output thread.
std::atomic<uint32_t> sequence{0};
std::atomic<double> base{0};
std::atomic<double> since{0};
std::atomic<double> rate{0};
std::atomic<uint64_t> written{0};
std::atomic<double> lastRead{0};
PositionClock::Loop loop;  // output thread only
uint64_t lastReport = 0;

void Publish(const PositionClock::Line& line) {
  const uint32_t seq = sequence.load(std::memory_order_relaxed);
  sequence.store(seq + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  base.store(line.base, std::memory_order_relaxed);
  since.store(line.since, std::memory_order_relaxed);
  rate.store(line.slope, std::memory_order_relaxed);
  sequence.store(seq + 2, std::memory_order_release);
}

}  // namespace

namespace PositionClock {

Line Loop::Report(double played, double seconds) {
  if (!started_) {
    started_ = true;
    lockedSince_ = lastReport_ = seconds;
    return line_ = Line{played, seconds, deviceRate_};
  }
  // The line is continuous: from here it only changes its slope.
  const double dt = seconds - lastReport_;
  if (dt <= 0) return line_;  // no time between two reports: nothing to learn from the second
  const double predicted = line_.At(seconds);
  const double error = played - predicted;
  lastReport_ = seconds;
  if (std::fabs(error) > kJumpFrames) {
    lockedSince_ = seconds;
    ++jumps_;
    return line_ = Line{played, seconds, deviceRate_};
  }
  double omega = seconds - lockedSince_ < kLearningSeconds ? kOmegaLearning : kOmegaSteady;
  omega = std::clamp(omega * std::fabs(error) / kQuietErrorFrames, omega, kOmegaFast);
  deviceRate_ = std::clamp(deviceRate_ + omega * omega * error * dt, kMinRate, kMaxRate);
  const double slope = std::clamp(deviceRate_ + std::sqrt(2.0) * omega * error, kMinRate, kMaxRate);
  return line_ = Line{predicted, seconds, slope};
}

void Observe(uint64_t playedFrames, double seconds) {
  // Devices count in whole periods: a count is news only when it has just
  // moved, and then it is nearest the truth. A count that stands still says
  // only that the next period is not done yet.
  if (loop.Started() && playedFrames == lastReport) return;
  lastReport = playedFrames;
  Publish(loop.Report(double(playedFrames), seconds));
}

void SetWritten(uint64_t frames) { written.store(frames, std::memory_order_release); }

uint64_t Written() { return written.load(std::memory_order_acquire); }

double Shown() { return lastRead.load(std::memory_order_relaxed); }

double PlayedFrames(double seconds) {
  double b, s, r;
  uint32_t before, after;
  do {
    before = sequence.load(std::memory_order_acquire);
    b = base.load(std::memory_order_relaxed);
    s = since.load(std::memory_order_relaxed);
    r = rate.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    after = sequence.load(std::memory_order_relaxed);
  } while (before != after || (before & 1));
  if (before == 0) return 0;
  double frames = b + std::max(0.0, seconds - s) * r;
  frames = std::min(frames, double(written.load(std::memory_order_acquire)) + kAheadFrames);
  double previous = lastRead.load(std::memory_order_relaxed);
  while (frames > previous && !lastRead.compare_exchange_weak(previous, frames, std::memory_order_relaxed)) {
  }
  return std::max(frames, previous);
}

void Reset() {
  loop = Loop{};
  lastReport = 0;
  sequence.store(0, std::memory_order_release);
  written.store(0, std::memory_order_release);
  lastRead.store(0, std::memory_order_relaxed);
}

}  // namespace PositionClock
