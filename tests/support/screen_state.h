#pragma once
// For tests and benchmarks only: each screen back to its state at load. The
// drawing fake owns its objects, so nothing is released, only forgotten. The
// product never calls these; they are defined beside the state they clear.

// The menu: pages, selections, scales, font, sprite, background and notices.
void ForgetMenuState();
// The recorder: waiting, no presses, and its screen's font and sprite.
void ForgetRecorderState();
// The playfield: every texture, font and sprite slot empty, the notice as at load.
void ForgetPlayfieldObjects();
