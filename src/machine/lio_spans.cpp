// The plane writes behind GLINE.  A span's bytes in a plane row are written as a few
// vector-wide windows, each read, changed under its mask and written back whole: the
// window's bytes outside the span go back as they were read, and no window reaches past
// the plane row.  The layout of the windows depends on the span alone, so it is worked
// out once a call and only the values per plane; the planes lie at constant distances,
// so every row is reached from one pointer.  Columns are one read-modify-write a pixel,
// with the planes to set and to clear known to the loop.
#include "machine/lio_spans.h"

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

constexpr uint32_t planeStart(int p) { return linear(PLANE_SEGMENTS[p], 0); }
constexpr bool outsideFrames(int p) {
  return planeStart(p) + PLANE_SIZE <= FRAMES_START ||
         planeStart(p) >= FRAMES_START + FRAME_COUNT * FRAME_BYTES;
}
static_assert(outsideFrames(0) && outsideFrames(1) && outsideFrames(2) && outsideFrames(3),
              "the planes are reached in place, not through the frames' views");

// Plane p's bytes from plane 0's: the same byte of every plane from one pointer.
constexpr ptrdiff_t PLANE_OFFSET[4] = {
    0,
    ptrdiff_t(planeStart(1)) - ptrdiff_t(planeStart(0)),
    ptrdiff_t(planeStart(2)) - ptrdiff_t(planeStart(0)),
    ptrdiff_t(planeStart(3)) - ptrdiff_t(planeStart(0)),
};

// Row y's first byte in plane 0.
inline uint8_t* rowOf(int y) { return memory + planeStart(0) + uint32_t(y) * PLANE_ROW_BYTES; }

// --- spans ---------------------------------------------------------------------------

// Vectors are only ever locals or fields reached by reference: passed by value, a
// 32-byte one would take another calling convention outside the AVX2 code.
typedef uint8_t Bytes16 [[gnu::vector_size(16)]];
typedef uint8_t Bytes32 [[gnu::vector_size(32)]];

