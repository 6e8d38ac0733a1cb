// GPAINT2's region fill.  The region grows over a work map of the screen that holds a
// row's pixels as 64-bit words (the leftmost pixel in the top bit), worked on a unit at a
// time: one word, or a vector of 2, 4 or 8 words, as the width in force says; the same
// lines serve every width.  A row's region bits are widened to whole runs of free pixels
// (those not of the border colour), leftward by a carry chain (an addition runs a carry
// up through a run of set bits) and rightward by a doubling smear, and passes down and up
// the screen hand each row's region on to the rows next to it until a pass changes
// nothing.  The map holds, for each row, the free pixels, worked out a unit at a time
// when first asked, and the region; a call touches only the rows and units the region
// spans, and clears them again, so the map is kept from one call to the next instead of
// being made afresh.  Where the units fall along a row is chosen for each call, so that
// the seed's run lies in as few of them as can hold it (a dialog's ring in one unit of
// eight words).  A unit that reaches past the row's ends reads and writes only the words
// inside it.
#include "machine/lio/lio_paint.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <utility>

#include "machine/memory.h"

namespace machine::lio {

namespace {

static_assert(std::endian::native == std::endian::little, "plane bytes are read as words");

constexpr int ROW_WORDS = SCREEN_WIDTH / 64;
static_assert(ROW_WORDS * 8 == PLANE_ROW_BYTES);

typedef uint64_t Words2 [[gnu::vector_size(16)]];
typedef uint64_t Words4 [[gnu::vector_size(32)]];
typedef uint64_t Words8 [[gnu::vector_size(64)]];

// The bits of x spread toward bit 0 (rightward on the screen) through the set bits of
// `free`, within one word: each step doubles the distance covered, with g the pixels
// from which that many free pixels follow.  x lies within `free`.
inline uint64_t smearRight(uint64_t x, uint64_t free) {
  uint64_t g = free;
  for (int d = 1; d < 64; d *= 2) {
    x |= g & (x >> d);
    g &= g >> d;
  }
  return x;
}

// Widening a row's region to the whole runs of free pixels it touches, a word at a
// time.  Leftward, from the rightmost word: f + r carries from each region bit up
// through the free bits above it and clears them, then on into the next word to the
// left, as one long addition; carry says the word's leftmost pixel is in the region.
inline uint64_t widenLeftward(uint64_t f, uint64_t r, bool& carry) {
  uint64_t sum;
  const bool out = __builtin_add_overflow(f, r, &sum);
  const bool outToo = __builtin_add_overflow(sum, uint64_t(carry), &sum);
  carry = out || outToo;
  return r | (f & ~sum);
}
// Rightward, from the leftmost word: the word smeared down, with the pixel left of it
// (bit 63 of `in`) handed on from the word before.
inline uint64_t widenRightward(uint64_t x, uint64_t f, uint64_t in) {
  x |= in & f;
  if ((x >> 1) & f & ~x) x = smearRight(x, f);
  return x;
}

// --- the unit of work ----------------------------------------------------------------
// V is uint64_t or a vector of words; these say the few things that differ.  They give
// their results through references: a vector wider than 16 bytes returned by value
// would take another calling convention outside the code compiled for it.

template <typename V>
constexpr int WORDS = int(sizeof(V) / 8);

template <typename V>
[[gnu::always_inline]] inline void splat(V& v, uint64_t x) {
  if constexpr (WORDS<V> == 1)
    v = x;
  else
    v = V{} + x;
}

template <typename V>
[[gnu::always_inline]] inline bool any(const V& v) {
  if constexpr (WORDS<V> == 1) {
    return v != 0;
  } else {
    uint64_t all = 0;
    for (int j = 0; j < WORDS<V>; ++j) all |= v[j];
    return all != 0;
  }
}

// Plane bytes to map order and back: each word's bytes reversed, so that the leftmost
// pixel is the word's top bit.
template <typename V>
[[gnu::always_inline]] inline void mapOrder(V& out, const V& v) {
  if constexpr (WORDS<V> == 1) {
    out = __builtin_bswap64(v);
  } else {
    typedef uint8_t Bytes __attribute__((vector_size(sizeof(V))));
    const Bytes b = (Bytes)v;
    [&]<size_t... I>(std::index_sequence<I...>) {
      out = (V)__builtin_shufflevector(b, b, int(I ^ 7)...);
    }(std::make_index_sequence<sizeof(V)>());
  }
}

// The pixels beside those of x within the unit: in each word, and across the edges
// between its words (a word's leftmost pixel is beside the rightmost of the one before).
template <typename V>
[[gnu::always_inline]] inline void beside(V& near, const V& x) {
  near = (x << 1) | (x >> 1);
  if constexpr (WORDS<V> > 1) {
    constexpr int K = WORDS<V>;
    const V zero{};
    [&]<int... J>(std::integer_sequence<int, J...>) {
      const V before = __builtin_shufflevector(x, zero, (J == 0 ? K : J - 1)...);
      const V after = __builtin_shufflevector(x, zero, (J == K - 1 ? K : J + 1)...);
      near |= (before << 63) | (after >> 63);
    }(std::make_integer_sequence<int, K>());
  }
}

template <typename V>
[[gnu::always_inline]] inline void load(V& v, const uint64_t* words) {
  std::memcpy(&v, words, sizeof v);
}
template <typename V>
[[gnu::always_inline]] inline void store(uint64_t* words, const V& v) {
  std::memcpy(words, &v, sizeof v);
}

// --- the work map ----------------------------------------------------------------------

template <typename V>
struct WorkMap {
  static constexpr int K = WORDS<V>;
  // Units a row may need: with the units starting at a word other than a multiple of K,
  // one more than the row's words fill.
  static constexpr int UNITS = K == 1 ? ROW_WORDS : (ROW_WORDS + K - 1) / K + 1;
  static constexpr int SLOTS = UNITS * K;
  static_assert(UNITS <= 16, "a row's units are the bits of a uint16_t");

