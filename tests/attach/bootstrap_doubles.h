#pragma once
// Doubles of what the bootstrap calls (settings, chart module, frame driver,
// the screens' device objects), recording what happened and when.
#include <d3d9.h>
#include <d3dx9.h>

#include <string>

#include "settings/settings.h"
#include <vector>

namespace Doubles {

struct Event {
    std::string what;
    double ms;  // since Doubles::Start
    DWORD thread;
};

void Start();  // the clock's zero and an empty log
double Now();
std::vector<Event> Events();
void Log(const std::string& what);

int FrameDriverCalls();
int PresentFrames();
// Where the start-up pointed the dance (null: nowhere).
float* TransformTarget();
// What [Host] Attach says (default auto).
void SetAttachMode(AttachMode mode);

// Makes the device table's protection change fail (with ERROR_INVALID_ADDRESS).
void FailTableProtection(bool fail);

// The objects one screen owns: a D3DX font and sprite, and a texture of the
// default pool that must be gone before a reset can succeed.
struct ScreenObjects {
    ID3DXFont* font = nullptr;
    ID3DXSprite* sprite = nullptr;
    IDirect3DTexture9* texture = nullptr;
};
ScreenObjects& Playfield();
ScreenObjects& Menu();
ScreenObjects& RecorderScreen();
bool CreateScreenObjects(IDirect3DDevice9* device, ScreenObjects& objects);

}  // namespace Doubles
