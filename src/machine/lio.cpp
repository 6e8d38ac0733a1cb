// The LIO graphics BIOS: GINIT, GSCREEN, GCOLOR1, GCOLOR2, GCLS, GLINE and GPAINT2, each
// reading its parameter block at ES:BX.  Drawing goes straight into the plane memory at
// A800h, B000h, B800h (and E000h in the 16-colour mode), clipped to the 640x400 screen.
// Power-on writes the ROM's table of entry points and registers the native code behind
// each entry; the vectors A0h-AFh stay as they were until the program copies the table.
#include "machine/lio.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/cpu.h"
#include "machine/memory.h"

namespace machine::lio {

State state;

namespace {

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

// The planes a service draws into, fetched once a call.
struct Planes {
  uint8_t* row[4];  // the first byte of each plane
  int count;
};

Planes drawingPlanes() {
  Planes p{};
  p.count = planesInUse();
  for (int i = 0; i < p.count; ++i) p.row[i] = plane(i);
  return p;
}

// Rows y1 to y2 from x1 to x2 (inclusive), clipped to the screen: row y takes
// patternOf(y) into each plane, under the masks of its first and last bytes.
template <typename PatternOf>
void fillRows(int y1, int y2, int x1, int x2, PatternOf patternOf) {
  y1 = std::max(y1, 0);
  y2 = std::min(y2, SCREEN_HEIGHT - 1);
  x1 = std::max(x1, 0);
  x2 = std::min(x2, SCREEN_WIDTH - 1);
  if (y1 > y2 || x1 > x2) return;
  const int b1 = x1 >> 3, b2 = x2 >> 3;
  uint8_t firstMask = uint8_t(0xFF >> (x1 & 7));
  const uint8_t lastMask = uint8_t(0xFF << (7 - (x2 & 7)));
  if (b1 == b2) firstMask = uint8_t(firstMask & lastMask);
  const Planes planes = drawingPlanes();
  for (int y = y1; y <= y2; ++y) {
    const Pattern pattern = patternOf(y);
    for (int p = 0; p < planes.count; ++p) {
      uint8_t* row = planes.row[p] + y * PLANE_ROW_BYTES;
      const uint8_t v = pattern.bytes[p];
      row[b1] = uint8_t((row[b1] & ~firstMask) | (v & firstMask));
      if (b2 == b1) continue;
      std::memset(row + b1 + 1, v, size_t(b2 - b1 - 1));
      row[b2] = uint8_t((row[b2] & ~lastMask) | (v & lastMask));
    }
  }
}

// Row y from x1 to x2 (inclusive) takes the pattern, clipped to the screen.
void writeSpan(int y, int x1, int x2, const Pattern& pattern) {
  fillRows(y, y, x1, x2, [&](int) { return pattern; });
}

// Column x from y1 to y2 (inclusive) takes the pattern, clipped to the screen.
void writeColumn(int x, int y1, int y2, const Pattern& pattern) {
  y1 = std::max(y1, 0);
  y2 = std::min(y2, SCREEN_HEIGHT - 1);
  if (x < 0 || x >= SCREEN_WIDTH || y1 > y2) return;
  const uint8_t bit = uint8_t(0x80 >> (x & 7));
  const Planes planes = drawingPlanes();
  for (int p = 0; p < planes.count; ++p) {
    uint8_t* byte = planes.row[p] + y1 * PLANE_ROW_BYTES + (x >> 3);
    const uint8_t v = uint8_t(pattern.bytes[p] & bit);
    for (int y = y1; y <= y2; ++y, byte += PLANE_ROW_BYTES) *byte = uint8_t((*byte & ~bit) | v);
  }
}

void drawSegment(int x1, int y1, int x2, int y2, const Pattern& pattern) {
  if (y1 == y2) {
    writeSpan(y1, std::min(x1, x2), std::max(x1, x2), pattern);
    return;
  }
  if (x1 == x2) {
    writeColumn(x1, std::min(y1, y2), std::max(y1, y2), pattern);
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

// The outline of the box from (x1, y1) to (x2, y2), x1 <= x2 and y1 <= y2.  Every pixel
// takes the same pattern, so a side that coincides with another is drawn once.
void drawOutline(int x1, int y1, int x2, int y2, const Pattern& pattern) {
  writeSpan(y1, x1, x2, pattern);
  if (y2 != y1) writeSpan(y2, x1, x2, pattern);
  writeColumn(x1, y1 + 1, y2 - 1, pattern);
  if (x2 != x1) writeColumn(x2, y1 + 1, y2 - 1, pattern);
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
      fillRows(y1, y2, x1, x2, [&](int) { return ink; });
      return STATUS_OK;
    case 1: {
      Pattern area = solid(uint8_t(b.word(0x0B)));
      fillRows(y1 + 1, y2 - 1, x1 + 1, x2 - 1, [&](int) { return area; });
      drawOutline(x1, y1, x2, y2, ink);
      return STATUS_OK;
    }
    case 2: {
      Tile tile;
      if (!readTile(b.byte(0x0D), b.word(0x10), b.word(0x0E), tile)) return STATUS_BAD_PARAMETER;
      fillRows(y1, y2, x1, x2, [&](int y) { return tile.row(y); });
      return STATUS_OK;
    }
    default:
      return STATUS_BAD_PARAMETER;
  }
}

// The work map of GPAINT2, kept from one call to the next: for each screen row, which
// pixels have the border colour (worked out 64 pixels at a time, when first asked) and
// which belong to the region.  Pixel x is bit 63 - x % 64 of word x / 64, the order of
// the plane bytes.  A call clears the rows it touched, so the next starts blank.
constexpr int ROW_WORDS = SCREEN_WIDTH / 64;

// 64 pixels of a plane row as one word, leftmost pixel in the top bit, and back.
inline uint64_t loadPixels(const uint8_t* bytes) {
  uint64_t v;
  std::memcpy(&v, bytes, 8);
  return __builtin_bswap64(v);
}
inline void storePixels(uint8_t* bytes, uint64_t v) {
  v = __builtin_bswap64(v);
  std::memcpy(bytes, &v, 8);
}

struct PaintRow {
  uint64_t border[ROW_WORDS];
  uint64_t region[ROW_WORDS];
  uint16_t known;  // bit w: border[w] has been worked out
};

struct PaintMap {
  PaintRow rows[SCREEN_HEIGHT] = {};
  int firstRow = SCREEN_HEIGHT, lastRow = -1;  // the rows touched, for the clearing
  struct Span {
    int16_t y, left, right;
  };
  std::vector<Span> pending;
  uint8_t border = 0;
  Planes planes{};

  PaintRow& row(int y) {
    firstRow = std::min(firstRow, y);
    lastRow = std::max(lastRow, y);
    return rows[y];
  }
  // The pixels of word w of row y that stop the fill: the border colour, or the region.
  uint64_t stops(PaintRow& r, int y, int w) {
    if (!(r.known & (1u << w))) {
      uint64_t same = ~uint64_t(0);
      const size_t at = size_t(y * PLANE_ROW_BYTES + w * 8);
      for (int p = 0; p < planes.count; ++p) {
        uint64_t v = loadPixels(planes.row[p] + at);
        same &= (border >> p) & 1 ? v : ~v;
      }
      r.border[w] = same;
      r.known = uint16_t(r.known | (1u << w));
    }
    return r.border[w] | r.region[w];
  }
  // The first pixel from x on (up to `last`) whose stop bit equals `stop`, or last + 1.
  int find(PaintRow& r, int y, int x, int last, bool stop) {
    while (x <= last) {
      int w = x >> 6;
      uint64_t bits = stops(r, y, w);
      if (!stop) bits = ~bits;
      bits &= ~uint64_t(0) >> (x & 63);
      if (bits) return std::min(last + 1, (w << 6) + __builtin_clzll(bits));
      x = (w + 1) << 6;
    }
    return last + 1;
  }
  // The last stop pixel before x, or -1.
  int lastStopBefore(PaintRow& r, int y, int x) {
    int w = x >> 6;
    uint64_t bits = (x & 63) ? stops(r, y, w) & ~(~uint64_t(0) >> (x & 63)) : 0;
    while (!bits) {
      if (--w < 0) return -1;
      bits = stops(r, y, w);
    }
    return (w << 6) + 63 - __builtin_ctzll(bits);
  }
  // Takes the run of free pixels around x (free itself) into the region, and has the
  // rows above and below searched along it.
  int takeRun(PaintRow& r, int y, int x) {
    int left = lastStopBefore(r, y, x) + 1;
    int right = find(r, y, x, SCREEN_WIDTH - 1, true) - 1;
    for (int w = left >> 6; w <= right >> 6; ++w) {
      uint64_t bits = ~uint64_t(0);
      if (w == left >> 6) bits &= ~uint64_t(0) >> (left & 63);
      if (w == right >> 6) bits &= ~uint64_t(0) << (63 - (right & 63));
      r.region[w] |= bits;
    }
    pending.push_back(Span{int16_t(y - 1), int16_t(left), int16_t(right)});
    pending.push_back(Span{int16_t(y + 1), int16_t(left), int16_t(right)});
    return right;
  }
  void clear() {
    for (int y = firstRow; y <= lastRow; ++y) rows[y] = PaintRow{};
    firstRow = SCREEN_HEIGHT;
    lastRow = -1;
  }
};

// Paints the 4-connected region around the seed that is not of the border colour.  The
// whole region is found on the picture as it stands before a single pixel is painted,
// since the tile may itself hold pixels of the border colour.  The region is found a
// run of pixels at a time: each run taken has the rows above and below it searched
// along its length for free pixels, whose runs are taken in turn.
uint8_t gPaint2(const Block& b) {
  int sx = b.sword(0x00), sy = b.sword(0x02);
  uint8_t border = uint8_t(b.byte(0x0A) & planeMask());
  Tile tile;
  if (!readTile(b.byte(0x05), b.word(0x08), b.word(0x06), tile)) return STATUS_BAD_PARAMETER;
  if (sx < 0 || sx >= SCREEN_WIDTH || sy < 0 || sy >= SCREEN_HEIGHT) return STATUS_BAD_PARAMETER;
  if (colourAt(sx, sy) == border) return STATUS_OK;

  static PaintMap map;
  map.border = border;
  map.planes = drawingPlanes();
  map.pending.clear();
  map.takeRun(map.row(sy), sy, sx);
  while (!map.pending.empty()) {
    PaintMap::Span s = map.pending.back();
    map.pending.pop_back();
    if (s.y < 0 || s.y >= SCREEN_HEIGHT) continue;
    PaintRow& r = map.row(s.y);
    for (int x = map.find(r, s.y, s.left, s.right, false); x <= s.right;
         x = map.find(r, s.y, x, s.right, false))
      x = map.takeRun(r, s.y, x) + 1;
  }

  // Every pixel of the region takes its row's pattern, as a span over it would give.
  for (int y = map.firstRow; y <= map.lastRow; ++y) {
    const PaintRow& r = map.rows[y];
    const Pattern pattern = tile.row(y);
    for (int w = 0; w < ROW_WORDS; ++w) {
      const uint64_t mask = r.region[w];
      if (!mask) continue;
      const size_t offset = size_t(y * PLANE_ROW_BYTES + w * 8);
      for (int p = 0; p < map.planes.count; ++p) {
        uint8_t* bytes = map.planes.row[p] + offset;
        const uint64_t v = uint64_t(pattern.bytes[p]) * 0x0101010101010101u;
        storePixels(bytes, (loadPixels(bytes) & ~mask) | (v & mask));
      }
    }
  }
  map.clear();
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
