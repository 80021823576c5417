// A library holding the file writer, as the overlay does, for the exit test:
// its one export leaves a replacement waiting behind a job that never ends, so
// only the exiting thread can write it.
#include <windows.h>

#include <atomic>

#include "platform/file_writer.h"

namespace {
std::atomic<bool> exiting{false};
HANDLE started = nullptr, never = nullptr;
}  // namespace

extern "C" __declspec(dllexport) void LeaveAWriteWaiting(const char* path, const char* text) {
    started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    FileWriter::Run([] {
        SetEvent(started);
        if (!exiting) WaitForSingleObject(never, INFINITE);  // done again at exit: returns at once
    });
    WaitForSingleObject(started, INFINITE);  // the writer's thread is now held in the job
    FileWriter::Replace(path, text);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved) {
        exiting = true;
        FileWriter::FinishAtExit();
    }
    return TRUE;
}