  alignas(64) uint64_t free[SCREEN_HEIGHT][SLOTS];
  alignas(64) uint64_t region[SCREEN_HEIGHT][SLOTS];
  uint16_t known[SCREEN_HEIGHT];  // bit u: unit u of free[y] worked out in this call
  uint16_t used[SCREEN_HEIGHT];   // bit u: unit u of region[y] holds pixels
  // Which rows hold region pixels not yet handed to the row above (up) or below (down).
  // Pixels a row took from the row above need not go back up, nor those from below down.
  bool upNews[SCREEN_HEIGHT], downNews[SCREEN_HEIGHT];
  int upCount, downCount;  // how many rows hold news each way

  // This call's picture: for each plane the bits to flip so that the border colour's
  // pixels read as all ones.
  uint64_t flip[4];
  // Where the units fall: slot s of a row holds the screen's word s + base; a unit
  // reaching past the row's ends is not whole, and its words outside the row are blank.
  int base;
  bool whole[UNITS];
  V inside[UNITS];   // all ones in the words inside the row
  int left, right;   // the units the region spans, in every row
  int top, bottom;   // the rows it spans

  // Unit u's words of plane p's row y, those outside the row blank, and back.
  [[gnu::always_inline]] void readPlane(V& v, int p, int y, int u) const {
    const uint8_t* row = memory + planeStart(p) + size_t(y * PLANE_ROW_BYTES);
    const int first = base + u * K;
    if (whole[u]) {
      std::memcpy(&v, row + first * 8, sizeof v);
      return;
    }
    uint64_t words[K] = {};
    for (int j = 0; j < K; ++j)
      if (first + j >= 0 && first + j < ROW_WORDS) std::memcpy(&words[j], row + (first + j) * 8, 8);
    std::memcpy(&v, words, sizeof v);
  }
  [[gnu::always_inline]] void writePlane(int p, int y, int u, const V& v) const {
    uint8_t* row = memory + planeStart(p) + size_t(y * PLANE_ROW_BYTES);
    const int first = base + u * K;
    if (whole[u]) {
      std::memcpy(row + first * 8, &v, sizeof v);
      return;
    }
    uint64_t words[K];
    std::memcpy(words, &v, sizeof v);
    for (int j = 0; j < K; ++j)
      if (first + j >= 0 && first + j < ROW_WORDS) std::memcpy(row + (first + j) * 8, &words[j], 8);
  }

