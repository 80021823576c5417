#include "audio/position_clock.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// A report further off than this is a restart or a stall, not jitter: jump to it.
constexpr double kJumpFrames = 0.05 * PositionClock::kRate;
// Share of the error taken up per report, and rate correction per frame of error.
constexpr double kPositionGain = 0.05;
constexpr double kRateGain = 0.5;
constexpr double kMaxRateChange = 0.02 * PositionClock::kRate;

// The line frames(t) = base + (t - since) * rate, published with a sequence
// counter so readers never see half an update. One writer: the output thread.
std::atomic<uint32_t> sequence{0};
std::atomic<double> base{0};
std::atomic<double> since{0};
std::atomic<double> rate{0};
std::atomic<uint64_t> written{0};
std::atomic<double> lastRead{0};
bool started = false;  // output thread only
uint64_t lastReport = 0;

void Publish(double b, double s, double r) {
  const uint32_t seq = sequence.load(std::memory_order_relaxed);
  sequence.store(seq + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  base.store(b, std::memory_order_relaxed);
  since.store(s, std::memory_order_relaxed);
  rate.store(r, std::memory_order_relaxed);
  sequence.store(seq + 2, std::memory_order_release);
}

}  // namespace

namespace PositionClock {

void Observe(uint64_t playedFrames, double seconds) {
  // Devices count in whole periods: a count is news only when it has just
  // moved, and then it is nearest the truth. A count that stands still says
  // only that the next period is not done yet.
  if (started && playedFrames == lastReport) return;
  lastReport = playedFrames;
  const double played = double(playedFrames);
  if (!started) {
    started = true;
    Publish(played, seconds, kRate);
    return;
  }
  const double b = base.load(std::memory_order_relaxed);
  const double s = since.load(std::memory_order_relaxed);
  const double r = rate.load(std::memory_order_relaxed);
  const double predicted = b + (seconds - s) * r;
  const double error = played - predicted;
  if (std::fabs(error) > kJumpFrames) {
    Publish(played, seconds, kRate);
    return;
  }
  const double correction = std::clamp(error * kRateGain, -kMaxRateChange, kMaxRateChange);
  Publish(predicted + error * kPositionGain, seconds, kRate + correction);
}

void SetWritten(uint64_t frames) { written.store(frames, std::memory_order_release); }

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
  frames = std::min(frames, double(written.load(std::memory_order_acquire)));
  double previous = lastRead.load(std::memory_order_relaxed);
  while (frames > previous && !lastRead.compare_exchange_weak(previous, frames, std::memory_order_relaxed)) {
  }
  return std::max(frames, previous);
}

void Reset() {
  started = false;
  lastReport = 0;
  sequence.store(0, std::memory_order_release);
  written.store(0, std::memory_order_release);
  lastRead.store(0, std::memory_order_relaxed);
}

}  // namespace PositionClock
