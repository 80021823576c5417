#pragma once
// A file replaced whole through a temporary beside it, in the one order that
// loses nothing: neither to a failed write (the old file stays) nor to a power
// cut just after (the system may put the new name on disk before the bytes
// cached for it, and an empty file would then stand where the old one was).
// `Disk` is the system's side, for one temporary and its target:
//   bool Create();                        // the temporary, new and empty
//   bool Write(const char*, size_t);      // all of them
//   bool Flush();                         // what was written, onto the disk itself
//   bool Close();
//   bool SwapIn();                        // the temporary takes the target's place in one step
//   void Remove();                        // the temporary, after a failure
//   bool SetAside();                      // another file out of the way first (false: none moved)
//   void PutBack();                       // ... and back, when the swap failed
// Takes no memory of its own (the exiting thread may run it).
#include <cstddef>

template <typename Disk>
bool ReplaceThroughTemporary(Disk& disk, const char* bytes, size_t size) {
    if (!disk.Create()) return false;
    bool ok = disk.Write(bytes, size) && disk.Flush();
    ok = disk.Close() && ok;
    const bool aside = ok && disk.SetAside();
    ok = ok && disk.SwapIn();
    if (!ok) {
        disk.Remove();
        if (aside) disk.PutBack();
    }
    return ok;
}
