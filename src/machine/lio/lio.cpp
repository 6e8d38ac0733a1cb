// The LIO graphics BIOS: GINIT, GSCREEN, GCOLOR1, GCOLOR2, GCLS, GLINE and GPAINT2, each
// reading its parameter block at ES:BX.  Drawing goes straight into the plane memory at
// A800h, B000h, B800h (and E000h in the 16-colour mode), clipped to the 640x400 screen.
// Power-on writes the ROM's table of entry points and registers the native code behind
// each entry; the vectors A0h-AFh stay as they were until the program copies the table.
#include "machine/lio/lio.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "machine/cpu.h"
#include "machine/lio/lio_paint.h"
#include "machine/lio/lio_spans.h"
#include "machine/memory.h"

namespace machine::lio {

State state;

namespace {

static_assert(std::endian::native == std::endian::little, "plane bytes are read as words");

constexpr uint16_t ENTRY_BASE = 0x0100;   // entry point of service i at ENTRY_BASE + 16 i
constexpr uint16_t ENTRY_SPACING = 0x0010;

// n bytes from a linear address: one copy where they lie outside the EMS frames (the
// common case), else byte by byte through the frames' views.
void readBytes(uint32_t lin, uint8_t* out, int n) {
  if (lin + uint32_t(n) <= FRAMES_START || lin >= FRAMES_START + FRAME_COUNT * FRAME_BYTES)
    std::memcpy(out, memory + lin, size_t(n));
  else
    for (int i = 0; i < n; ++i) out[i] = *at(lin + uint32_t(i));
}

// The parameter block as the service sees it: its bytes read once, at the call.  Every
// service reads all it needs before it draws.
constexpr int BLOCK_BYTES = 32;

struct Block {
  uint8_t bytes[BLOCK_BYTES];
  uint8_t byte(int off) const { return bytes[off]; }
  uint16_t word(int off) const { return uint16_t(bytes[off] | (bytes[off + 1] << 8)); }
  int16_t sword(int off) const { return int16_t(word(off)); }
};

Block blockOf(const Registers& r) {
  Block b;
  readBytes(linear(r.es, r.bx), b.bytes, BLOCK_BYTES);
  return b;
}

// A tile copied out of the address space before drawing, so that drawing over the
// tile's own memory cannot change it half way.  Only its first rows * planes bytes are
// read.  Tiles are anchored to absolute screen rows: row y of the screen uses tile row
// y mod rows.
struct Tile {
  uint8_t bytes[256];
  int rows = 0;
  int planes = 0;
};

bool readTile(uint8_t length, uint16_t segment, uint16_t offset, Tile& tile) {
  tile.planes = planesInUse();
  tile.rows = length / tile.planes;
  if (tile.rows == 0) return false;
  readBytes(linear(segment, offset), tile.bytes, tile.rows * tile.planes);
  return true;
}

// The byte plane p takes for a colour: all ones where the colour has the plane's bit.
constexpr uint8_t planeByte(uint8_t colour, int p) { return (colour >> p) & 1 ? 0xFF : 0x00; }

// Each colour's four plane bytes, plane 0 first, as one little-endian word.
constexpr std::array<uint32_t, 16> SOLID_BYTES = [] {
  std::array<uint32_t, 16> words{};
  for (int c = 0; c < 16; ++c)
    for (int p = 0; p < 4; ++p) words[size_t(c)] |= uint32_t(planeByte(uint8_t(c), p)) << (8 * p);
  return words;
}();

// Only the colour's low 4 bits choose: one bit a plane.
SpanBytes solidBytes(uint8_t colour) {
  SpanBytes b;
  const uint32_t word = SOLID_BYTES[colour & 15];
  std::memcpy(b.first, &word, 4);
  std::memcpy(b.middle, &word, 4);
  std::memcpy(b.last, &word, 4);
  return b;
}

// Clips rows y1 to y2 and columns x1 to x2 (inclusive) to the screen; false when
// nothing of them is left on it.
bool clipToScreen(int& y1, int& y2, int& x1, int& x2) {
  y1 = std::max(y1, 0);
  y2 = std::min(y2, SCREEN_HEIGHT - 1);
  x1 = std::max(x1, 0);
  x2 = std::min(x2, SCREEN_WIDTH - 1);
  return y1 <= y2 && x1 <= x2;
}

// Rows y1 to y2 from x1 to x2 (inclusive), clipped to the screen, in the colour.
void fillSolid(int y1, int y2, int x1, int x2, uint8_t colour) {
  if (!clipToScreen(y1, y2, x1, x2)) return;
  writeSpans(x1, x2, y1, y2 - y1 + 1, 1, solidBytes(colour), planesInUse(), movesInUse());
}

// Row y from x1 to x2 (inclusive) in the colour, clipped to the screen.
void writeSpan(int y, int x1, int x2, uint8_t colour) { fillSolid(y, y, x1, x2, colour); }

// Rows ya < yb from x1 to x2 (inclusive) take the bytes, clipped to the screen: the two
// sides of an outline, in one call.
void writeRowPair(int ya, int yb, int x1, int x2, const SpanBytes& bytes) {
  x1 = std::max(x1, 0);
  x2 = std::min(x2, SCREEN_WIDTH - 1);
  const bool a = ya >= 0 && ya < SCREEN_HEIGHT, b = yb >= 0 && yb < SCREEN_HEIGHT;
  if (x1 > x2 || !(a || b)) return;
  if (a && b)
    writeSpans(x1, x2, ya, 2, yb - ya, bytes, planesInUse(), movesInUse());
  else
    writeSpans(x1, x2, a ? ya : yb, 1, 1, bytes, planesInUse(), movesInUse());
}

// Columns xa and xb (the same column once) from y1 to y2 (inclusive) in the colour,
// clipped to the screen.
void writeColumnPair(int xa, int xb, int y1, int y2, uint8_t colour) {
  y1 = std::max(y1, 0);
  y2 = std::min(y2, SCREEN_HEIGHT - 1);
  if (y1 <= y2) writeColumns(xa, xb, y1, y2, colour, planesInUse());
}

void writeColumn(int x, int y1, int y2, uint8_t colour) { writeColumnPair(x, x, y1, y2, colour); }

void drawSegment(int x1, int y1, int x2, int y2, uint8_t colour) {
  if (y1 == y2) {
    writeSpan(y1, std::min(x1, x2), std::max(x1, x2), colour);
    return;
  }
  if (x1 == x2) {
    writeColumn(x1, std::min(y1, y2), std::max(y1, y2), colour);
    return;
  }
  // Bresenham; the program's own lines are all horizontal or vertical.
  int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
  int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    writeColumn(x1, y1, y1, colour);
    if (x1 == x2 && y1 == y2) return;
    int e2 = 2 * err;
    if (e2 >= dy) { err += dy; x1 += sx; }
    if (e2 <= dx) { err += dx; y1 += sy; }
  }
}

// The outline of the box from (x1, y1) to (x2, y2), x1 <= x2 and y1 <= y2.  Every pixel
// takes the same colour, so a side that coincides with another is drawn once, and a
// box one pixel wide or high is one column or row.
void drawOutline(int x1, int y1, int x2, int y2, uint8_t colour) {
  if (y1 == y2) return writeSpan(y1, x1, x2, colour);
  if (x1 == x2) return writeColumn(x1, y1, y2, colour);
  writeRowPair(y1, y2, x1, x2, solidBytes(colour));
  writeColumnPair(x1, x2, y1 + 1, y2 - 1, colour);
}

// The box outlined in `ink` and filled inside with `area` (x1 <= x2, y1 <= y2).  The
// sides and the area between them are one span on each inner row: the end bytes take
// the ink at the sides' pixels and the area elsewhere.
void drawFilledOutline(int x1, int y1, int x2, int y2, uint8_t ink, uint8_t area) {
  if (y2 != y1)
    writeRowPair(y1, y2, x1, x2, solidBytes(ink));
  else
    writeSpan(y1, x1, x2, ink);
  const int top = std::max(y1 + 1, 0), bottom = std::min(y2 - 1, SCREEN_HEIGHT - 1);
  const int left = std::max(x1, 0), right = std::min(x2, SCREEN_WIDTH - 1);
  if (top > bottom || left > right) return;
  // The sides' pixels in the first and last byte, where they are on the screen.
  auto sides = [&](int b) {
    uint8_t bits = 0;
    for (int x : {x1, x2})
      if (x >= 0 && x < SCREEN_WIDTH && (x >> 3) == b) bits = uint8_t(bits | (0x80 >> (x & 7)));
    return bits;
  };
  // The end bytes of every plane at once: the four planes' bytes are one word.
  const uint32_t inkWord = SOLID_BYTES[ink & 15], areaWord = SOLID_BYTES[area & 15];
  const uint32_t firstSides = sides(left >> 3) * 0x01010101u, lastSides = sides(right >> 3) * 0x01010101u;
  const uint32_t firstWord = (areaWord & ~firstSides) | (inkWord & firstSides);
  const uint32_t lastWord = (areaWord & ~lastSides) | (inkWord & lastSides);
  SpanBytes bytes;
  std::memcpy(bytes.first, &firstWord, 4);
  std::memcpy(bytes.middle, &areaWord, 4);
  std::memcpy(bytes.last, &lastWord, 4);
  writeSpans(left, right, top, bottom - top + 1, 1, bytes, planesInUse(), movesInUse());
}

uint8_t colourAt(int x, int y) {
  uint32_t byteIndex = uint32_t(y * PLANE_ROW_BYTES + (x >> 3));
  uint8_t bit = uint8_t(0x80 >> (x & 7));
  uint8_t c = 0;
  for (int p = 0; p < planesInUse(); ++p)
    if (plane(p)[byteIndex] & bit) c = uint8_t(c | (1 << p));
  return c;
}

uint8_t planeMask() { return uint8_t((1 << planesInUse()) - 1); }

// --- services --------------------------------------------------------------------

uint8_t gInit(const Block&) {
  state.initialised = true;
  return STATUS_OK;
}

uint8_t gScreen(const Block& b) {
  state.screenMode = b.byte(0x00);
  state.screenSwitch = b.byte(0x01);
  state.activeScreen = b.byte(0x02);
  state.displayScreen = b.byte(0x03);
  return STATUS_OK;
}

uint8_t gColor1(const Block& b) {
  state.background = b.byte(0x01);
  state.border = b.byte(0x02);
  state.foreground = b.byte(0x03);
  state.paletteMode = b.byte(0x04);
  return STATUS_OK;
}

uint8_t gColor2(const Block& b) {
  uint8_t n = b.byte(0x00);
  if (n > 15) return STATUS_BAD_PARAMETER;
  state.palette[n] = uint16_t(b.word(0x01) & 0x0FFF);
  return STATUS_OK;
}

// Clears the three planes of the 8-colour picture; the fourth is the caller's business.
uint8_t gCls(const Block&) {
  for (int p = 0; p < 3; ++p) std::fill(plane(p), plane(p) + PLANE_SIZE, uint8_t(0));
  return STATUS_OK;
}

uint8_t gLine(const Block& b) {
  int x1 = b.sword(0x00), y1 = b.sword(0x02), x2 = b.sword(0x04), y2 = b.sword(0x06);
  uint8_t colour = b.byte(0x08), kind = b.byte(0x09), fill = b.byte(0x0A);
  if (kind == 0) {
    drawSegment(x1, y1, x2, y2, colour);
    return STATUS_OK;
  }
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (kind == 1) {
    drawOutline(x1, y1, x2, y2, colour);
    return STATUS_OK;
  }
  if (kind != 2) return STATUS_BAD_PARAMETER;
  switch (fill) {
    case 0:
      fillSolid(y1, y2, x1, x2, colour);
      return STATUS_OK;
    case 1: {
      drawFilledOutline(x1, y1, x2, y2, colour, uint8_t(b.word(0x0B)));
      return STATUS_OK;
    }
    case 2: {
      Tile tile;
      if (!readTile(b.byte(0x0D), b.word(0x10), b.word(0x0E), tile)) return STATUS_BAD_PARAMETER;
      if (clipToScreen(y1, y2, x1, x2))
        writeTiledSpans(x1, x2, y1, y2, tile.bytes, tile.rows, tile.planes, movesInUse());
      return STATUS_OK;
    }
    default:
      return STATUS_BAD_PARAMETER;
  }
}

// Paints the 4-connected region around the seed that is not of the border colour.
uint8_t gPaint2(const Block& b) {
  int sx = b.sword(0x00), sy = b.sword(0x02);
  uint8_t border = uint8_t(b.byte(0x0A) & planeMask());
  Tile tile;
  if (!readTile(b.byte(0x05), b.word(0x08), b.word(0x06), tile)) return STATUS_BAD_PARAMETER;
  if (sx < 0 || sx >= SCREEN_WIDTH || sy < 0 || sy >= SCREEN_HEIGHT) return STATUS_BAD_PARAMETER;
  if (colourAt(sx, sy) == border) return STATUS_OK;
  paintRegion(sx, sy, border, tile.bytes, tile.rows, tile.planes, movesInUse());
  return STATUS_OK;
}

using Service = uint8_t (*)(const Block&);

// Indexed by interrupt number - A0h; null: not offered.
constexpr Service SERVICES[] = {
    gInit,    // A0h GINIT
    gScreen,  // A1h GSCREEN
    nullptr,  // A2h GVIEW
    gColor1,  // A3h GCOLOR1
    gColor2,  // A4h GCOLOR2
    gCls,     // A5h GCLS
    nullptr,  // A6h GPSET
    gLine,    // A7h GLINE
    nullptr,  // A8h GCIRCLE
    nullptr,  // A9h GPAINT1
    gPaint2,  // AAh GPAINT2
    nullptr,  // ABh GGET
    nullptr,  // ACh GPUT
    nullptr,  // ADh GROLL
    nullptr,  // AEh GPOINT2
    nullptr,  // AFh GCOPY
};
static_assert(sizeof(SERVICES) / sizeof(SERVICES[0]) == ENTRY_TABLE_SIZE);

// The native code behind entry I.  A plain function of its own for each entry, not a
// lambda capturing the service: the dispatch calls a plain function where it stands,
// where a capturing one goes through std::function at every line drawn.
template <int I>
void serve(Registers& r) {
  ++state.calls[I];
  if constexpr (SERVICES[I] == nullptr)
    r.setAh(STATUS_NOT_AVAILABLE);
  else
    r.setAh(SERVICES[I](blockOf(r)));
}

using Entry = void (*)(Registers&);

template <int... I>
constexpr std::array<Entry, sizeof...(I)> entries(std::integer_sequence<int, I...>) {
  return {serve<I>...};
}
constexpr std::array<Entry, ENTRY_TABLE_SIZE> ENTRIES = entries(std::make_integer_sequence<int, ENTRY_TABLE_SIZE>());

}  // namespace

void powerOn() {
  state = State{};
  // The machine comes up with the 8 digital colours, repeated for indexes 8 to 15.
  for (int i = 0; i < 16; ++i)
    state.palette[i] = uint16_t((i & 1 ? 0x00F : 0) | (i & 2 ? 0x0F0 : 0) | (i & 4 ? 0xF00 : 0));

  for (uint16_t i = 0; i < ENTRY_TABLE_SIZE; ++i) {
    uint16_t entry = uint16_t(ENTRY_BASE + i * ENTRY_SPACING);
    uint32_t slot = linear(LIO_ROM_SEGMENT, uint16_t(ENTRY_TABLE_OFFSET + 4 * i));
    writeWord(slot, entry);
    writeWord(slot + 2, LIO_ROM_SEGMENT);
    *at(LIO_ROM_SEGMENT, entry) = 0xCF;  // IRET, as far as anyone reads the ROM
    installHandler(LIO_ROM_SEGMENT, entry, ENTRIES[i]);
  }
}

}  // namespace machine::lio
