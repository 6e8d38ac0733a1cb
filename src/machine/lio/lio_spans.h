// The plane writes behind GLINE: spans of pixels along rows and pixels down columns, in
// the planes in use.  The caller clips to the screen; the planes are reached in place
// (none of them lies in the EMS frames), one pointer for the same byte of every plane.
#pragma once
#include <cstdint>

#include "machine/moves.h"

namespace machine::lio {

// What a span writes into each plane (one byte a plane, bit 7 the leftmost pixel): the
// byte for its first byte, for those between and for its last, each under the span's
// mask.  A span within one byte takes `first`.
struct SpanBytes {
  uint8_t first[4], middle[4], last[4];
};

// Pixels x1 to x2 (0 <= x1 <= x2 < 640) on `rows` rows, the first at row y and each
// `step` rows below the one before, every one of them on the screen.
// The spans are written `moves` wide (one the processor runs); every width writes the same.
void writeSpans(int x1, int x2, int y, int rows, int step, const SpanBytes& bytes, int planes,
                Moves moves);

// Pixels x1 to x2 on rows y1 to y2 (all on the screen): row y takes tile row
// y % tileRows, `planes` bytes a row, in every byte of the span alike.
void writeTiledSpans(int x1, int x2, int y1, int y2, const uint8_t* tile, int tileRows, int planes,
                     Moves moves);

// The pixels of columns xa and xb (the same column once; a column off the screen is
// left out; the two may share a byte) from row y1 to y2 (on the screen): in plane p they
// are set where bit p of `colour` is set, cleared where it is not.
void writeColumns(int xa, int xb, int y1, int y2, uint8_t colour, int planes);

}  // namespace machine::lio
