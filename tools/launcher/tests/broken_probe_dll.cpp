// A library that cannot load: it imports a function from a DLL that does not exist.
#include <windows.h>

extern "C" __declspec(dllimport) int PulsewickMissingFunction();

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return PulsewickMissingFunction() != 0 || TRUE; }
