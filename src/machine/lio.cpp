// The LIO graphics BIOS: GINIT, GSCREEN, GCOLOR1, GCOLOR2, GCLS, GLINE and GPAINT2, each
// reading its parameter block at ES:BX.  Drawing goes straight into the plane memory at
// A800h, B000h, B800h (and E000h in the 16-colour mode), clipped to the 640x400 screen.
// Power-on writes the ROM's table of entry points and registers the native code behind
// each entry; the vectors A0h-AFh stay as they were until the program copies the table.
#include "machine/lio.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "machine/cpu.h"
#include "machine/lio_paint.h"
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
  readBytes(linear(segment, offset), tile.bytes, tile.rows * tile.planes);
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

// The bytes of a plane row that pixels x1 to x2 (on the screen, x1 <= x2) lie in: the
// first and last under their masks (one byte: firstMask holds both), those between whole.
struct ByteSpan {
  int b1, b2;
  uint8_t firstMask, lastMask;
};

ByteSpan byteSpan(int x1, int x2) {
  ByteSpan s{x1 >> 3, x2 >> 3, uint8_t(0xFF >> (x1 & 7)), uint8_t(0xFF << (7 - (x2 & 7)))};
  if (s.b1 == s.b2) s.firstMask = uint8_t(s.firstMask & s.lastMask);
  return s;
}

// n bytes of v, a word at a time: short runs are the common case (a window's width), so
// the stores are written here rather than left to a call.
inline void fillBytes(uint8_t* d, int n, uint8_t v) {
  const uint64_t w = v * 0x0101010101010101u;
  if (n >= 8) {
    for (int i = 0; i + 8 <= n; i += 8) std::memcpy(d + i, &w, 8);
    std::memcpy(d + n - 8, &w, 8);
  } else if (n >= 4) {
    const uint32_t h = uint32_t(w);
    std::memcpy(d, &h, 4);
    std::memcpy(d + n - 4, &h, 4);
  } else {
    for (int i = 0; i < n; ++i) d[i] = v;
  }
}

// One plane's bytes of a span, worked out once for all the rows it goes on: `first` and
// `last` into the masked end bytes (`first` alone when they are one byte), `middle` into
// those between.  A span of 16 bytes or more is written as words: the 8 bytes at each end
// read first and put back under a mask, 16 bytes of `middle` at a time between them and,
// where fewer are left, the 8 before the last word (the stores overlap, never the ends).
class SpanWriter {
 public:
  SpanWriter(const ByteSpan& s, uint8_t first, uint8_t middle, uint8_t last)
      : s_(s), first_(first), middle_(middle), last_(last) {
    const int d = s.b2 - s.b1;
    wide_ = d >= 15;
    if (!wide_) return;
    constexpr uint64_t LOW_BYTE = 0xFF, HIGH_BYTE = LOW_BYTE << 56;
    m_ = middle * 0x0101010101010101u;
    headMask_ = ~LOW_BYTE | s.firstMask;
    tailMask_ = ~HIGH_BYTE | (uint64_t(s.lastMask) << 56);
    headValue_ = ((m_ & ~LOW_BYTE) | first) & headMask_;
    tailValue_ = ((m_ & ~HIGH_BYTE) | (uint64_t(last) << 56)) & tailMask_;
    chunks_ = d >= 24 ? (d - 24) / 16 + 1 : 0;  // a chunk ends at least 8 bytes before the last
    assert(chunks_ <= 4);
    extra_ = 16 * chunks_ + 15 < d;
  }

  // The span on `rows` rows from `row` down, the choice between the ways of writing it
  // made once for them all.
  void writeRows(uint8_t* row, int rows) const {
    if (!wide_) {
      for (; rows > 0; --rows, row += PLANE_ROW_BYTES) write(row);
      return;
    }
    switch (chunks_ * 2 + int(extra_)) {
      case 0: return wideRows<0, false>(row, rows);
      case 1: return wideRows<0, true>(row, rows);
      case 2: return wideRows<1, false>(row, rows);
      case 3: return wideRows<1, true>(row, rows);
      case 4: return wideRows<2, false>(row, rows);
      case 5: return wideRows<2, true>(row, rows);
      case 6: return wideRows<3, false>(row, rows);
      case 7: return wideRows<3, true>(row, rows);
      case 8: return wideRows<4, false>(row, rows);
      default: return wideRows<4, true>(row, rows);
    }
  }

