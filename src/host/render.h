// The screen as the machine's monitor shows it, as a 640x400 RGBA picture: the four
// graphics planes through the analogue palette, with the text screen over them.  The
// mouse pointer needs nothing here: the driver draws it into the planes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace host {

constexpr int SCREEN_WIDTH = 640, SCREEN_HEIGHT = 400;
constexpr size_t SCREEN_PIXELS = size_t(SCREEN_WIDTH) * SCREEN_HEIGHT;

// A 12-bit palette code (green bits 8-11, red 4-7, blue 0-3) as an RGBA pixel in memory
// order R, G, B, A (0xAABBGGRR on this little-endian host); each 4-bit level L gives L*17.
uint32_t paletteColour(uint16_t code);

// Planes 0-3 (bit i of a pixel's colour in plane i; bit 7 of a byte is its leftmost
// pixel; 80 bytes a line) through `palette` into `rgba` (SCREEN_PIXELS pixels).
void renderPlanes(const uint8_t* const planes[4], const uint16_t palette[16], uint32_t* rgba);
// The same without SSSE3 (what other hosts run; tests check both give the same).
void renderPlanesPortable(const uint8_t* const planes[4], const uint16_t palette[16],
                          uint32_t* rgba);

// The machine's screen as it stands: its planes through the LIO palette, then the text
// screen's non-blank cells over them.
void renderScreen(uint32_t* rgba);

}  // namespace host
