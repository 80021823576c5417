/*
 * Shares the start-up thread entry that DllMain launches and a Reset detour matching the ResetFn
 * pointer type, along with releasing and restoring device objects.
 */
#pragma once
#include "render/host_device.h"

// Fixed places in the host process.
constexpr uintptr_t HostDevicePointer = 0x982BDC;
constexpr uintptr_t HostTransform = 0x9B34B0;

using ResetFn = HostResult(PW_STDCALL*)(HostDevice*, HostPresentParameters*);
extern ResetFn hostReset;

unsigned long PW_STDCALL StartupThread(void* parameter);
void AttachToDevice();
HostResult PW_STDCALL ResetDetour(HostDevice* device, HostPresentParameters* parameters);
void ReleaseDeviceObjects();
void RestoreDeviceObjects();
