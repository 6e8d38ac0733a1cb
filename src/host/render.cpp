// Rendering the planes.  This runs at up to 60 frames a second and for every screenshot,
// so it works on many pixels at a time.  A table spreads each plane byte into its eight
// pixels' bits; the four planes' spreads ORed at shifts 0-3 give eight colour numbers at
// once.  Those become pixels through the palette, in one kernel over its unit of work: a
// machine word, two pixels at a time from a table of ready-made pixel pairs, or a 16-byte
// vector, sixteen at a time by byte shuffles of per-channel tables.  The width in force
// (machine/moves.h) chooses.
#include "host/render.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "machine/console/console.h"
#include "machine/lio/lio.h"
#include "machine/memory.h"
#include "machine/moves.h"

// What the byte shuffles are built for, where the processor has such instructions.
#if defined(__x86_64__) || defined(__i386__)
#define V2P_SHUFFLES gnu::target("avx2"), gnu::flatten
#else
#define V2P_SHUFFLES gnu::flatten
#endif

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

// SPREAD8[b]: pixel k of byte b as bit 0 of byte k (byte 0 is the lowest in memory).
constexpr std::array<uint64_t, 256> makeSpread8() {
  std::array<uint64_t, 256> t{};
  for (uint64_t b = 0; b < 256; ++b)
    for (uint64_t k = 0; k < 8; ++k) t[b] |= ((b >> (7 - k)) & 1u) << (8 * k);
  return t;
}
constexpr std::array<uint64_t, 256> SPREAD8 = makeSpread8();

// The colour numbers of the pixels of byte i of the four planes, through a spread table:
// plane k's bit of every pixel at bit k of its nibble (SPREAD) or byte (SPREAD8).
template <typename T, size_t N>
[[gnu::always_inline]] inline T colourNumbers(const std::array<T, N>& spread,
                                              const uint8_t* const planes[4], size_t i) {
  return spread[planes[0][i]] | spread[planes[1][i]] << 1 | spread[planes[2][i]] << 2 |
         spread[planes[3][i]] << 3;
}

// The unit of a machine word: the eight pixels of a plane byte, two at a time from a
// table of ready-made pixel pairs built from the palette for this frame.
struct PairPixels {
  static constexpr size_t BYTES = 1;  // plane bytes a step
  uint64_t pairs[256];  // pairs[n]: the left pixel is colour n & 15, the right one n >> 4

  explicit PairPixels(const uint32_t colours[16]) {
    for (int n = 0; n < 256; ++n) pairs[n] = colours[n & 15] | uint64_t(colours[n >> 4]) << 32;
  }
  [[gnu::always_inline]] void put(const uint8_t* const planes[4], size_t i, uint8_t* out) const {
    const uint32_t n = colourNumbers(SPREAD, planes, i);
    const uint64_t eight[4] = {pairs[n & 0xFF], pairs[(n >> 8) & 0xFF], pairs[(n >> 16) & 0xFF],
                               pairs[n >> 24]};
    std::memcpy(out, eight, sizeof eight);
  }
};

// The unit of a 16-byte vector: 16 pixels, the colour numbers of two plane bytes one a
// byte, each channel looked up by a byte shuffle of a table of the 16 colours' levels,
// the channels then interleaved into pixels.
struct ShufflePixels {
  typedef uint8_t Bytes [[gnu::vector_size(16)]];
  typedef uint16_t Pairs [[gnu::vector_size(16)]];
  static constexpr size_t BYTES = 2;
  Bytes red, green, blue;  // the levels of colour n at byte n

