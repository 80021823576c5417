#pragma once
// A small lit stage: a fixed checker floor for reference, and a figure on a
// stage that moves with the game's world transform. The figure is lopsided on
// purpose (red left arm, blue right arm, a face in front, a backpack behind)
// so that a tilt, a spin and a squash are plain to see.
#include <d3d9.h>

// Builds the geometry once; no device objects are created (drawn from memory,
// so a device Reset needs nothing from the scene).
void BuildScene();

// Sets every state the scene needs (the overlay may change states between
// frames) and draws. `world` is the figure's world matrix in a z-up world
// (identity: upright, facing the camera); the camera is fixed and the aspect
// follows the back buffer.
void DrawScene(IDirect3DDevice9* device, const D3DMATRIX& world, int width, int height);
