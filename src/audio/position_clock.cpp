#include "audio/position_clock.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// A report further off than this is a restart or a stall, not jitter: jump to it.
constexpr double kJumpFrames = 0.05 * PositionClock::kRate;
// The fit spans the last second of reports (or the last kPoints of a device
// that reports more often than every 4 ms): long enough that one report's
// jitter (Wine's: about a millisecond, now and then 10 to 25 ms late) moves its
// value at the newest report by a few microseconds.
constexpr double kWindowSeconds = 1.0;
// Reports this far behind the fit are late (a period delivered late, caught
// up by the next ones a few milliseconds apart) and left out of it. Reports
// come late, not early: this far ahead of the fit, three in a row mean the
// device has quickened (Wine's leaves its slow start at once), and the fit
// starts again from them. This far behind, five in a row that stand steady
// against the fit (no catching up) mean it has lost time and plays on at its
// rate (Wine's loses 10 to 25 ms now and then): the earlier reports move by as
// much, and the fit keeps its second of them. Late ones that last longer than
// a late period takes to catch up, not steady, mean it has slowed: the fit
// starts again.
constexpr double kOffFrames = 0.004 * PositionClock::kRate;
constexpr int kRunReports = 3;
constexpr int kSteadyReports = 5;
constexpr double kLateSeconds = 0.1;

// The line is pulled onto the fit with this time constant, its slope off the
// device's rate by at most kMaxPull: a gap of a few milliseconds (a device
// that lost time) closes within a second, changing the position's pace by a
// few hundredths of a millisecond per 60 Hz frame once under way. No quicker
// pull is needed at a start: a fit of few reports follows them closely, and
// its reaction to jitter falls as its window fills.
constexpr double kPullSeconds = 0.25;
constexpr double kMaxPull = 0.1 * PositionClock::kRate;
// The slope changes by at most this much per second, so a device that
// changes its pace is followed over a few frames rather than by one step.
constexpr double kMaxSlopeChange = 4.0 * PositionClock::kRate;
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

// Least squares over the window, twice: the second time without the reports
// well behind the first fit. Times and counts are taken from the newest report,
// so that hours of counting lose no precision.
Line Loop::FitWindow() const {
  const Point& newest = points_[(first_ + count_ - 1) % kPoints];
  Line fit{newest.frames, newest.seconds, deviceRate_};
  for (int pass = 0; pass < 2; ++pass) {
    double n = 0, st = 0, sf = 0, stt = 0, stf = 0;
    for (int i = 0; i < count_; ++i) {
      const Point& p = points_[(first_ + i) % kPoints];
      if (pass == 1 && p.frames - fit.At(p.seconds) < -kOffFrames) continue;
      const double t = p.seconds - newest.seconds, f = p.frames - newest.frames;
      n += 1, st += t, sf += f, stt += t * t, stf += t * f;
    }
    if (n == 0) break;
    const double spread = stt - st * st / n;
    // One report, or all within a millisecond or so: the count's level, at the rate known so far.
    const double slope = spread > 1e-6 ? (stf - st * sf / n) / spread : deviceRate_;
    fit.slope = std::clamp(slope, kMinRate, kMaxRate);
    fit.base = newest.frames + (sf - fit.slope * st) / n;
  }
  return fit;
}

void Loop::Restart(double played, double seconds) {
  first_ = count_ = 0;
  points_[count_++] = Point{seconds, played};
  runSide_ = 0;
  line_ = Line{played, seconds, deviceRate_};
}

Line Loop::Report(double played, double seconds) {
  if (!started_) {
    started_ = true;
    lastReport_ = seconds;
    Restart(played, seconds);
    return line_;
  }
  // The line is continuous: from here it only changes its slope.
  const double dt = seconds - lastReport_;
  if (dt <= 0) return line_;  // no time between two reports: nothing to learn from the second
  lastReport_ = seconds;
  const double predicted = line_.At(seconds);
  if (std::fabs(played - predicted) > kJumpFrames) {
    ++jumps_;
    Restart(played, seconds);
    return line_;
  }

  // How this report stands against the fit so far.
  const double off = played - FitWindow().At(seconds);
  const int side = off > kOffFrames ? 1 : off < -kOffFrames ? -1 : 0;
  if (side != runSide_) {
    runSide_ = side;
    runSince_ = seconds;
    runReports_ = steadyReports_ = 0;
  }
  if (side != 0) {
    steadyReports_ = runReports_ > 0 && std::fabs(off - lastOff_) < kOffFrames / 2 ? steadyReports_ + 1 : 1;
    ++runReports_;
  }
  lastOff_ = off;
  const bool quickened = side > 0 && runReports_ >= kRunReports;
  const bool lost = side < 0 && steadyReports_ >= kSteadyReports;
  const bool slowed = side < 0 && !lost && seconds - runSince_ >= kLateSeconds;
  if (lost) {
    // The device lost time and plays on at its rate.
    for (int i = 0; i < count_; ++i) {
      Point& p = points_[(first_ + i) % kPoints];
      if (p.seconds < runSince_) p.frames += off;
    }
    runSide_ = 0;
  } else if (quickened || slowed) {
    // The device changed its pace: only the reports since count.
    while (count_ > 0 && points_[first_].seconds < runSince_) first_ = (first_ + 1) % kPoints, --count_;
    runSide_ = 0;
  }
  if (count_ == kPoints) first_ = (first_ + 1) % kPoints, --count_;
  points_[(first_ + count_++) % kPoints] = Point{seconds, played};
  while (points_[first_].seconds < seconds - kWindowSeconds) first_ = (first_ + 1) % kPoints, --count_;

  const Line fit = FitWindow();
  deviceRate_ = fit.slope;
  const double target = deviceRate_ + std::clamp((fit.base - predicted) / kPullSeconds, -kMaxPull, kMaxPull);
  const double maxChange = kMaxSlopeChange * dt;
  const double slope = std::clamp(std::clamp(target, line_.slope - maxChange, line_.slope + maxChange), kMinRate, kMaxRate);
  return line_ = Line{predicted, seconds, slope};
}

Line Loop::Cap(double frames, double seconds) {
  if (started_ && line_.At(seconds) > frames) line_ = Line{frames, seconds, line_.slope};
  return line_;
}

void Observe(uint64_t playedFrames, double seconds) {
  // Devices count in whole periods: a count is news only when it has just
  // moved, and then it is nearest the truth. A count that stands still says
  // only that the next period is not done yet.
  if (loop.Started() && playedFrames == lastReport) return;
  lastReport = playedFrames;
  loop.Report(double(playedFrames), seconds);
  Publish(loop.Cap(double(written.load(std::memory_order_relaxed)) + kAheadFrames, seconds));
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