alignas(32) constexpr uint8_t BYTE_INDEX[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                                22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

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

typedef uint32_t Words16 [[gnu::vector_size(16)]];
typedef uint32_t Words32 [[gnu::vector_size(32)]];

// out = every byte of `all` taken from its byte P.
template <int P, typename V, size_t... I>
[[gnu::always_inline]] inline void spread(V& out, const V& all, std::index_sequence<I...>) {
  out = __builtin_shufflevector(all, all, (int(I) * 0 + P)...);
}

// A vector of each plane's byte, from PLANES bytes (one a plane): the bytes broadcast
// together and each spread over the vector by a shuffle.  Broadcast one at a time, the
// compiler gathers the bytes into one vector and unpacks them again, at many times the
// cost.
template <typename V, int PLANES>
[[gnu::always_inline]] inline void planeVectors(V (&out)[PLANES], const uint8_t* bytes) {
  using Words = std::conditional_t<sizeof(V) == 32, Words32, Words16>;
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
  std::memcpy(&index, BYTE_INDEX, sizeof index);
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
  }
  int tileRow = TILED ? c.y % c.tileRows : 0;
  const ptrdiff_t step = ptrdiff_t(c.step) * PLANE_ROW_BYTES;
  uint8_t* row = rowOf(c.y);
  for (int rows = c.rows; rows > 0; --rows, row += step) {
    if constexpr (TILED) {
      V bytes[PLANES];
      planeVectors(bytes, c.tile + tileRow * PLANES);
      for (int p = 0; p < PLANES; ++p)
        for (int k = 0; k < COUNT; ++k) v[p][k] = bytes[p];
      if (++tileRow == c.tileRows) tileRow = 0;
    }
#pragma GCC unroll 5
    for (int k = 0; k < COUNT; ++k)
#pragma GCC unroll 4
      for (int p = 0; p < PLANES; ++p) {
        uint8_t* const q = row + at[k] + PLANE_OFFSET[p];
        V old;
        std::memcpy(&old, q, sizeof old);
        old ^= (old ^ v[p][k]) & mask[k];
        std::memcpy(q, &old, sizeof old);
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

// The call's values as arguments, gathered in the kernel: a record built by the caller
// would be written out and read back.
[[gnu::target("avx2")]] void writeSpansWide(int x1, int x2, int y, int rows, int step,
                                            const SpanBytes& bytes, int planes) {
  writeSpansWith<Bytes32, false>(SpanCall{x1, x2, y, rows, step, &bytes, nullptr, 0, planes});
}
void writeSpansNarrow(int x1, int x2, int y, int rows, int step, const SpanBytes& bytes,
                      int planes) {
  writeSpansWith<Bytes16, false>(SpanCall{x1, x2, y, rows, step, &bytes, nullptr, 0, planes});
}
[[gnu::target("avx2")]] void writeTiledSpansWide(const SpanCall& c) { writeSpansWith<Bytes32, true>(c); }
void writeTiledSpansNarrow(const SpanCall& c) { writeSpansWith<Bytes16, true>(c); }

// Asked before the run-time's own constructor may have looked at the processor, hence
// the explicit init.
bool processorHasWideMoves() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
const bool wideMovesAvailable = processorHasWideMoves();
// Until the line above has run (a static constructor drawing before it), the narrow
// moves, which every processor has.
bool wideMoves = wideMovesAvailable;

// --- columns -------------------------------------------------------------------------

// COLUMNS columns from row `top` down: the first at `top`'s byte (pixels bit0), the
// second `second` bytes to its right (pixels bit1).  Plane p's pixels are set where SET
// has bit p, else cleared.  The planes' places and choice are constants of the loop, so a
// pixel is one instruction from one pointer; four rows at a time.
template <int PLANES, int SET, int COLUMNS>
void columnsAs(uint8_t* top, int rows, ptrdiff_t second, uint8_t bit0, uint8_t bit1) {
  const uint8_t keep0 = uint8_t(~bit0), keep1 = uint8_t(~bit1);
  auto write = [&](uint8_t* row) {
#pragma GCC unroll 4
    for (int p = 0; p < PLANES; ++p) {
      uint8_t* const b = row + PLANE_OFFSET[p];
      if ((SET >> p) & 1) {
        b[0] |= bit0;
        if constexpr (COLUMNS == 2) b[second] |= bit1;
      } else {
        b[0] &= keep0;
        if constexpr (COLUMNS == 2) b[second] &= keep1;
      }
    }
  };
  for (; rows >= 4; rows -= 4, top += 4 * PLANE_ROW_BYTES) {
    write(top);
    write(top + PLANE_ROW_BYTES);
    write(top + 2 * PLANE_ROW_BYTES);
    write(top + 3 * PLANE_ROW_BYTES);
  }
  for (; rows > 0; --rows, top += PLANE_ROW_BYTES) write(top);
}

using ColumnWriter = void (*)(uint8_t*, int, ptrdiff_t, uint8_t, uint8_t);

// By the colour's bits in the planes in use.
template <int PLANES, int COLUMNS>
constexpr std::array<ColumnWriter, 16> columnWriters() {
  std::array<ColumnWriter, 16> writers{};
  [&]<int... SET>(std::integer_sequence<int, SET...>) {
    ((writers[SET] = columnsAs<PLANES, SET, COLUMNS>), ...);
  }(std::make_integer_sequence<int, 1 << PLANES>());
  return writers;
}

// By 3 or 4 planes, one or two columns, and the colour's bits in those planes.
constexpr std::array<ColumnWriter, 16> COLUMN_WRITERS[2][2] = {
    {columnWriters<3, 1>(), columnWriters<3, 2>()},
    {columnWriters<4, 1>(), columnWriters<4, 2>()},
};

}  // namespace

void writeSpans(int x1, int x2, int y, int rows, int step, const SpanBytes& bytes, int planes) {
  assert(0 <= x1 && x1 <= x2 && x2 < SCREEN_WIDTH && rows >= 1 && (planes == 3 || planes == 4));
  assert(y >= 0 && y + (rows - 1) * step < SCREEN_HEIGHT);
  if (wideMoves)
    writeSpansWide(x1, x2, y, rows, step, bytes, planes);
  else
    writeSpansNarrow(x1, x2, y, rows, step, bytes, planes);
}

void writeTiledSpans(int x1, int x2, int y1, int y2, const uint8_t* tile, int tileRows, int planes) {
  assert(0 <= x1 && x1 <= x2 && x2 < SCREEN_WIDTH && 0 <= y1 && y1 <= y2 && y2 < SCREEN_HEIGHT);
  assert(tileRows >= 1 && (planes == 3 || planes == 4));
  const SpanCall c{x1, x2, y1, y2 - y1 + 1, 1, nullptr, tile, tileRows, planes};
  if (wideMoves)
    writeTiledSpansWide(c);
  else
    writeTiledSpansNarrow(c);
}

void writeColumns(int xa, int xb, int y1, int y2, uint8_t colour, int planes) {
  assert(0 <= y1 && y1 <= y2 && y2 < SCREEN_HEIGHT && (planes == 3 || planes == 4));
  const bool a = xa >= 0 && xa < SCREEN_WIDTH, b = xb >= 0 && xb < SCREEN_WIDTH && xb != xa;
  if (!a && !b) return;
  if (!a) xa = xb;
  if (!b) xb = xa;
  // Columns in one byte are one column of both bits.
  const int byte = xa >> 3;
  uint8_t bit0 = uint8_t(0x80 >> (xa & 7));
  const uint8_t bit1 = uint8_t(0x80 >> (xb & 7));
  const ptrdiff_t second = (xb >> 3) - byte;
  if (second == 0) bit0 = uint8_t(bit0 | bit1);
  COLUMN_WRITERS[planes - 3][second == 0 ? 0 : 1][colour & ((1 << planes) - 1)](
      rowOf(y1) + byte, y2 - y1 + 1, second, bit0, bit1);
}

SpanMoves spanMoves() { return wideMoves ? SpanMoves::Wide : SpanMoves::Narrow; }

SpanMoves setSpanMoves(SpanMoves moves) {
  const SpanMoves before = spanMoves();
  wideMoves = moves == SpanMoves::Wide && wideMovesAvailable;
  return before;
}

}  // namespace machine::lio
