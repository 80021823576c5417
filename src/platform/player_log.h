#pragma once
// Pulsewick.log beside the settings: every debugger line with its local time,
// for players, who have no debugger. Lines are kept in memory by whichever
// thread says them and written by the file writer's thread; the game's thread
// never touches the file. The log holds at most MaxBytes; the one before it is
// kept as "<path>.1".
#include <cstdint>
#include <string>

namespace PlayerLog {

constexpr uint64_t MaxBytes = 1024 * 1024;

// Takes every debugger line from now on; lines wait in memory until a path is known.
void Start();
// Where the log goes; lines said so far follow. Empty: nowhere (lines wait, up
// to a bound, and the oldest are dropped).
void SetPath(const std::string& path);
// One debugger text, as DebugOutput got it; each of its lines gets the time.
void Say(const char* text);
// Process exit, every other thread stopped: from here on the log's lock is
// only tried, never waited for (a stopped thread may hold it).
void BeginExit();
// Then what still waits is written by the exiting thread.
void FinishAtExit();
// Tests: stop taking lines, forget what waits and the path.
void Stop();

}  // namespace PlayerLog
