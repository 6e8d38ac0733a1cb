// The LIO graphics BIOS: GINIT, GSCREEN, GCOLOR1, GCOLOR2, GCLS, GLINE and GPAINT2, each
// reading its parameter block at ES:BX.  Drawing goes straight into the plane memory at
// A800h, B000h, B800h (and E000h in the 16-colour mode), clipped to the 640x400 screen.
// Power-on writes the ROM's table of entry points and registers the native code behind
// each entry; the vectors A0h-AFh stay as they were until the program copies the table.
#include "machine/lio.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "machine/cpu.h"
#include "machine/memory.h"

namespace machine::lio {

State state;

namespace {

constexpr int WIDTH = 640, HEIGHT = 400, ROW_BYTES = 80;
constexpr uint16_t ENTRY_BASE = 0x0100;   // entry point of service i at ENTRY_BASE + 16 i
constexpr uint16_t ENTRY_SPACING = 0x0010;

// The parameter block as the service sees it.
struct Block {
  uint32_t base;
  uint8_t byte(int off) const { return *at(base + uint32_t(off)); }
  uint16_t word(int off) const { return readWord(base + off); }
  int16_t sword(int off) const { return int16_t(word(off)); }
};

Block blockOf(const Registers& r) { return Block{linear(r.es, r.bx)}; }

// One byte per plane: what a span writes into each plane under its mask.
struct Pattern {
  uint8_t bytes[4] = {};
};

Pattern solid(uint8_t colour) {
  Pattern p;
  for (int i = 0; i < 4; ++i) p.bytes[i] = (colour >> i) & 1 ? 0xFF : 0x00;
  return p;
}

// A tile copied out of the address space before drawing, so that drawing over the
// tile's own memory cannot change it half way.
struct Tile {
  uint8_t bytes[256] = {};
  int rows = 0;
  int planes = 0;
  // Tiles are anchored to absolute screen rows: row y of the screen uses tile row y mod rows.
  Pattern row(int y) const {
    Pattern p;
    const uint8_t* r = bytes + (y % rows) * planes;
    for (int i = 0; i < planes; ++i) p.bytes[i] = r[i];
    return p;
  }
};

bool readTile(uint8_t length, uint16_t segment, uint16_t offset, Tile& tile) {
  tile.planes = planesInUse();
  tile.rows = length / tile.planes;
  if (tile.rows == 0) return false;
  uint32_t lin = linear(segment, offset);
  for (int i = 0; i < tile.rows * tile.planes; ++i) tile.bytes[i] = *at(lin + uint32_t(i));
  return true;
}

// Row y from x1 to x2 (inclusive, x1 <= x2) takes the pattern, clipped to the screen.
void writeSpan(int y, int x1, int x2, const Pattern& pattern) {
  if (y < 0 || y >= HEIGHT) return;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, WIDTH - 1);
  if (x1 > x2) return;
  int b1 = x1 >> 3, b2 = x2 >> 3;
  uint8_t firstMask = uint8_t(0xFF >> (x1 & 7));
  uint8_t lastMask = uint8_t(0xFF << (7 - (x2 & 7)));
  if (b1 == b2) firstMask = lastMask = uint8_t(firstMask & lastMask);
  for (int p = 0; p < planesInUse(); ++p) {
    uint8_t* row = plane(p) + y * ROW_BYTES;
    uint8_t v = pattern.bytes[p];
    row[b1] = uint8_t((row[b1] & ~firstMask) | (v & firstMask));
    for (int b = b1 + 1; b < b2; ++b) row[b] = v;
    if (b2 != b1) row[b2] = uint8_t((row[b2] & ~lastMask) | (v & lastMask));
  }
}

void drawSegment(int x1, int y1, int x2, int y2, const Pattern& pattern) {
  if (y1 == y2) {
    writeSpan(y1, std::min(x1, x2), std::max(x1, x2), pattern);
    return;
  }
  // Bresenham; the program's own lines are all horizontal or vertical.
  int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
  int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    writeSpan(y1, x1, x1, pattern);
    if (x1 == x2 && y1 == y2) return;
    int e2 = 2 * err;
    if (e2 >= dy) { err += dy; x1 += sx; }
    if (e2 <= dx) { err += dx; y1 += sy; }
  }
}

