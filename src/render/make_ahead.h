#pragma once
#include "render/gfx.h"

// Screens make their device objects ahead of their first frame, a piece a
// frame: each screen numbers its pieces and says, for a step, what it did.
enum class AheadPiece { Skipped, Made, Again };  // nothing to make; a piece made; the step is not through

// Goes on from `step` until one piece is made (then true once all `steps` are
// through), or a piece must wait for a later frame; nothing while `budgetMs`
// is spent or the device cannot draw.
template <typename MakePiece>
bool MakeAheadStep(HostDevice* device, double budgetMs, int& step, int steps, MakePiece make) {
    if (step >= steps) return true;
    if (budgetMs <= 0.0 || !Gfx::CanDraw(device)) return false;
    for (; step < steps; ++step) {
        switch (make(step)) {
        case AheadPiece::Skipped: continue;
        case AheadPiece::Again: return false;
        case AheadPiece::Made: return ++step >= steps;
        }
    }
    return true;
}
