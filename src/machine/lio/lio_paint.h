// The region fill behind GPAINT2, apart from the services for its size.  It draws into
// the planes in use (lio::planesInUse) and keeps its work map from one call to the next.
#pragma once
#include <cstdint>

#include "machine/moves.h"

namespace machine::lio {

// Paints the 4-connected region around (sx, sy), on the screen, of the pixels whose
// colour is not `border`: every pixel of screen row y takes tile row y % rows, `planes`
// bytes a row (one per plane in use, bit 7 the leftmost pixel of each byte).  The seed
// is not of the border colour.  The whole region is found on the picture as it stands
// before a pixel is painted, since the tile may itself hold the border colour.  The
// work is done `moves` wide (one the processor runs); every width paints the same.
void paintRegion(int sx, int sy, uint8_t border, const uint8_t* tile, int rows, int planes,
                 Moves moves);

}  // namespace machine::lio