void drawOutline(int x1, int y1, int x2, int y2, const Pattern& pattern) {
  writeSpan(y1, x1, x2, pattern);
  writeSpan(y2, x1, x2, pattern);
  for (int y = std::max(y1 + 1, 0); y < std::min(y2, HEIGHT); ++y) {
    writeSpan(y, x1, x1, pattern);
    writeSpan(y, x2, x2, pattern);
  }
}

uint8_t colourAt(int x, int y) {
  uint32_t byteIndex = uint32_t(y * ROW_BYTES + (x >> 3));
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
  Pattern ink = solid(colour);
  if (kind == 0) {
    drawSegment(x1, y1, x2, y2, ink);
    return STATUS_OK;
  }
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (kind == 1) {
    drawOutline(x1, y1, x2, y2, ink);
    return STATUS_OK;
  }
  if (kind != 2) return STATUS_BAD_PARAMETER;
  switch (fill) {
    case 0:
      for (int y = std::max(y1, 0); y <= std::min(y2, HEIGHT - 1); ++y) writeSpan(y, x1, x2, ink);
      return STATUS_OK;
    case 1: {
      Pattern area = solid(uint8_t(b.word(0x0B)));
      for (int y = std::max(y1 + 1, 0); y < std::min(y2, HEIGHT); ++y)
        writeSpan(y, x1 + 1, x2 - 1, area);
      drawOutline(x1, y1, x2, y2, ink);
      return STATUS_OK;
    }
    case 2: {
      Tile tile;
      if (!readTile(b.byte(0x0D), b.word(0x10), b.word(0x0E), tile)) return STATUS_BAD_PARAMETER;
      for (int y = std::max(y1, 0); y <= std::min(y2, HEIGHT - 1); ++y)
        writeSpan(y, x1, x2, tile.row(y));
      return STATUS_OK;
    }
    default:
      return STATUS_BAD_PARAMETER;
  }
}

// Paints the 4-connected region around the seed that is not of the border colour.  The
// whole region is found on the picture as it stands before a single pixel is painted,
// since the tile may itself hold pixels of the border colour.
uint8_t gPaint2(const Block& b) {
  int sx = b.sword(0x00), sy = b.sword(0x02);
  uint8_t border = uint8_t(b.byte(0x0A) & planeMask());
  Tile tile;
  if (!readTile(b.byte(0x05), b.word(0x08), b.word(0x06), tile)) return STATUS_BAD_PARAMETER;
  if (sx < 0 || sx >= WIDTH || sy < 0 || sy >= HEIGHT) return STATUS_BAD_PARAMETER;
  if (colourAt(sx, sy) == border) return STATUS_OK;

  std::vector<uint8_t> inRegion(WIDTH * HEIGHT, 0);
  std::vector<int> pending{sy * WIDTH + sx};
  inRegion[pending.back()] = 1;
  auto visit = [&](int x, int y) {
    if (x < 0 || x >= WIDTH || y < 0 || y >= HEIGHT) return;
    int i = y * WIDTH + x;
    if (inRegion[i] || colourAt(x, y) == border) return;
    inRegion[i] = 1;
    pending.push_back(i);
  };
  while (!pending.empty()) {
    int i = pending.back();
    pending.pop_back();
    int x = i % WIDTH, y = i / WIDTH;
    visit(x - 1, y);
    visit(x + 1, y);
    visit(x, y - 1);
    visit(x, y + 1);
  }

  for (int y = 0; y < HEIGHT; ++y) {
    const uint8_t* row = &inRegion[y * WIDTH];
    for (int x = 0; x < WIDTH;) {
      if (!row[x]) { ++x; continue; }
      int start = x;
      while (x < WIDTH && row[x]) ++x;
      writeSpan(y, start, x - 1, tile.row(y));
    }
  }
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

}  // namespace

int planesInUse() { return state.paletteMode == 2 ? 4 : 3; }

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
    Service service = SERVICES[i];
    installHandler(LIO_ROM_SEGMENT, entry, [i, service](Registers& r) {
      ++state.calls[i];
      r.setAh(service ? service(blockOf(r)) : STATUS_NOT_AVAILABLE);
    });
  }
}

}  // namespace machine::lio
