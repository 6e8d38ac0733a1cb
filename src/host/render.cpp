// Rendering the planes.  This runs at up to 60 frames a second and for every screenshot,
// so it works on many pixels at a time.  A table spreads each plane byte into its eight
// pixels' bits; the four planes' spreads ORed at shifts 0-3 give eight colour numbers at
// once.  Those become pixels through the palette: with SSSE3, sixteen at a time by byte
// shuffles of per-channel tables; otherwise two at a time from a table of ready-made
// pixel pairs built from the palette for this frame.
#include "host/render.h"

#include <algorithm>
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

constexpr size_t BYTES_PER_LINE = SCREEN_WIDTH / 8;
static_assert(BYTES_PER_LINE * SCREEN_HEIGHT == machine::PLANE_SIZE);
constexpr int TEXT_LINE_HEIGHT = SCREEN_HEIGHT / machine::console::TEXT_ROWS;  // 16

// SPREAD[b]: pixel k of byte b (k = 0 is bit 7, the leftmost) as bit 0 of nibble k.
constexpr std::array<uint32_t, 256> makeSpread() {
  std::array<uint32_t, 256> t{};
  for (uint32_t b = 0; b < 256; ++b)
    for (uint32_t k = 0; k < 8; ++k) t[b] |= ((b >> (7 - k)) & 1u) << (4 * k);
  return t;
}
constexpr std::array<uint32_t, 256> SPREAD = makeSpread();

#if defined(__x86_64__) || defined(__i386__)
// SPREAD8[b]: pixel k of byte b as bit 0 of byte k (byte 0 is the lowest in memory).
constexpr std::array<uint64_t, 256> makeSpread8() {
  std::array<uint64_t, 256> t{};
  for (uint64_t b = 0; b < 256; ++b)
    for (uint64_t k = 0; k < 8; ++k) t[b] |= ((b >> (7 - k)) & 1u) << (8 * k);
  return t;
}
constexpr std::array<uint64_t, 256> SPREAD8 = makeSpread8();
#endif

