#include "audio/played_count.h"

uint64_t UnwrapPlayed(PlayedCount& c, uint32_t reading, uint32_t unitsPerFrame) {
  if (unitsPerFrame == 0) unitsPerFrame = 1;
  if (unitsPerFrame != c.unitsPerFrame) {
    // The device changed its unit: go on from the frames counted so far.
    c.total = c.total / c.unitsPerFrame * unitsPerFrame;
    c.unitsPerFrame = unitsPerFrame;
  }
  // The reading is the count modulo 2^32 of its own unit, so the step since the
  // last one is too. Read every few milliseconds, a step of half the range or
  // more is a reading that came in behind the last, not hours of sound: the
  // count never goes back.
  const uint32_t step = reading - uint32_t(c.total);
  if (step < 0x80000000u) c.total += step;
  return c.total / unitsPerFrame;
}
