#pragma once
// Any Direct3D 9 game: the device's methods are found on a throwaway device of
// our own, and the overlay runs from the present calls, once per presented
// frame, whatever number of scenes the game draws in it.
#include <string>

// Creates a throwaway device on a hidden window of ours (and a Direct3D 9Ex
// one where the system has it), reads the code addresses of its methods,
// releases it at once, and hooks Present, PresentEx, the swap chain's Present,
// Reset and ResetEx. Those are code of d3d9.dll that every device of the
// process runs. False, with one debugger line saying why, when it could not.
bool AttachToAnyGame();
