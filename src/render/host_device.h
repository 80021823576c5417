#pragma once
// The host's Direct3D 9 device as the system sees it. On Windows it is the real
// IDirect3DDevice9; in the native lane an opaque type that only the drawing
// fake understands.
#include <cstdint>

#ifdef _WIN32
#include <d3d9.h>
using HostDevice = IDirect3DDevice9;
using HostResult = HRESULT;
using HostPresentParameters = D3DPRESENT_PARAMETERS;
#define PW_STDCALL __stdcall
#else
struct HostDevice;
using HostResult = int32_t;
struct HostPresentParameters;
#define PW_STDCALL
#endif