  // The units of row y's free pixels that `units` names, worked out where not yet known.
  template <int P>
  void knowFree(int y, unsigned units) {
    unsigned need = units & ~unsigned(known[y]);
    if (!need) return;
    known[y] = uint16_t(known[y] | need);
    V flips[P];
    for (int p = 0; p < P; ++p) splat(flips[p], flip[p]);
    for (; need; need &= need - 1) {
      const int u = std::countr_zero(need);
      V same = ~V{}, bytes;
      for (int p = 0; p < P; ++p) {
        readPlane(bytes, p, y, u);
        same &= bytes ^ flips[p];
      }
      V f;
      mapOrder(f, ~same);
      store(free[y] + u * K, f & inside[u]);
    }
  }

  void newsUp(int y) {
    if (y == 0 || upNews[y]) return;  // nothing above, or told already
    upNews[y] = true;
    ++upCount;
  }
  void newsDown(int y) {
    if (y == SCREEN_HEIGHT - 1 || downNews[y]) return;
    downNews[y] = true;
    ++downCount;
  }

  // Row y's region, widened to the whole runs of free pixels it touches.  A run leaving
  // the units spanned so far makes them wider.  A word at a time, whatever the unit.
  template <int P>
  void widen(int y) {
    uint64_t* r = region[y];
    const uint64_t* f = free[y];
    bool carry = false;
    for (int s = right * K + K - 1; s >= 0; --s) {
      const int u = s / K;
      if (u < left) {
        if (!carry) break;
        left = u;
      }
      if (r[s] | uint64_t(carry)) {
        knowFree<P>(y, 1u << u);
        r[s] = widenLeftward(f[s], r[s], carry);
      }
    }
    uint64_t in = 0;  // bit 63: the pixel left of this word is in the region
    for (int s = left * K; s < SLOTS; ++s) {
      const int u = s / K;
      if (u > right) {
        if (!in) break;
        right = u;
      }
      if (r[s] | in) {
        knowFree<P>(y, 1u << u);
        r[s] = widenRightward(r[s], f[s], in);
      }
      in = r[s] << 63;
    }
    unsigned units = 0;
    for (int u = left; u <= right; ++u) {
      V x;
      load(x, r + u * K);
      if (any(x)) units |= 1u << u;
    }
    used[y] = uint16_t(units);
  }

  // True when a free pixel beside unit u's region, in the same row, is not in it.
  template <int P>
  bool canSpread(int y, int u) {
    const uint64_t* r = region[y];
    V x, f, near;
    load(x, r + u * K);
    load(f, free[y] + u * K);
    beside(near, x);
    if (any(near & f & ~x)) return true;
    const int first = u * K, last = first + K - 1;
    if ((r[first] >> 63) && u > 0) {
      if (u == left) return true;  // beyond the units spanned: let widen look
      knowFree<P>(y, 1u << (u - 1));
      if (!(r[first - 1] & 1) && (free[y][first - 1] & 1)) return true;
    }
    if ((r[last] & 1) && u < UNITS - 1) {
      if (u == right) return true;
      knowFree<P>(y, 1u << (u + 1));
      if (!(r[last + 1] >> 63) && (free[y][last + 1] >> 63)) return true;
    }
    return false;
  }

  // Row y takes the free pixels under the region of row `from`, next to it, and widens
  // them if they can spread along the row.  Returns 0 when it takes none, 1 when it
  // takes some, 2 when they spread too (so the row has pixels `from` lacks).
  template <int P>
  int grow(int y, int from) {
    knowFree<P>(y, used[from]);
    unsigned took = 0;  // bit u: unit u took pixels
    for (unsigned units = used[from]; units; units &= units - 1) {
      const int u = std::countr_zero(units);
      V r, a, f;
      load(r, region[y] + u * K);
      load(a, region[from] + u * K);
      load(f, free[y] + u * K);
      const V n = a & ~r & f;
      if (!any(n)) continue;
      store(region[y] + u * K, r | n);
      took |= 1u << u;
    }
    if (!took) return 0;
    used[y] = uint16_t(used[y] | took);
    for (unsigned t = took; t; t &= t - 1)
      if (canSpread<P>(y, std::countr_zero(t))) {
        widen<P>(y);
        return 2;
      }
    return 1;
  }

