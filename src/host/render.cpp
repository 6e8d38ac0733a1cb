// Rendering the planes.  This runs at up to 60 frames a second and for every screenshot,
// so it works on eight pixels at a time: a table spreads each plane byte into eight
// 4-bit fields (one per pixel), the four planes' spreads are ORed at shifts 0-3 to give
// eight colour numbers in one 32-bit word, and each byte of that word (two pixels)
// indexes a table of ready-made pixel pairs built from the palette for this frame.
#include "host/render.h"

#include <array>
#include <bit>
#include <cstring>

#include "machine/console.h"
#include "machine/lio.h"
#include "machine/memory.h"

namespace host {

static_assert(std::endian::native == std::endian::little, "pixel pairs are stored as words");

namespace {

// SPREAD[b]: pixel k of byte b (k = 0 is bit 7, the leftmost) as bit 0 of nibble k.
constexpr std::array<uint32_t, 256> makeSpread() {
  std::array<uint32_t, 256> t{};
  for (uint32_t b = 0; b < 256; ++b)
    for (uint32_t k = 0; k < 8; ++k) t[b] |= ((b >> (7 - k)) & 1u) << (4 * k);
  return t;
}
constexpr std::array<uint32_t, 256> SPREAD = makeSpread();

}  // namespace

uint32_t paletteColour(uint16_t code) {
  uint32_t g = (code >> 8) & 15u, r = (code >> 4) & 15u, b = code & 15u;
  return 0xFF000000u | (b * 17u) << 16 | (g * 17u) << 8 | (r * 17u);
}

void renderPlanes(const uint8_t* const planes[4], const uint16_t palette[16], uint32_t* rgba) {
  uint32_t colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = paletteColour(palette[i]);
  // PAIRS[n]: the left pixel is colour n & 15 (the low nibble), the right one n >> 4.
  uint64_t pairs[256];
  for (int n = 0; n < 256; ++n) pairs[n] = colours[n & 15] | uint64_t(colours[n >> 4]) << 32;

  const uint8_t *p0 = planes[0], *p1 = planes[1], *p2 = planes[2], *p3 = planes[3];
  uint8_t* out = reinterpret_cast<uint8_t*>(rgba);
  for (size_t i = 0; i < machine::PLANE_SIZE; ++i) {
    uint32_t n = SPREAD[p0[i]] | SPREAD[p1[i]] << 1 | SPREAD[p2[i]] << 2 | SPREAD[p3[i]] << 3;
    uint64_t eight[4] = {pairs[n & 0xFF], pairs[(n >> 8) & 0xFF], pairs[(n >> 16) & 0xFF],
                         pairs[n >> 24]};
    std::memcpy(out, eight, sizeof eight);
    out += sizeof eight;
  }
}

void renderScreen(uint32_t* rgba) {
  const uint8_t* planes[4] = {machine::plane(0), machine::plane(1), machine::plane(2),
                              machine::plane(3)};
  renderPlanes(planes, machine::lio::state.palette, rgba);
  machine::console::renderTextScreen(rgba);
}

}  // namespace host