  void write(uint8_t* row) const {
    if (!wide_) {
      row[s_.b1] = uint8_t((row[s_.b1] & ~s_.firstMask) | (first_ & s_.firstMask));
      if (s_.b2 == s_.b1) return;
      fillBytes(row + s_.b1 + 1, s_.b2 - s_.b1 - 1, middle_);
      row[s_.b2] = uint8_t((row[s_.b2] & ~s_.lastMask) | (last_ & s_.lastMask));
      return;
    }
    uint8_t* const head = row + s_.b1;
    uint8_t* const tail = row + s_.b2 - 7;
    uint64_t h, t;
    std::memcpy(&h, head, 8);
    std::memcpy(&t, tail, 8);
    const uint64_t pair[2] = {m_, m_};
    // At most four chunks in a row of 80 bytes; spelt out, as a loop this short costs
    // more in its set-up than in its stores.
    if (chunks_ > 0) std::memcpy(head + 8, pair, 16);
    if (chunks_ > 1) std::memcpy(head + 24, pair, 16);
    if (chunks_ > 2) std::memcpy(head + 40, pair, 16);
    if (chunks_ > 3) std::memcpy(head + 56, pair, 16);
    if (extra_) std::memcpy(tail - 8, &m_, 8);
    h = (h & ~headMask_) | headValue_;
    t = (t & ~tailMask_) | tailValue_;
    std::memcpy(head, &h, 8);
    std::memcpy(tail, &t, 8);
  }

 private:
  template <int CHUNKS, bool EXTRA>
  void wideRows(uint8_t* row, int rows) const {
    // Locals, since the stores through the row could otherwise be the writer's own fields.
    const uint64_t m = m_, headKeep = ~headMask_, tailKeep = ~tailMask_;
    const uint64_t headValue = headValue_, tailValue = tailValue_;
    const uint64_t pair[2] = {m, m};
    const int tailAt = s_.b2 - s_.b1 - 7;
    uint8_t* head = row + s_.b1;
    for (; rows > 0; --rows, head += PLANE_ROW_BYTES) {
      uint8_t* const tail = head + tailAt;
      uint64_t h, t;
      std::memcpy(&h, head, 8);
      std::memcpy(&t, tail, 8);
      if constexpr (CHUNKS > 0) std::memcpy(head + 8, pair, 16);
      if constexpr (CHUNKS > 1) std::memcpy(head + 24, pair, 16);
      if constexpr (CHUNKS > 2) std::memcpy(head + 40, pair, 16);
      if constexpr (CHUNKS > 3) std::memcpy(head + 56, pair, 16);
      if constexpr (EXTRA) std::memcpy(tail - 8, &m, 8);
      h = (h & headKeep) | headValue;
      t = (t & tailKeep) | tailValue;
      std::memcpy(head, &h, 8);
      std::memcpy(tail, &t, 8);
    }
  }

  ByteSpan s_;
  uint8_t first_, middle_, last_;
  bool wide_, extra_ = false;
  int chunks_ = 0;
  uint64_t m_ = 0, headMask_ = 0, tailMask_ = 0, headValue_ = 0, tailValue_ = 0;
};

// Clips rows y1 to y2 and columns x1 to x2 (inclusive) to the screen; false when
// nothing of them is left on it.
bool clipToScreen(int& y1, int& y2, int& x1, int& x2) {
  y1 = std::max(y1, 0);
  y2 = std::min(y2, SCREEN_HEIGHT - 1);
  x1 = std::max(x1, 0);
  x2 = std::min(x2, SCREEN_WIDTH - 1);
  return y1 <= y2 && x1 <= x2;
}

// Rows y1 to y2 from x1 to x2 (inclusive), clipped to the screen: row y takes
// patternOf(y) into each plane, under the masks of its first and last bytes.
template <typename PatternOf>
void fillRows(int y1, int y2, int x1, int x2, PatternOf patternOf) {
  if (!clipToScreen(y1, y2, x1, x2)) return;
  const ByteSpan span = byteSpan(x1, x2);
  const Planes planes = drawingPlanes();
  for (int y = y1; y <= y2; ++y) {
    const Pattern pattern = patternOf(y);
    for (int p = 0; p < planes.count; ++p) {
      const uint8_t v = pattern.bytes[p];
      SpanWriter(span, v, v, v).write(planes.row[p] + y * PLANE_ROW_BYTES);
    }
  }
}

// The same, every row taking one pattern: a plane at a time.
void fillSolid(int y1, int y2, int x1, int x2, const Pattern& pattern) {
  if (!clipToScreen(y1, y2, x1, x2)) return;
  const ByteSpan span = byteSpan(x1, x2);
  const Planes planes = drawingPlanes();
  for (int p = 0; p < planes.count; ++p) {
    const uint8_t v = pattern.bytes[p];
    SpanWriter(span, v, v, v).writeRows(planes.row[p] + y1 * PLANE_ROW_BYTES, y2 - y1 + 1);
  }
}

// Row y from x1 to x2 (inclusive) takes the pattern, clipped to the screen.
void writeSpan(int y, int x1, int x2, const Pattern& pattern) { fillSolid(y, y, x1, x2, pattern); }

// Rows ya and yb (apart) from x1 to x2 (inclusive) take the pattern, clipped to the
// screen: the two sides of an outline, with one writer a plane for both.
void writeRowPair(int ya, int yb, int x1, int x2, const Pattern& pattern) {
  x1 = std::max(x1, 0);
  x2 = std::min(x2, SCREEN_WIDTH - 1);
  const bool a = ya >= 0 && ya < SCREEN_HEIGHT, b = yb >= 0 && yb < SCREEN_HEIGHT;
  if (x1 > x2 || !(a || b)) return;
  const ByteSpan span = byteSpan(x1, x2);
  const Planes planes = drawingPlanes();
  for (int p = 0; p < planes.count; ++p) {
    const uint8_t v = pattern.bytes[p];
    const SpanWriter writer(span, v, v, v);
    if (a) writer.write(planes.row[p] + ya * PLANE_ROW_BYTES);
    if (b) writer.write(planes.row[p] + yb * PLANE_ROW_BYTES);
  }
}