  // A pass down the screen (STEP 1) or up it (STEP -1), handing each row's news on to
  // the next, so that none is left; beyond the region's rows so far, the first row that
  // takes nothing ends it.  Pixels that spread along a row are news the other way too.
  template <int P, int STEP>
  void pass() {
    bool* const ahead = STEP > 0 ? downNews : upNews;
    int& aheadCount = STEP > 0 ? downCount : upCount;
    for (int y = (STEP > 0 ? top : bottom) + STEP; y >= 0 && y < SCREEN_HEIGHT && aheadCount > 0;
         y += STEP) {
      if (!ahead[y - STEP]) continue;
      ahead[y - STEP] = false;
      --aheadCount;
      const int took = grow<P>(y, y - STEP);
      if (!took) continue;
      if (STEP > 0) {
        bottom = std::max(bottom, y);
        newsDown(y);
        if (took == 2) newsUp(y);
      } else {
        top = std::min(top, y);
        newsUp(y);
        if (took == 2) newsDown(y);
      }
    }
  }

  // The units' places for a seed whose run spans words lo to hi: the fewest units, and
  // of those the fewest not whole.
  void placeUnits(int lo, int hi) {
    int best = 0, bestCost = 1 << 30;
    for (int g = 0; g < K; ++g) {
      const int b = g == 0 ? 0 : g - K;
      int cost = 0;
      for (int u = (lo - b) / K; u <= (hi - b) / K; ++u)
        cost += 2 + (b + u * K < 0 || b + u * K + K > ROW_WORDS);
      if (cost < bestCost) bestCost = cost, best = g;
    }
    base = best == 0 ? 0 : best - K;
    for (int u = 0; u < UNITS; ++u) {
      const int first = base + u * K;
      whole[u] = first >= 0 && first + K <= ROW_WORDS;
      uint64_t words[K];
      for (int j = 0; j < K; ++j) words[j] = first + j >= 0 && first + j < ROW_WORDS ? ~uint64_t(0) : 0;
      load(inside[u], words);
    }
  }

  // The seed row's run of free pixels, a word at a time; it places the units, and is
  // the region's first row.
  template <int P>
  void seed(int sx, int sy) {
    uint64_t f[ROW_WORDS], r[ROW_WORDS] = {};
    const size_t row = size_t(sy * PLANE_ROW_BYTES);
    for (int w = 0; w < ROW_WORDS; ++w) {
      uint64_t same = ~uint64_t(0);
      for (int p = 0; p < P; ++p) {
        uint64_t bytes;
        std::memcpy(&bytes, memory + planeStart(p) + row + w * 8, 8);
        same &= bytes ^ flip[p];
      }
      f[w] = __builtin_bswap64(~same);
    }
    r[sx >> 6] = uint64_t(1) << (63 - (sx & 63));
    bool carry = false;
    for (int w = ROW_WORDS - 1; w >= 0; --w) r[w] = widenLeftward(f[w], r[w], carry);
    uint64_t in = 0;
    for (int w = 0; w < ROW_WORDS; ++w) {
      r[w] = widenRightward(r[w], f[w], in);
      in = r[w] << 63;
    }
    int lo = sx >> 6, hi = sx >> 6;
    while (lo > 0 && r[lo - 1]) --lo;
    while (hi < ROW_WORDS - 1 && r[hi + 1]) ++hi;
    placeUnits(lo, hi);
    for (int s = 0; s < SLOTS; ++s) {
      const int w = s + base;
      const bool onScreen = w >= 0 && w < ROW_WORDS;
      free[sy][s] = onScreen ? f[w] : 0;
      region[sy][s] = onScreen ? r[w] : 0;
    }
    known[sy] = uint16_t((1u << UNITS) - 1);
    left = (lo - base) / K;
    right = (hi - base) / K;
    used[sy] = 0;
    for (int u = left; u <= right; ++u) used[sy] = uint16_t(used[sy] | 1u << u);
    top = bottom = sy;
  }

