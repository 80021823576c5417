// A library holding the file writer, as the overlay does, for the exit test:
// its one export leaves a replacement waiting behind a job that never ends, so
// only the exiting thread can write it (a job the writer was inside is not
// begun again there).
#include <windows.h>

#include "platform/file_writer.h"

namespace {
HANDLE started = nullptr, never = nullptr;
}  // namespace

extern "C" __declspec(dllexport) void LeaveAWriteWaiting(const char* path, const char* text) {
    started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    FileWriter::Run([] {
        SetEvent(started);
        WaitForSingleObject(never, INFINITE);
    });
    WaitForSingleObject(started, INFINITE);  // the writer's thread is now held in the job
    FileWriter::Replace(path, text);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved) FileWriter::FinishAtExit();
    return TRUE;
}
