/* Wine's desktop, brought up before a program that needs it.
     desktop_ready.exe          creates one small window and ends: exit 0 when the desktop and the
                                display driver served it
     desktop_ready.exe --hold   starts Wine's desktop process, waits until it serves, prints one
                                line when it does, and stays until the Wine session is ended
   The first program of a session that touches a window starts Wine's desktop process and waits
   for it only ten seconds. Past that it makes a bare desktop window itself. A desktop process that
   was merely slow (the emulated machine under load) then finds the desktop taken and ends, and the
   bare desktop never gets a display driver: every window of the session fails ("The explorer
   process failed to start"). So the holder starts the desktop process itself and waits for it as
   long as it takes, before anything of the session asks for the desktop; it then stays, so the
   desktop stays for later programs, as on a player's machine. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

static int hold(void) {
  wchar_t cmd[] = L"C:\\windows\\system32\\explorer.exe /desktop";
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi;
  DWORD start = GetTickCount();
  if (!CreateProcessW(NULL, cmd, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
    printf("desktop_ready: could not start the desktop process (error %lu)\n", GetLastError());
    fflush(stdout);
    return 1;
  }
  /* Ready for input is what Wine itself waits for, with its ten seconds. */
  DWORD idle = WaitForInputIdle(pi.hProcess, 10 * 60 * 1000);
  BOOL ended = WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0;
  HWND desktop = GetDesktopWindow();
  printf("desktop_ready: desktop %p after %lu ms (desktop process %s)\n", (void*)desktop,
         GetTickCount() - start,
         ended ? "ended" : idle == 0 ? "ready" : idle == WAIT_TIMEOUT ? "not ready in 10 min" : "failed");
  fflush(stdout);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  for (;;) Sleep(60000);
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--hold") == 0) return hold();
  HWND desktop = GetDesktopWindow();
  SetLastError(0);
  HWND w = CreateWindowExW(0, L"STATIC", L"desktop check", WS_POPUP, 0, 0, 8, 8, NULL, NULL, NULL, NULL);
  if (!w) {
    printf("desktop_ready: no window (desktop %p, error %lu)\n", (void*)desktop, GetLastError());
    return 1;
  }
  DestroyWindow(w);
  printf("desktop_ready: window created on desktop %p\n", (void*)desktop);
  return 0;
}
