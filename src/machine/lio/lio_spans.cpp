// The plane writes behind GLINE.  A span's bytes in a plane row are written as a few
// vector-wide windows, each read, changed under its mask and written back whole: the
// window's bytes outside the span go back as they were read, and no window reaches past
// the plane row.  The layout of the windows depends on the span alone, so it is worked
// out once a call and only the values per plane; the planes lie at constant distances,
// so every row is reached from one pointer.  Columns are one read-modify-write a pixel,
// with the planes to set and to clear known to the loop.
#include "machine/lio/lio_spans.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "machine/memory.h"

namespace machine::lio {

namespace {

// --- spans ---------------------------------------------------------------------------

// The unit of work: a window of 8 (a machine word), 16 or 32 bytes.  Vectors are
// only ever locals or fields reached by reference: passed by value, one wider than 16
// bytes would take another calling convention outside the code compiled for it.
typedef uint8_t Bytes8 [[gnu::vector_size(8)]];
typedef uint8_t Bytes16 [[gnu::vector_size(16)]];
typedef uint8_t Bytes32 [[gnu::vector_size(32)]];

alignas(32) constexpr auto BYTE_INDEX = [] {
  std::array<uint8_t, 32> index{};
  for (int i = 0; i < 32; ++i) index[size_t(i)] = uint8_t(i);
  return index;
}();

// What a call asks of the span writer: the span, its rows and where the values come from
// (bytes when solid, else the tile).
struct SpanCall {
  int x1, x2, y, rows, step;
  const SpanBytes* bytes;
  const uint8_t* tile;
  int tileRows;
  int planes;
};

// A span's bytes in a plane row are written as COUNT windows of a vector's width inside
// the row: the first at the span's first byte (a span narrower than a window: as far
// right as the row leaves room for), the last ending at its last byte, those between a
// width apart, so they overlap where the span is not a multiple of the width.  A byte in
// two windows has the same mask and value in both, so the order they are written in
// does not matter.
template <typename V>
constexpr int windowsOf(int b1, int b2) {
  return (b2 - b1 + int(sizeof(V))) / int(sizeof(V));
}
template <typename V>
constexpr int MOST_WINDOWS = windowsOf<V>(0, PLANE_ROW_BYTES - 1);

// out = every byte of `all` taken from its byte P.
template <int P, typename V, size_t... I>
[[gnu::always_inline]] inline void spread(V& out, const V& all, std::index_sequence<I...>) {
  out = __builtin_shufflevector(all, all, (int(I) * 0 + P)...);
}

// A vector of each plane's byte, from PLANES bytes (one a plane): the bytes broadcast
// together, one word of them, and each spread over the vector by a shuffle.
template <typename V, int PLANES>
[[gnu::always_inline]] inline void planeVectors(V (&out)[PLANES], const uint8_t* bytes) {
  typedef uint32_t Words __attribute__((vector_size(sizeof(V))));
  uint32_t pattern = uint32_t(bytes[0] | bytes[1] << 8 | bytes[2] << 16);
  if constexpr (PLANES == 4) pattern |= uint32_t(bytes[3]) << 24;
  const V all = (V)(Words{} + pattern);
  [&]<int... P>(std::integer_sequence<int, P...>) {
    (spread<P>(out[P], all, std::make_index_sequence<sizeof(V)>()), ...);
  }(std::make_integer_sequence<int, PLANES>());
}

// Rows of the span, `step` plane rows apart, the windows and planes spelt out, all of
// the layout in registers.  Solid: plane p's value in window k is the same on every
// row; tiled: the tile row's byte of each plane, in every byte of the span, the tile
// row moving on with the screen row.
template <typename V, int PLANES, int COUNT, bool TILED>
[[gnu::always_inline]] inline void spanRows(const SpanCall& c) {
  constexpr int WIDTH = int(sizeof(V));
  const int b1 = c.x1 >> 3, b2 = c.x2 >> 3;
  const uint8_t firstMask = uint8_t(0xFF >> (c.x1 & 7)), lastMask = uint8_t(0xFF << (7 - (c.x2 & 7)));
  V index;
  std::memcpy(&index, BYTE_INDEX.data(), sizeof index);
  V mask[COUNT], first[COUNT], last[COUNT];
  ptrdiff_t at[COUNT];
  for (int k = 0; k < COUNT; ++k) {
    at[k] = COUNT == 1      ? std::min(b1, PLANE_ROW_BYTES - WIDTH)
            : k + 1 < COUNT ? b1 + k * WIDTH
                            : b2 - WIDTH + 1;
    const V byte = index + uint8_t(at[k]);
    first[k] = (V)(byte == uint8_t(b1));
    last[k] = (V)(byte == uint8_t(b2));
    const V inside = (V)(byte >= uint8_t(b1)) & (V)(byte <= uint8_t(b2));
    // One byte wide: both masks.
    mask[k] = inside & (~first[k] | firstMask) & (~last[k] | lastMask);
  }
  V v[PLANES][COUNT];
  if constexpr (!TILED) {
    const SpanBytes& b = *c.bytes;
    V middle[PLANES];
    planeVectors(middle, b.middle);
    for (int p = 0; p < PLANES; ++p)
      for (int k = 0; k < COUNT; ++k) v[p][k] = middle[p];
    // The first and the last byte where they differ from the middle; the first last, so
    // that it is the one a span of one byte takes.
    if (std::memcmp(b.first, b.middle, 4) != 0 || std::memcmp(b.last, b.middle, 4) != 0) {
      V firstBytes[PLANES], lastBytes[PLANES];
      planeVectors(firstBytes, b.first);
      planeVectors(lastBytes, b.last);
      for (int p = 0; p < PLANES; ++p)
        for (int k = 0; k < COUNT; ++k) {
          v[p][k] ^= (v[p][k] ^ lastBytes[p]) & last[k];
          v[p][k] ^= (v[p][k] ^ firstBytes[p]) & first[k];
        }
    }
    // The values under the masks, so that a window is one read, kept or replaced.
    for (int p = 0; p < PLANES; ++p)
      for (int k = 0; k < COUNT; ++k) v[p][k] &= mask[k];
  }
  // The bytes a window keeps.  Hidden from the compiler as the complement of the mask:
  // knowing it, it turns the select back into two exclusive ors, which read the window
  // twice (the dialog frame 704 against 680 ns, dialog_frame_vs_copy past its goal).
  V keep[COUNT];
  for (int k = 0; k < COUNT; ++k) {
    keep[k] = ~mask[k];
    asm("" : "+m"(keep[k]));
  }
  int tileRow = TILED ? c.y % c.tileRows : 0;
  const ptrdiff_t step = ptrdiff_t(c.step) * PLANE_ROW_BYTES;
  uint8_t* row = planeRow(c.y);
  for (int rows = c.rows; rows > 0; --rows, row += step) {
    if constexpr (TILED) {
      V bytes[PLANES];
      planeVectors(bytes, c.tile + tileRow * PLANES);
      for (int p = 0; p < PLANES; ++p)
        for (int k = 0; k < COUNT; ++k) v[p][k] = bytes[p] & mask[k];
      if (++tileRow == c.tileRows) tileRow = 0;
    }
    for (int k = 0; k < COUNT; ++k)
      for (int p = 0; p < PLANES; ++p) {
        uint8_t* const q = row + at[k] + PLANE_OFFSET[p];
        V bytes;
        std::memcpy(&bytes, q, sizeof bytes);
        bytes = (bytes & keep[k]) | v[p][k];
        std::memcpy(q, &bytes, sizeof bytes);
      }
  }
}

// The kernel for the windows' count, which the span gives at run time.
template <typename V, int PLANES, bool TILED, int COUNT = 1>
[[gnu::always_inline]] inline void spanRowsOf(int count, const SpanCall& c) {
  if constexpr (COUNT < MOST_WINDOWS<V>)
    if (count != COUNT) return spanRowsOf<V, PLANES, TILED, COUNT + 1>(count, c);
  spanRows<V, PLANES, COUNT, TILED>(c);
}

template <typename V, bool TILED>
[[gnu::always_inline]] inline void writeSpansWith(const SpanCall& c) {
  const int count = windowsOf<V>(c.x1 >> 3, c.x2 >> 3);
  assert(count >= 1 && count <= MOST_WINDOWS<V>);
  if (c.planes == 4)
    spanRowsOf<V, 4, TILED>(count, c);
  else
    spanRowsOf<V, 3, TILED>(count, c);
}

// Each width's writer, the vectors wider than 16 bytes compiled for the instructions
// that hold them.
template <typename V>
[[gnu::always_inline]] inline void spansOf(const SpanCall& c) {
  if (c.tile)
    writeSpansWith<V, true>(c);
  else
    writeSpansWith<V, false>(c);
}
void spansWords(const SpanCall& c) { spansOf<Bytes8>(c); }
void spans16(const SpanCall& c) { spansOf<Bytes16>(c); }
#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void spans32(const SpanCall& c) { spansOf<Bytes32>(c); }
#else
void spans32(const SpanCall& c) { spans16(c); }  // not offered by other processors
#endif

void spansAs(Moves moves, const SpanCall& c) {
  assert(movesAvailable(moves));
  switch (moves) {
    case Moves::Plain: return spansWords(c);
    case Moves::Bytes16: return spans16(c);
    case Moves::Bytes32: return spans32(c);
    // 64-byte windows write the dialog frame's spans no faster than 32-byte ones (the
    // frame 666 against 649 ns), so the widest moves take the 32-byte windows.
    case Moves::Bytes64: return spans32(c);
  }
}

// --- columns -------------------------------------------------------------------------

// For a colour, the planes in use in the order the column writers take them: those
// whose bit the colour has, then the others.
struct PlaneOrder {
  int set;        // how many of them to set
  int planes[4];  // the planes to set, then those to clear
};

// COLUMNS columns (one or two bytes of a row: bytes[k], pixels bits[k]) from row `top`
// down, in the planes of `order`: SET of them to set, then CLEAR to clear.  One
// instruction a pixel, the planes' choice known to the loop: the rows beyond a multiple
// of 8 first, from fixed places, then 8 rows at a time.  Each plane's byte is reached by
// an offset of its own, not as a constant distance from one pointer: written that way
// (a writer for every colour) the same read-modify-writes, 32 KB apart, took two to
// three times as long.
template <int SET, int CLEAR, int COLUMNS>
void columnsAs(uint8_t* top, int rows, const PlaneOrder& order, const int* bytes,
               const uint8_t* bits) {
  ptrdiff_t s[SET * COLUMNS + 1], c[CLEAR * COLUMNS + 1];  // + 1: neither may be empty
  uint8_t b[COLUMNS], keep[COLUMNS];
  for (int k = 0; k < COLUMNS; ++k) {
    for (int i = 0; i < SET; ++i) s[i * COLUMNS + k] = PLANE_OFFSET[order.planes[i]] + bytes[k];
    for (int i = 0; i < CLEAR; ++i)
      c[i * COLUMNS + k] = PLANE_OFFSET[order.planes[SET + i]] + bytes[k];
    b[k] = bits[k];
    keep[k] = uint8_t(~bits[k]);
  }
  auto write = [&](uint8_t* row) {
    for (int k = 0; k < COLUMNS; ++k) {
      for (int i = 0; i < SET; ++i) row[s[i * COLUMNS + k]] |= b[k];
      for (int i = 0; i < CLEAR; ++i) row[c[i * COLUMNS + k]] &= keep[k];
    }
  };
  constexpr int R = PLANE_ROW_BYTES;
  switch (rows & 7) {
    case 7: write(top + 6 * R); [[fallthrough]];
    case 6: write(top + 5 * R); [[fallthrough]];
    case 5: write(top + 4 * R); [[fallthrough]];
    case 4: write(top + 3 * R); [[fallthrough]];
    case 3: write(top + 2 * R); [[fallthrough]];
    case 2: write(top + R); [[fallthrough]];
    case 1: write(top); [[fallthrough]];
    default: break;
  }
  top += (rows & 7) * R;
  for (rows >>= 3; rows > 0; --rows, top += 8 * R)
    for (int j = 0; j < 8; ++j) write(top + j * R);
}

using ColumnWriter = void (*)(uint8_t*, int, const PlaneOrder&, const int*, const uint8_t*);

// By the number of planes to set (0 to PLANES).
template <int PLANES, int COLUMNS>
constexpr std::array<ColumnWriter, 5> columnWriters() {
  std::array<ColumnWriter, 5> writers{};
  [&]<int... S>(std::integer_sequence<int, S...>) {
    ((writers[S] = columnsAs<S, PLANES - S, COLUMNS>), ...);
  }(std::make_integer_sequence<int, PLANES + 1>());
  return writers;
}

// By 3 or 4 planes, one or two columns, and the number of planes to set.
constexpr std::array<ColumnWriter, 5> COLUMN_WRITERS[2][2] = {
    {columnWriters<3, 1>(), columnWriters<3, 2>()},
    {columnWriters<4, 1>(), columnWriters<4, 2>()},
};

constexpr PlaneOrder planeOrder(int colour, int planes) {
  PlaneOrder o{};
  for (int p = 0; p < planes; ++p)
    if ((colour >> p) & 1) o.planes[o.set++] = p;
  for (int p = 0, n = o.set; p < planes; ++p)
    if (!((colour >> p) & 1)) o.planes[n++] = p;
  return o;
}

template <int PLANES>
constexpr std::array<PlaneOrder, 16> planeOrders() {
  std::array<PlaneOrder, 16> orders{};
  for (int c = 0; c < (1 << PLANES); ++c) orders[size_t(c)] = planeOrder(c, PLANES);
  return orders;
}

// By 3 or 4 planes, and the colour's bits in those planes.
constexpr std::array<PlaneOrder, 16> PLANE_ORDERS[2] = {planeOrders<3>(), planeOrders<4>()};

}  // namespace

void writeSpans(int x1, int x2, int y, int rows, int step, const SpanBytes& bytes, int planes,
                Moves moves) {
  assert(0 <= x1 && x1 <= x2 && x2 < SCREEN_WIDTH && rows >= 1 && (planes == 3 || planes == 4));
  assert(y >= 0 && y + (rows - 1) * step < SCREEN_HEIGHT);
  spansAs(moves, SpanCall{x1, x2, y, rows, step, &bytes, nullptr, 0, planes});
}

void writeTiledSpans(int x1, int x2, int y1, int y2, const uint8_t* tile, int tileRows, int planes,
                     Moves moves) {
  assert(0 <= x1 && x1 <= x2 && x2 < SCREEN_WIDTH && 0 <= y1 && y1 <= y2 && y2 < SCREEN_HEIGHT);
  assert(tile && tileRows >= 1 && (planes == 3 || planes == 4));
  spansAs(moves, SpanCall{x1, x2, y1, y2 - y1 + 1, 1, nullptr, tile, tileRows, planes});
}

void writeColumns(int xa, int xb, int y1, int y2, uint8_t colour, int planes) {
  assert(0 <= y1 && y1 <= y2 && y2 < SCREEN_HEIGHT && (planes == 3 || planes == 4));
  const bool a = xa >= 0 && xa < SCREEN_WIDTH, b = xb >= 0 && xb < SCREEN_WIDTH && xb != xa;
  if (!a && !b) return;
  if (!a) xa = xb;
  if (!b) xb = xa;
  // Columns in one byte are one column of both bits.
  int bytes[2] = {xa >> 3, xb >> 3};
  uint8_t bits[2] = {uint8_t(0x80 >> (xa & 7)), uint8_t(0x80 >> (xb & 7))};
  int columns = 2;
  if (bytes[0] == bytes[1]) {
    bits[0] = uint8_t(bits[0] | bits[1]);
    columns = 1;
  }
  const PlaneOrder& order = PLANE_ORDERS[planes - 3][colour & ((1 << planes) - 1)];
  COLUMN_WRITERS[planes - 3][columns - 1][order.set](planeRow(y1), y2 - y1 + 1, order, bytes, bits);
}

}  // namespace machine::lio
