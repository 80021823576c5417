#include "scene.h"

#include <cmath>
#include <vector>

namespace {

struct Vertex {
  float x, y, z;
  float nx, ny, nz;
  D3DCOLOR color;
};
constexpr DWORD kVertexFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;

std::vector<Vertex> gFloor;
std::vector<Vertex> gFigure;

void AddQuad(std::vector<Vertex>& out, const float p[4][3], const float n[3], D3DCOLOR c) {
  const int order[6] = {0, 1, 2, 0, 2, 3};
  for (int i : order) out.push_back({p[i][0], p[i][1], p[i][2], n[0], n[1], n[2], c});
}

// An axis-aligned box from its centre and half sizes. Faces are wound
// clockwise seen from outside (Direct3D's front faces).
void AddBox(std::vector<Vertex>& out, float cx, float cy, float cz, float hx, float hy, float hz, D3DCOLOR c) {
  const float x0 = cx - hx, x1 = cx + hx, y0 = cy - hy, y1 = cy + hy, z0 = cz - hz, z1 = cz + hz;
  const float faces[6][4][3] = {
      {{x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}},  // front  (-z)
      {{x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, {x0, y0, z1}},  // back   (+z)
      {{x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, {x0, y0, z0}},  // left   (-x)
      {{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}},  // right  (+x)
      {{x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}},  // top    (+y)
      {{x0, y0, z1}, {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}},  // bottom (-y)
  };
  const float normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (int f = 0; f < 6; ++f) AddQuad(out, faces[f], normals[f], c);
}

D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// Left-handed look-at and perspective, as D3DX builds them (kept here so the
// scene needs nothing beyond d3d9).
D3DMATRIX LookAt(float ex, float ey, float ez, float ax, float ay, float az, const float up[3]) {
  auto norm = [](float v[3]) {
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i) v[i] /= l;
  };
  float z[3] = {ax - ex, ay - ey, az - ez};
  norm(z);
  float x[3] = {up[1] * z[2] - up[2] * z[1], up[2] * z[0] - up[0] * z[2], up[0] * z[1] - up[1] * z[0]};
  norm(x);
  float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
  float e[3] = {ex, ey, ez};
  auto dot = [](const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  D3DMATRIX m = Identity();
  m._11 = x[0]; m._12 = y[0]; m._13 = z[0];
  m._21 = x[1]; m._22 = y[1]; m._23 = z[1];
  m._31 = x[2]; m._32 = y[2]; m._33 = z[2];
  m._41 = -dot(x, e); m._42 = -dot(y, e); m._43 = -dot(z, e);
  return m;
}

D3DMATRIX Perspective(float fovY, float aspect, float zn, float zf) {
  float ys = 1.0f / std::tan(fovY / 2), xs = ys / aspect;
  D3DMATRIX m{};
  m._11 = xs;
  m._22 = ys;
  m._33 = zf / (zf - zn);
  m._34 = 1.0f;
  m._43 = -zn * zf / (zf - zn);
  return m;
}

void DrawList(IDirect3DDevice9* device, const std::vector<Vertex>& v) {
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data(), sizeof(Vertex));
}

}  // namespace

void BuildScene() {
  gFloor.clear();
  gFigure.clear();

  // Checker floor, 12 x 12 tiles of 1 unit, below the stage.
  const float fy = -1.45f;
  for (int i = -6; i < 6; ++i)
    for (int j = -6; j < 6; ++j) {
      D3DCOLOR c = ((i + j) & 1) ? D3DCOLOR_XRGB(70, 78, 92) : D3DCOLOR_XRGB(150, 156, 168);
      const float q[4][3] = {{float(i), fy, float(j)}, {float(i), fy, float(j + 1)},
                             {float(i + 1), fy, float(j + 1)}, {float(i + 1), fy, float(j)}};
      const float up[3] = {0, 1, 0};
      AddQuad(gFloor, q, up, c);
    }

  // The figure, origin at its waist so that it tilts and spins about itself.
  std::vector<Vertex>& f = gFigure;
  AddBox(f, 0, -1.22f, 0, 1.5f, 0.12f, 1.5f, D3DCOLOR_XRGB(96, 64, 160));        // stage
  AddBox(f, 0, -1.22f, -1.52f, 1.1f, 0.07f, 0.03f, D3DCOLOR_XRGB(255, 214, 0));  // stage front stripe
  AddBox(f, -0.22f, -0.65f, 0, 0.15f, 0.45f, 0.15f, D3DCOLOR_XRGB(40, 60, 140)); // legs
  AddBox(f, 0.22f, -0.65f, 0, 0.15f, 0.45f, 0.15f, D3DCOLOR_XRGB(40, 60, 140));
  AddBox(f, -0.22f, -1.05f, -0.08f, 0.16f, 0.05f, 0.24f, D3DCOLOR_XRGB(30, 30, 30));  // shoes
  AddBox(f, 0.22f, -1.05f, -0.08f, 0.16f, 0.05f, 0.24f, D3DCOLOR_XRGB(30, 30, 30));
  AddBox(f, 0, 0.2f, 0, 0.45f, 0.45f, 0.26f, D3DCOLOR_XRGB(255, 140, 30));       // body
  AddBox(f, 0, 0.25f, -0.27f, 0.18f, 0.18f, 0.02f, D3DCOLOR_XRGB(255, 255, 255)); // chest badge
  AddBox(f, 0, 0.25f, 0.36f, 0.3f, 0.32f, 0.1f, D3DCOLOR_XRGB(40, 170, 70));     // backpack
  AddBox(f, -0.62f, 0.3f, 0, 0.14f, 0.14f, 0.14f, D3DCOLOR_XRGB(220, 40, 40));   // left shoulder, arm raised
  AddBox(f, -0.9f, 0.62f, 0, 0.12f, 0.42f, 0.12f, D3DCOLOR_XRGB(220, 40, 40));
  AddBox(f, -0.9f, 1.1f, 0, 0.14f, 0.12f, 0.14f, D3DCOLOR_XRGB(250, 250, 250));  // left hand
  AddBox(f, 0.62f, 0.15f, 0, 0.13f, 0.4f, 0.13f, D3DCOLOR_XRGB(40, 90, 230));    // right arm, down
  AddBox(f, 0.62f, -0.32f, 0, 0.14f, 0.12f, 0.14f, D3DCOLOR_XRGB(250, 250, 250)); // right hand
  AddBox(f, 0, 0.72f, 0, 0.1f, 0.08f, 0.1f, D3DCOLOR_XRGB(230, 190, 150));       // neck
  AddBox(f, 0, 1.05f, 0, 0.3f, 0.28f, 0.28f, D3DCOLOR_XRGB(240, 200, 160));      // head
  AddBox(f, 0, 1.38f, 0.02f, 0.32f, 0.06f, 0.3f, D3DCOLOR_XRGB(120, 60, 20));    // hair
  AddBox(f, -0.11f, 1.1f, -0.29f, 0.06f, 0.06f, 0.02f, D3DCOLOR_XRGB(20, 20, 20)); // eyes
  AddBox(f, 0.11f, 1.1f, -0.29f, 0.06f, 0.06f, 0.02f, D3DCOLOR_XRGB(20, 20, 20));
  AddBox(f, 0, 0.94f, -0.3f, 0.12f, 0.03f, 0.02f, D3DCOLOR_XRGB(200, 30, 60));   // mouth

  // Modelled y-up, facing -z; the game's world is z-up: the dance spins about
  // its third axis and stretches along it, so that axis must be the figure's
  // height. A quarter turn about x: (x, y, z) -> (x, -z, y), facing +y.
  for (auto* list : {&gFloor, &gFigure})
    for (Vertex& v : *list) {
      v = {v.x, -v.z, v.y, v.nx, -v.nz, v.ny, v.color};
    }
}

void DrawScene(IDirect3DDevice9* d, const D3DMATRIX& world, int width, int height) {
  const float up[3] = {0, 0, 1};
  const D3DMATRIX view = LookAt(0.0f, 5.6f, 1.6f, 0.0f, 0.0f, 0.0f, up);
  const D3DMATRIX projection = Perspective(0.9f, float(width) / float(height), 0.1f, 50.0f);
  d->SetTransform(D3DTS_VIEW, &view);
  d->SetTransform(D3DTS_PROJECTION, &projection);

  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {0.85f, 0.85f, 0.8f, 1.0f};
  light.Direction = {0.45f, -0.55f, -0.7f};
  d->SetLight(0, &light);
  d->LightEnable(0, TRUE);

  d->SetRenderState(D3DRS_LIGHTING, TRUE);
  d->SetRenderState(D3DRS_AMBIENT, D3DCOLOR_XRGB(90, 90, 100));
  d->SetRenderState(D3DRS_COLORVERTEX, TRUE);
  d->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  d->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1);
  d->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);  // the jelly scales the figure
  d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  d->SetTexture(0, nullptr);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
  d->SetFVF(kVertexFormat);

  const D3DMATRIX identity = Identity();
  d->SetTransform(D3DTS_WORLD, &identity);
  DrawList(d, gFloor);
  d->SetTransform(D3DTS_WORLD, &world);
  DrawList(d, gFigure);
}
