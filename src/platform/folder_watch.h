#pragma once
// Watches over one folder's own files, so that what a search of it found can
// be kept until the folder changes instead of searched again: the search costs
// a look at every file, a watch one question to the system.
#include <cstdint>

namespace Platform {

// 0 is no watch.
using FolderWatch = uintptr_t;

// Starts watching `folder` (relative to the current directory, as the file
// search's pattern is): a file added, removed, renamed, resized or written in
// it, not in its subfolders, marks the watch. Armed before a search of the
// folder, it then misses no change made after the search began. 0 when the
// folder cannot be watched (missing, say).
FolderWatch WatchFolder(const char* folder);

// True when the watch has seen no change, and the folder's name still leads to
// the folder it watches (not to one put in its place). Never waits. False also
// for a watch that failed; the caller then ends it and watches again.
bool FolderUnchanged(FolderWatch watch);

void EndWatch(FolderWatch watch);

// Runs `work` on a thread of ours that lasts as long as the process, and
// returns when it has run. Under Wine the end of a thread cancels the change
// notices it asked for, which marks its watches changed: a thread that ends
// (the start-up's) arms the watches it hands over through this. Without such
// a thread, `work` runs on the caller's.
void RunWhereWatchesLast(void (*work)());

}  // namespace Platform