// Both paths render bytes [begin, end) of each plane, into the pixels they cover.
void renderPairs(const uint8_t* const planes[4], const uint32_t colours[16], uint32_t* rgba,
                 size_t begin, size_t end) {
  // pairs[n]: the left pixel is colour n & 15 (the low nibble), the right one n >> 4.
  uint64_t pairs[256];
  for (int n = 0; n < 256; ++n) pairs[n] = colours[n & 15] | uint64_t(colours[n >> 4]) << 32;
  const uint8_t *p0 = planes[0], *p1 = planes[1], *p2 = planes[2], *p3 = planes[3];
  uint8_t* out = reinterpret_cast<uint8_t*>(rgba + begin * 8);
  for (size_t i = begin; i < end; ++i) {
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
                                                     uint32_t* rgba, size_t begin,
                                                     size_t end) {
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
  __m128i* out = reinterpret_cast<__m128i*>(rgba + begin * 8);
  for (size_t i = begin; i < end; i += 2) {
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

void renderPlaneLines(const uint8_t* const planes[4], const uint16_t palette[16],
                      uint32_t* rgba, int first, int count) {
  uint32_t colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = paletteColour(palette[i]);
  // A line is 80 bytes, an even count: the SSSE3 path's two bytes at a time fit.
  size_t begin = size_t(first) * BYTES_PER_LINE, end = begin + size_t(count) * BYTES_PER_LINE;
#ifdef V2P_HAVE_SSSE3_PATH
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) return renderShuffles(planes, colours, rgba, begin, end);
#endif
  renderPairs(planes, colours, rgba, begin, end);
}

void renderPlanes(const uint8_t* const planes[4], const uint16_t palette[16], uint32_t* rgba) {
  renderPlaneLines(planes, palette, rgba, 0, SCREEN_HEIGHT);
}

void renderPlanesPortable(const uint8_t* const planes[4], const uint16_t palette[16],
                          uint32_t* rgba) {
  uint32_t colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = paletteColour(palette[i]);
  renderPairs(planes, colours, rgba, 0, machine::PLANE_SIZE);
}

void renderScreen(uint32_t* rgba) {
  const uint8_t* planes[4] = {machine::plane(0), machine::plane(1), machine::plane(2),
                              machine::plane(3)};
  renderPlanes(planes, machine::lio::state.palette, rgba);
  machine::console::renderTextScreen(rgba);
}

void renderScreenLines(uint32_t* rgba, const LineSet& lines) {
  const uint8_t* planes[4] = {machine::plane(0), machine::plane(1), machine::plane(2),
                              machine::plane(3)};
  bool any = false;
  for (int y = 0; y < SCREEN_HEIGHT;) {
    if (!lines[size_t(y)]) {
      ++y;
      continue;
    }
    int first = y;
    while (y < SCREEN_HEIGHT && lines[size_t(y)]) ++y;
    renderPlaneLines(planes, machine::lio::state.palette, rgba, first, y - first);
    any = true;
  }
  // The text screen over the whole picture: on the lines left alone it sets the same
  // pixels to the same colour again, and it is cheap next to the planes.
  if (any) machine::console::renderTextScreen(rgba);
}

ScreenChanges::ScreenChanges() : planes_(4 * size_t(machine::PLANE_SIZE)) {}

namespace {

bool sameCells(const machine::console::Cell* a, const machine::console::Cell* b) {
  for (int c = 0; c < machine::console::TEXT_COLUMNS; ++c)
    if (a[c].code != b[c].code || a[c].kind != b[c].kind) return false;
  return true;
}

}  // namespace

bool ScreenChanges::take(LineSet& lines) {
  namespace console = machine::console;
  if (!known_) {
    lines.fill(true);
  } else {
    lines.fill(false);
    bool paletteChanged =
        std::memcmp(palette_, machine::lio::state.palette, sizeof palette_) != 0;
    if (paletteChanged) lines.fill(true);
    for (int p = 0; p < 4 && !paletteChanged; ++p) {
      const uint8_t* now = machine::plane(p);
      const uint8_t* was = planes_.data() + size_t(p) * machine::PLANE_SIZE;
      for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        size_t at = size_t(y) * BYTES_PER_LINE;
        if (!lines[size_t(y)] && std::memcmp(now + at, was + at, BYTES_PER_LINE) != 0)
          lines[size_t(y)] = true;
      }
    }
    // The bottom row shows the function-key labels (from the key table) while shown.
    bool keyRowChanged =
        functionKeyRow_ != console::state.functionKeyRowShown ||
        std::memcmp(keyTable_.data(), console::keyTable(), keyTable_.size()) != 0;
    for (int row = 0; row < console::TEXT_ROWS; ++row) {
      bool changed = !sameCells(text_[row], console::state.screen[row]) ||
                     (row == console::TEXT_ROWS - 1 && keyRowChanged);
      if (changed)
        std::fill_n(lines.begin() + row * TEXT_LINE_HEIGHT, TEXT_LINE_HEIGHT, true);
    }
  }
  bool any = false;
  for (int p = 0; p < 4; ++p) {
    uint8_t* was = planes_.data() + size_t(p) * machine::PLANE_SIZE;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
      if (!lines[size_t(y)]) continue;
      size_t at = size_t(y) * BYTES_PER_LINE;
      std::memcpy(was + at, machine::plane(p) + at, BYTES_PER_LINE);
      any = true;
    }
  }
  std::memcpy(palette_, machine::lio::state.palette, sizeof palette_);
  std::copy(&console::state.screen[0][0],
            &console::state.screen[0][0] + console::TEXT_ROWS * console::TEXT_COLUMNS,
            &text_[0][0]);
  functionKeyRow_ = console::state.functionKeyRowShown;
  std::memcpy(keyTable_.data(), console::keyTable(), keyTable_.size());
  known_ = true;
  return any;
}

bool ScreenChanges::differs() const {
  namespace console = machine::console;
  if (!known_) return true;
  if (std::memcmp(palette_, machine::lio::state.palette, sizeof palette_) != 0) return true;
  for (int p = 0; p < 4; ++p)
    if (std::memcmp(planes_.data() + size_t(p) * machine::PLANE_SIZE, machine::plane(p),
                    machine::PLANE_SIZE) != 0)
      return true;
  for (int row = 0; row < console::TEXT_ROWS; ++row)
    if (!sameCells(text_[row], console::state.screen[row])) return true;
  return functionKeyRow_ != console::state.functionKeyRowShown ||
         std::memcmp(keyTable_.data(), console::keyTable(), keyTable_.size()) != 0;
}

}  // namespace host
