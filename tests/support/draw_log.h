#pragma once
// Reads the drawing fake's call log as a list of what was drawn, each item
// with the transform in force when it was submitted.
#include <string>
#include <vector>

#include "render/fake/gfx_fake.h"

struct Drawn {
    bool isText = false;
    std::string what;  // texture path or text
    Gfx::Transform2D transform;
    bool hasCentre = false;
    Gfx::Vec2 centre;
    uint32_t colour = 0;
    Gfx::Rect rect{};
};

inline std::vector<Drawn> DrawnItems() {
    std::vector<Drawn> items;
    Gfx::Transform2D current;
    for (const GfxFake::Call& c : GfxFake::Calls()) {
        if (c.op == GfxFake::Op::BeginSprite) current = Gfx::Transform2D{};
        if (c.op == GfxFake::Op::SetTransform) current = c.transform;
        if (c.op != GfxFake::Op::DrawImage && c.op != GfxFake::Op::DrawLabel) continue;
        Drawn d;
        d.isText = c.op == GfxFake::Op::DrawLabel;
        d.what = c.text;
        d.transform = current;
        d.hasCentre = c.hasCentre;
        d.centre = c.centre;
        d.colour = c.colour;
        d.rect = c.rect;
        items.push_back(d);
    }
    return items;
}

inline std::vector<Drawn> DrawnWith(const std::string& what) {
    std::vector<Drawn> out;
    for (const Drawn& d : DrawnItems())
        if (d.what == what) out.push_back(d);
    return out;
}

inline std::vector<std::string> CallsOf(GfxFake::Op op) {
    std::vector<std::string> out;
    for (const GfxFake::Call& c : GfxFake::Calls())
        if (c.op == op) out.push_back(c.text);
    return out;
}
