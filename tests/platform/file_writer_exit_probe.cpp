// A library holding the file writer, as the overlay does, for the exit test:
// its one export leaves a replacement waiting behind a job that never ends, so
// only the exiting thread can write it (a job the writer was inside is not
// begun again there). The stuck job holds a lock, as a thread stopped by the
// exit may: what follows a replacement on the writer's thread needs that lock,
// and the exiting thread must not run it.
#include <windows.h>

#include <mutex>

#include "platform/file_writer.h"

namespace {
HANDLE started = nullptr, never = nullptr;
std::mutex heldByTheStuckJob;
}  // namespace

extern "C" __declspec(dllexport) void LeaveAWriteWaiting(const char* path, const char* text, const char* asideFrom,
                                                          const char* asideTo) {
    started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    FileWriter::Run([] {
        heldByTheStuckJob.lock();
        SetEvent(started);
        WaitForSingleObject(never, INFINITE);
    });
    WaitForSingleObject(started, INFINITE);  // the writer's thread is now held in the job
    if (*asideFrom)
        FileWriter::ReplaceMovingAside(path, text, asideFrom, asideTo,
                                       [] { std::lock_guard<std::mutex> wait(heldByTheStuckJob); });
    else
        FileWriter::Replace(path, text);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved) FileWriter::FinishAtExit();
    return TRUE;
}
