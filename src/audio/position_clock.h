#pragma once
#include <cstdint>

// How many output frames the listener has heard, smooth enough to read every
// frame. The output reports the device's own play count often; the count moves
// in steps (whole device periods), so only the reports where it has just moved
// are taken. Between them the count runs on with time along a line whose slope
// is the device's own rate (devices do not keep the nominal rate: Wine's plays
// at two thirds of it for its first seconds). The line follows a fit of the
// device's recent reports rather than each report, and bends onto it instead
// of stepping, so the jitter of the reports does not reach the position:
// positions read a frame apart differ by the time between them at the
// device's rate. A report far off the line (a restart, a stall) is jumped to.
// Never more than kAheadFrames past what was written, never less than was read
// before.
namespace PositionClock {

constexpr double kRate = 44100.0;
// How far the position may run past the frames written. A device counts in
// whole periods, and what it was given may stand only a period ahead of its
// count (Wine's: 440 frames, its count moving 440 at a time and our buffers
// refilled as it moves), so the line, the count's continuous version, reaches
// the frames written at the end of every period; held there, it would stand
// whenever a period came a little late, then catch up. 20 ms covers a period
// and its lateness; an output that stalls still stops the clock, that far past
// its last frame.
constexpr double kAheadFrames = 0.02 * kRate;

// Output thread: the device's play count at time `seconds`.
void Observe(uint64_t playedFrames, double seconds);
// Output thread: frames handed to the device so far.
void SetWritten(uint64_t frames);
// Any thread: the frames handed to the device so far, for the timing program.
uint64_t Written();
// Any thread: the most frames any read has returned. The mixer closes a stream
// no earlier than this, so that a stream stopped after a read never reads less.
double Shown();
// Any thread; lock-free.
double PlayedFrames(double seconds);
// Forgets everything (a new output starts counting from 0).
void Reset();

// The line itself, for tools that replay a device's reports: frames(t) =
// base + (t - since) * slope from the latest report on.
struct Line {
    double base = 0, since = 0, slope = kRate;
    double At(double seconds) const { return base + (seconds - since) * slope; }
};

// The loop that places the line. The device's count is estimated by a
// straight-line fit over its last second of reports; the line follows that
// fit, not the reports, so a report's jitter reaches the position only through
// the fit's small change. Its slope changes gradually, never in steps.
class Loop {
public:
    // A report whose count has just moved; returns the line from now on.
    Line Report(double playedFrames, double seconds);
    // The position cannot pass `frames` at `seconds` (what was written, and
    // the bound past it): a line above moves down to it, so that once the
    // device plays on, the position goes on from where it stood instead of
    // standing until the device's count has caught up with the line.
    Line Cap(double frames, double seconds);
    const Line& Current() const { return line_; }
    double DeviceRate() const { return deviceRate_; }
    bool Started() const { return started_; }
    int Jumps() const { return jumps_; }  // to reports far off the line, since the start

private:
    struct Point {
        double seconds, frames;
    };
    static constexpr int kPoints = 256;
    Line FitWindow() const;  // from the newest report's time on
    void Restart(double played, double seconds);

    Line line_;
    bool started_ = false;
    double deviceRate_ = kRate;
    double lastReport_ = 0;      // seconds
    Point points_[kPoints];      // a ring of the reports in the fit
    int first_ = 0, count_ = 0;
    // Reports in a row well off the fit, on one side (1 ahead, -1 behind).
    int runSide_ = 0;
    double runSince_ = 0;        // seconds: the first of them
    int runReports_ = 0;
    int steadyReports_ = 0;      // the last of them, as far off as each other
    double lastOff_ = 0;         // frames: the last report off the fit
    int jumps_ = 0;
};

}  // namespace PositionClock