  explicit ShufflePixels(const uint32_t colours[16]) {
    for (int i = 0; i < 16; ++i) {
      red[i] = uint8_t(colours[i]);
      green[i] = uint8_t(colours[i] >> 8);
      blue[i] = uint8_t(colours[i] >> 16);
    }
  }
  [[gnu::always_inline]] static Bytes lookup(const Bytes& table, const Bytes& n) {
#if defined(__clang__)
    Bytes v;
    for (int j = 0; j < 16; ++j) v[j] = table[n[j] & 15];
    return v;
#else
    return __builtin_shuffle(table, n);
#endif
  }
  // Bytes 0-7 (or 8-15) of a and b, each of a's followed by b's.
  [[gnu::always_inline]] static Bytes low(const Bytes& a, const Bytes& b) {
    return __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  }
  [[gnu::always_inline]] static Bytes high(const Bytes& a, const Bytes& b) {
    return __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30,
                                   15, 31);
  }
  // The same for 16-bit pairs.
  [[gnu::always_inline]] static Pairs low(const Pairs& a, const Pairs& b) {
    return __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
  }
  [[gnu::always_inline]] static Pairs high(const Pairs& a, const Pairs& b) {
    return __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
  }
  [[gnu::always_inline]] void put(const uint8_t* const planes[4], size_t i, uint8_t* out) const {
    const uint64_t numbers[2] = {colourNumbers(SPREAD8, planes, i),
                                 colourNumbers(SPREAD8, planes, i + 1)};
    Bytes n;
    std::memcpy(&n, numbers, sizeof n);
    const Bytes r = lookup(red, n), g = lookup(green, n), b = lookup(blue, n);
    const Bytes a = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const Pairs rg0 = Pairs(low(r, g)), rg1 = Pairs(high(r, g));
    const Pairs ba0 = Pairs(low(b, a)), ba1 = Pairs(high(b, a));
    const Pairs pixels[4] = {low(rg0, ba0), high(rg0, ba0), low(rg1, ba1), high(rg1, ba1)};
    std::memcpy(out, pixels, sizeof pixels);
  }
};

// The present's kernel: bytes [begin, end) of each plane into the pixels they cover, a
// unit's plane bytes a step (a line's 80 bytes are a whole number of steps).
template <typename Unit>
[[gnu::always_inline]] inline void renderWith(const uint8_t* const planes[4],
                                              const uint32_t colours[16], uint32_t* rgba,
                                              size_t begin, size_t end) {
  const Unit unit(colours);
  const uint8_t* const p[4] = {planes[0], planes[1], planes[2], planes[3]};
  uint8_t* out = reinterpret_cast<uint8_t*>(rgba + begin * 8);
  for (size_t i = begin; i < end; i += Unit::BYTES, out += 32 * Unit::BYTES) unit.put(p, i, out);
}

// The kernel's instances: the pixel pairs, the reference, and the byte shuffles, built
// for processors with 32-byte moves, all of which have them (SSSE3; 16-byte moves do not
// promise it).  They serve the 64-byte width too: built for it they present no faster
// (present_vs_memcpy 1.8 with 32-byte moves, 4.7 built for 64-byte ones, 2.6 with the
// pairs).
void renderPlain(const uint8_t* const planes[4], const uint32_t colours[16], uint32_t* rgba,
                 size_t begin, size_t end) {
  renderWith<PairPixels>(planes, colours, rgba, begin, end);
}
[[V2P_SHUFFLES]] void renderShuffles(const uint8_t* const planes[4], const uint32_t colours[16],
                                     uint32_t* rgba, size_t begin, size_t end) {
  renderWith<ShufflePixels>(planes, colours, rgba, begin, end);
}

using Render = void (*)(const uint8_t* const[4], const uint32_t[16], uint32_t*, size_t, size_t);

Render renderFor(machine::Moves moves) {
  return uint8_t(moves) >= uint8_t(machine::Moves::Bytes32) ? renderShuffles : renderPlain;
}

}  // namespace

uint32_t paletteColour(uint16_t code) {
  uint32_t g = (code >> 8) & 15u, r = (code >> 4) & 15u, b = code & 15u;
  return 0xFF000000u | (b * 17u) << 16 | (g * 17u) << 8 | (r * 17u);
}

namespace {

// Lines first..first+count-1 in units of `moves`.
void renderLines(const uint8_t* const planes[4], const uint16_t palette[16], uint32_t* rgba,
                 int first, int count, machine::Moves moves) {
  uint32_t colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = paletteColour(palette[i]);
  const size_t begin = size_t(first) * BYTES_PER_LINE, end = begin + size_t(count) * BYTES_PER_LINE;
  renderFor(moves)(planes, colours, rgba, begin, end);
}

}  // namespace

void renderPlaneLines(const uint8_t* const planes[4], const uint16_t palette[16],
                      uint32_t* rgba, int first, int count) {
  renderLines(planes, palette, rgba, first, count, machine::movesInUse());
}

void renderPlanes(const uint8_t* const planes[4], const uint16_t palette[16], uint32_t* rgba) {
  renderPlaneLines(planes, palette, rgba, 0, SCREEN_HEIGHT);
}

void renderPlanesPortable(const uint8_t* const planes[4], const uint16_t palette[16],
                          uint32_t* rgba) {
  renderLines(planes, palette, rgba, 0, SCREEN_HEIGHT, machine::Moves::Plain);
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