// Column x from y1 to y2 (inclusive) takes the pattern, clipped to the screen.  A plane
// whose byte has the column's bit gets it set, the others get it cleared.
void writeColumn(int x, int y1, int y2, const Pattern& pattern) {
  y1 = std::max(y1, 0);
  y2 = std::min(y2, SCREEN_HEIGHT - 1);
  if (x < 0 || x >= SCREEN_WIDTH || y1 > y2) return;
  const uint8_t bit = uint8_t(0x80 >> (x & 7));
  const Planes planes = drawingPlanes();
  for (int p = 0; p < planes.count; ++p) {
    uint8_t* byte = planes.row[p] + y1 * PLANE_ROW_BYTES + (x >> 3);
    uint8_t* const end = byte + (y2 - y1 + 1) * PLANE_ROW_BYTES;
    if (pattern.bytes[p] & bit) {
#pragma GCC unroll 4
      for (; byte != end; byte += PLANE_ROW_BYTES) *byte = uint8_t(*byte | bit);
    } else {
      const uint8_t keep = uint8_t(~bit);
#pragma GCC unroll 4
      for (; byte != end; byte += PLANE_ROW_BYTES) *byte = uint8_t(*byte & keep);
    }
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
// takes the same pattern, so a side that coincides with another is drawn once, and a
// box one pixel wide or high is one column or row.
void drawOutline(int x1, int y1, int x2, int y2, const Pattern& pattern) {
  if (y1 == y2) return writeSpan(y1, x1, x2, pattern);
  if (x1 == x2) return writeColumn(x1, y1, y2, pattern);
  writeRowPair(y1, y2, x1, x2, pattern);
  writeColumn(x1, y1 + 1, y2 - 1, pattern);
  writeColumn(x2, y1 + 1, y2 - 1, pattern);
}

// The box outlined in `ink` and filled inside with `area` (x1 <= x2, y1 <= y2).  The
// sides and the area between them are one span on each inner row: the end bytes take
// the ink at the sides' pixels and the area elsewhere.
void drawFilledOutline(int x1, int y1, int x2, int y2, const Pattern& ink, const Pattern& area) {
  if (y2 != y1)
    writeRowPair(y1, y2, x1, x2, ink);
  else
    writeSpan(y1, x1, x2, ink);
  const int top = std::max(y1 + 1, 0), bottom = std::min(y2 - 1, SCREEN_HEIGHT - 1);
  const int left = std::max(x1, 0), right = std::min(x2, SCREEN_WIDTH - 1);
  if (top > bottom || left > right) return;
  const ByteSpan span = byteSpan(left, right);
  // The sides' pixels in the first and last byte, where they are on the screen.
  auto sides = [&](int b) {
    uint8_t bits = 0;
    for (int x : {x1, x2})
      if (x >= 0 && x < SCREEN_WIDTH && (x >> 3) == b) bits = uint8_t(bits | (0x80 >> (x & 7)));
    return bits;
  };
  const uint8_t firstSides = sides(span.b1), lastSides = sides(span.b2);
  const Planes planes = drawingPlanes();
  for (int p = 0; p < planes.count; ++p) {
    const uint8_t a = area.bytes[p], i = ink.bytes[p];
    const uint8_t first = uint8_t((a & ~firstSides) | (i & firstSides));
    const uint8_t last = uint8_t((a & ~lastSides) | (i & lastSides));
    SpanWriter(span, first, a, last).writeRows(planes.row[p] + top * PLANE_ROW_BYTES, bottom - top + 1);
  }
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
      fillSolid(y1, y2, x1, x2, ink);
      return STATUS_OK;
    case 1: {
      drawFilledOutline(x1, y1, x2, y2, ink, solid(uint8_t(b.word(0x0B))));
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

// Paints the 4-connected region around the seed that is not of the border colour.
uint8_t gPaint2(const Block& b) {
  int sx = b.sword(0x00), sy = b.sword(0x02);
  uint8_t border = uint8_t(b.byte(0x0A) & planeMask());
  Tile tile;
  if (!readTile(b.byte(0x05), b.word(0x08), b.word(0x06), tile)) return STATUS_BAD_PARAMETER;
  if (sx < 0 || sx >= SCREEN_WIDTH || sy < 0 || sy >= SCREEN_HEIGHT) return STATUS_BAD_PARAMETER;
  if (colourAt(sx, sy) == border) return STATUS_OK;
  paintRegion(sx, sy, border, tile.bytes, tile.rows, tile.planes);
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
    installHandler(LIO_ROM_SEGMENT, entry, ENTRIES[i]);
  }
}

}  // namespace machine::lio
