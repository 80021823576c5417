#pragma once
// Counts a device's draw calls and texture creations, by standing in for their
// slots of the device's method table while a counter lives (tests and timing
// programs only). Every device of the class shares the table, so only one
// counter may live at a time.
#include <d3d9.h>
#include <windows.h>

#include <cstdint>

class DeviceCallCounter {
public:
    explicit DeviceCallCounter(IDirect3DDevice9* device) : table_(*reinterpret_cast<void***>(device)) {
        draws = textures = 0;
        drawTicks = 0;
        Swap();
    }
    ~DeviceCallCounter() { Swap(); }
    DeviceCallCounter(const DeviceCallCounter&) = delete;
    DeviceCallCounter& operator=(const DeviceCallCounter&) = delete;

    static inline int draws = 0;     // DrawPrimitive, DrawIndexedPrimitive and their UP forms
    static inline int textures = 0;  // CreateTexture
    static inline int64_t drawTicks = 0;  // inside the draw calls, QueryPerformanceCounter ticks

private:
    enum Slot { CreateTexture = 23, DrawPrimitive = 81, DrawIndexedPrimitive, DrawPrimitiveUP, DrawIndexedPrimitiveUP };
    static inline void* original[DrawIndexedPrimitiveUP + 1] = {};

    template <Slot S, typename... Args>
    static HRESULT STDMETHODCALLTYPE Counted(IDirect3DDevice9* self, Args... args) {
        (S == CreateTexture ? textures : draws)++;
        LARGE_INTEGER before, after;
        QueryPerformanceCounter(&before);
        const HRESULT result =
            reinterpret_cast<HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, Args...)>(original[S])(self, args...);
        QueryPerformanceCounter(&after);
        if (S != CreateTexture) drawTicks += after.QuadPart - before.QuadPart;
        return result;
    }

    // Puts the counting functions in (first call) or the originals back (second).
    void Swap() {
        void* counting[] = {
            reinterpret_cast<void*>(&Counted<CreateTexture, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                             IDirect3DTexture9**, HANDLE*>),
            reinterpret_cast<void*>(&Counted<DrawPrimitive, D3DPRIMITIVETYPE, UINT, UINT>),
            reinterpret_cast<void*>(&Counted<DrawIndexedPrimitive, D3DPRIMITIVETYPE, INT, UINT, UINT, UINT, UINT>),
            reinterpret_cast<void*>(&Counted<DrawPrimitiveUP, D3DPRIMITIVETYPE, UINT, const void*, UINT>),
            reinterpret_cast<void*>(&Counted<DrawIndexedPrimitiveUP, D3DPRIMITIVETYPE, UINT, UINT, UINT, const void*,
                                             D3DFORMAT, const void*, UINT>),
        };
        const Slot slots[] = {CreateTexture, DrawPrimitive, DrawIndexedPrimitive, DrawPrimitiveUP,
                              DrawIndexedPrimitiveUP};
        for (int i = 0; i < 5; ++i) {
            void** at = &table_[slots[i]];
            DWORD old = 0;
            VirtualProtect(at, sizeof(void*), PAGE_READWRITE, &old);
            if (swapped_) {
                *at = original[slots[i]];
            } else {
                original[slots[i]] = *at;
                *at = counting[i];
            }
            VirtualProtect(at, sizeof(void*), old, &old);
        }
        swapped_ = !swapped_;
    }

    void** table_;
    bool swapped_ = false;
};
