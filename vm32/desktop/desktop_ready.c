/* Wine's desktop, brought up before a program that needs it.
     desktop_ready.exe          creates one small window and ends: exit 0 when the desktop and the
                                display driver served it
     desktop_ready.exe --hold   asks for the desktop and stays, until the Wine session is ended
   Wine starts its desktop process on a program's first window and waits only ten seconds for it;
   in the emulated machine under load that start takes longer, and the program that asked cannot
   create windows for the rest of its life ("The explorer process failed to start"). The desktop
   process itself goes on starting, and stays while some program of the session uses the desktop:
   the holder is that program, and later programs find the desktop up, as on a player's machine. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  HWND desktop = GetDesktopWindow();
  if (argc > 1 && strcmp(argv[1], "--hold") == 0) {
    for (;;) Sleep(60000);
  }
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
