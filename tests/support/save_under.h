// The tests' one reader of a save-under, as its layout puts it: saved line L lies
// L mod linesPerChunk lines into chunk L / linesPerChunk, a line being one run of
// `columns` bytes per plane.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pc98/planes.h"
#include "wm/window.h"

namespace testing_support {

// The byte of window w's saved line `line` (0 is its top line), plane k, byte column
// `column` of the window.  An EMS page is reached through frame slot `slot`; slot -1
// reads a conventional save-under's chunk pointers directly.
inline uint8_t& savedByte(Window* w, int line, int k, int column, int16_t slot = 0) {
  const int16_t chunk = int16_t(line / w->linesPerChunk);
  uint8_t* bytes = slot < 0 ? w->chunks[chunk] : chunkAddress(w, chunk, slot);
  return bytes[size_t(line % w->linesPerChunk) * size_t(w->columns * planeCount) +
               size_t(k * w->columns + column)];
}

}  // namespace testing_support
