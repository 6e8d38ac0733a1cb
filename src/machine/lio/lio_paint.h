// The region fill behind GPAINT2, apart from the services for its size.  It draws into
// the planes in use (lio::planesInUse) and keeps its work map from one call to the next.
#pragma once
#include <cstdint>

namespace machine::lio {

// Paints the 4-connected region around (sx, sy), on the screen, of the pixels whose
// colour is not `border`: every pixel of screen row y takes tile row y % rows, `planes`
// bytes a row (one per plane in use, bit 7 the leftmost pixel of each byte).  The seed
// is not of the border colour.  The whole region is found on the picture as it stands
// before a pixel is painted, since the tile may itself hold the border colour.
void paintRegion(int sx, int sy, uint8_t border, const uint8_t* tile, int rows, int planes);

// Whether the paint may hold a row in one vector, where the host processor can
// (AVX-512; the default where it has it), rather than a word at a time; both paint the
// same.  Returns whether it now does.
bool paintWithVectors(bool on);

}  // namespace machine::lio
