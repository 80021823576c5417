#pragma once
// Files written off the caller's thread, in the order they were handed over: a
// score at a chart's end, a recording saved as a beatmap. The game's thread only
// hands the work over. At process exit, whatever the writer had not finished is
// done by the exiting thread, so a play finished just before the game quits is
// still kept.
#include <cstdint>
#include <functional>
#include <string>

namespace FileWriter {

// Replaces the file at `path` by `text` (written in text mode) whole: the text
// goes to "<path>.tmp" and onto the disk itself, which then takes the file's
// place in one step, so neither a failed write nor a power cut leaves less than
// the old file. False when the work could not be handed over (out of memory);
// nothing is written then.
bool Replace(const std::string& path, const std::string& text);

// Replace, and just before the swap the file at `asideFrom` is moved to
// `asideTo` (which must not exist then), and moved back if the swap fails.
// `done` runs on the writer's thread afterwards, never at exit. Every byte
// and name is made here, so that the exit path takes no memory and no lock.
bool ReplaceMovingAside(const std::string& path, const std::string& text, const std::string& asideFrom,
                        const std::string& asideTo, std::function<void()> done);

// Runs `job` on the writer's thread after everything handed over before it.
// False when it could not be handed over (out of memory).
bool Run(std::function<void()> job);

// For work nobody waits on (the player's log): `job` runs on the writer's
// thread in order with the rest, but the call never waits for room and never
// runs it on the caller's thread, so the game's thread may post it. False when
// it could not be handed over now (no free place, no writer's thread).
// Neither counted by JobsHandedOver nor waited for by WaitForJobs.
bool Post(std::function<void()> job);

// Runs `job` on the writer's thread, which lasts as long as the process, after
// everything handed over before it, and returns once it ran. For work whose
// handles must outlive the caller's thread. Neither counted by JobsHandedOver
// nor waited for by WaitForJobs, and never run at exit. False when it could
// not be handed over (out of memory); without a writer's thread the job runs
// here. Never from the writer's thread itself.
bool RunAndWait(std::function<void()> job);

// How many jobs were handed over so far: whoever keeps what it read of a
// folder can tell that this process may have written there since.
// (Replacements are the score store's, which counts its own.)
uint64_t JobsHandedOver();

// The newest text handed over for `path` that may not be in the file yet
// (empty when the newest is a move of it aside).
bool Pending(const std::string& path, std::string& text);

// Returns once everything handed over before the call is done.
void Flush();
// Returns once every job handed over before the call is done (and so every
// replacement before it); later replacements may still be on their way, and
// Pending answers for them.
void WaitForJobs();

// Process exit, once the system has stopped every other thread: what the
// writer had not finished is done here, in order. Replacements take no lock
// and no memory here (a stopped thread may have held either), and their
// `done` is left out; a job runs here only if the writer had not begun it.
void FinishAtExit();

}  // namespace FileWriter