  template <int P>
  void find(int sx, int sy) {
    upCount = downCount = 0;
    seed<P>(sx, sy);
    newsUp(sy);
    newsDown(sy);
    // Each pass takes all the news of its direction, and may leave news the other way.
    while (downCount > 0 || upCount > 0) {
      if (downCount > 0) pass<P, 1>();
      if (upCount > 0) pass<P, -1>();
    }
  }

  // Every region pixel takes its row's tile row, plane by plane; the region is cleared
  // as it goes, and the free pixels are forgotten.
  template <int P>
  void paint(const uint8_t* tile, int rows) {
    int tileRow = top % rows;
    for (int y = top; y <= bottom; ++y) {
      V ink[P];
      for (int p = 0; p < P; ++p) splat(ink[p], tile[tileRow * P + p] * 0x0101010101010101u);
      if (++tileRow == rows) tileRow = 0;
      for (unsigned units = used[y]; units; units &= units - 1) {
        const int u = std::countr_zero(units);
        V r, mask, bytes;
        load(r, region[y] + u * K);
        mapOrder(mask, r);
        store(region[y] + u * K, V{});
        for (int p = 0; p < P; ++p) {
          readPlane(bytes, p, y, u);
          writePlane(p, y, u, (bytes & ~mask) | (ink[p] & mask));
        }
      }
      used[y] = 0;
    }
    // The rows above and below were read while the region was looked for.
    for (int y = std::max(top - 1, 0); y <= std::min(bottom + 1, SCREEN_HEIGHT - 1); ++y)
      known[y] = 0;
  }

  void run(int sx, int sy, uint8_t border, const uint8_t* tile, int rows, int planes) {
    for (int p = 0; p < 4; ++p) flip[p] = (border >> p) & 1 ? 0 : ~uint64_t(0);
    if (planes == 4) {
      find<4>(sx, sy);
      paint<4>(tile, rows);
    } else {
      find<3>(sx, sy);
      paint<3>(tile, rows);
    }
  }
};

// One map for each width, blank between calls.
template <typename V>
WorkMap<V>& mapOf() {
  static WorkMap<V> map;
  return map;
}

// Each width's fill, the vectors wider than 16 bytes compiled for the instructions that
// hold them, with all of the fill inside.
void paintWords(int sx, int sy, uint8_t border, const uint8_t* tile, int rows, int planes) {
  mapOf<uint64_t>().run(sx, sy, border, tile, rows, planes);
}
void paint16(int sx, int sy, uint8_t border, const uint8_t* tile, int rows, int planes) {
  mapOf<Words2>().run(sx, sy, border, tile, rows, planes);
}
[[gnu::target("avx2"), gnu::flatten]] void paint32(int sx, int sy, uint8_t border,
                                                  const uint8_t* tile, int rows, int planes) {
  mapOf<Words4>().run(sx, sy, border, tile, rows, planes);
}
[[gnu::target("avx512f,avx512bw"), gnu::flatten]] void paint64(int sx, int sy, uint8_t border,
                                                              const uint8_t* tile, int rows,
                                                              int planes) {
  mapOf<Words8>().run(sx, sy, border, tile, rows, planes);
}

}  // namespace

void paintRegion(int sx, int sy, uint8_t border, const uint8_t* tile, int rows, int planes,
                 Moves moves) {
  assert(sx >= 0 && sx < SCREEN_WIDTH && sy >= 0 && sy < SCREEN_HEIGHT && rows >= 1);
  assert((planes == 3 || planes == 4) && movesAvailable(moves));
  switch (moves) {
    case Moves::Plain: return paintWords(sx, sy, border, tile, rows, planes);
    case Moves::Bytes16: return paint16(sx, sy, border, tile, rows, planes);
    case Moves::Bytes32: return paint32(sx, sy, border, tile, rows, planes);
    case Moves::Bytes64: return paint64(sx, sy, border, tile, rows, planes);
  }
}

}  // namespace machine::lio
