// Rendering the planes.  This runs at up to 60 frames a second and for every screenshot,
// so it works on many pixels at a time.  A table spreads each plane byte into its eight
// pixels' bits; the four planes' spreads ORed at shifts 0-3 give eight colour numbers at
// once.  Those become pixels through the palette: with SSSE3, sixteen at a time by byte
// shuffles of per-channel tables; otherwise two at a time from a table of ready-made
// pixel pairs built from the palette for this frame.
#include "host/render.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

// SPREAD8[b]: pixel k of byte b as bit 0 of byte k (byte 0 is the lowest in memory).
constexpr std::array<uint64_t, 256> makeSpread8() {
  std::array<uint64_t, 256> t{};
  for (uint64_t b = 0; b < 256; ++b)
    for (uint64_t k = 0; k < 8; ++k) t[b] |= ((b >> (7 - k)) & 1u) << (8 * k);
  return t;
}
constexpr std::array<uint64_t, 256> SPREAD8 = makeSpread8();

void renderPairs(const uint8_t* const planes[4], const uint32_t colours[16], uint32_t* rgba) {
  // pairs[n]: the left pixel is colour n & 15 (the low nibble), the right one n >> 4.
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

#if defined(__x86_64__) || defined(__i386__)
#define V2P_HAVE_SSSE3_PATH 1
__attribute__((target("ssse3"))) void renderShuffles(const uint8_t* const planes[4],
                                                     const uint32_t colours[16],
                                                     uint32_t* rgba) {
  alignas(16) uint8_t red[16], green[16], blue[16];
  for (int i = 0; i < 16; ++i) {
    red[i] = uint8_t(colours[i]);
    green[i] = uint8_t(colours[i] >> 8);
    blue[i] = uint8_t(colours[i] >> 16);
  }
  const __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(red));
  const __m128i g = _mm_load_si128(reinterpret_cast<const __m128i*>(green));
  const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(blue));
  const __m128i a = _mm_set1_epi8(char(0xFF));
  const uint8_t *p0 = planes[0], *p1 = planes[1], *p2 = planes[2], *p3 = planes[3];
  __m128i* out = reinterpret_cast<__m128i*>(rgba);
  for (size_t i = 0; i < machine::PLANE_SIZE; i += 2) {
    // Sixteen colour numbers, one a byte, leftmost first.
    uint64_t left = SPREAD8[p0[i]] | SPREAD8[p1[i]] << 1 | SPREAD8[p2[i]] << 2 |
                    SPREAD8[p3[i]] << 3;
    uint64_t right = SPREAD8[p0[i + 1]] | SPREAD8[p1[i + 1]] << 1 |
                     SPREAD8[p2[i + 1]] << 2 | SPREAD8[p3[i + 1]] << 3;
    __m128i n = _mm_set_epi64x(int64_t(right), int64_t(left));
    __m128i vr = _mm_shuffle_epi8(r, n), vg = _mm_shuffle_epi8(g, n), vb = _mm_shuffle_epi8(b, n);
    __m128i rg0 = _mm_unpacklo_epi8(vr, vg), rg1 = _mm_unpackhi_epi8(vr, vg);
    __m128i ba0 = _mm_unpacklo_epi8(vb, a), ba1 = _mm_unpackhi_epi8(vb, a);
    _mm_storeu_si128(out + 0, _mm_unpacklo_epi16(rg0, ba0));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(rg0, ba0));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(rg1, ba1));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(rg1, ba1));
    out += 4;
  }
}
#endif

}  // namespace

uint32_t paletteColour(uint16_t code) {
  uint32_t g = (code >> 8) & 15u, r = (code >> 4) & 15u, b = code & 15u;
  return 0xFF000000u | (b * 17u) << 16 | (g * 17u) << 8 | (r * 17u);
}

void renderPlanes(const uint8_t* const planes[4], const uint16_t palette[16], uint32_t* rgba) {
  uint32_t colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = paletteColour(palette[i]);
#ifdef V2P_HAVE_SSSE3_PATH
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) return renderShuffles(planes, colours, rgba);
#endif
  renderPairs(planes, colours, rgba);
}

void renderPlanesPortable(const uint8_t* const planes[4], const uint16_t palette[16],
                          uint32_t* rgba) {
  uint32_t colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = paletteColour(palette[i]);
  renderPairs(planes, colours, rgba);
}

void renderScreen(uint32_t* rgba) {
  const uint8_t* planes[4] = {machine::plane(0), machine::plane(1), machine::plane(2),
                              machine::plane(3)};
  renderPlanes(planes, machine::lio::state.palette, rgba);
  machine::console::renderTextScreen(rgba);
}

}  // namespace host
