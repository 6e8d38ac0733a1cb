// GPAINT2's region fill.  The region grows over a work map of the screen that holds a
// row's pixels as 64-bit words (the leftmost pixel in the top bit), worked on a unit at a
// time: one word, or a vector of 2, 4 or 8 words, as the width in force says; the same
// lines serve every width, and the word-wide instance is the one the others are tested
// against.  A row's region bits are widened to whole runs of free pixels (those not of
// the border colour), leftward by a carry chain (an addition runs a carry up through a
// run of set bits) and rightward by a doubling smear, and passes down and up the screen
// hand each row's region on to the rows next to it until a pass changes nothing.  The
// map holds each row's region; a call touches only the rows and units the region spans,
// and clears them again, so the map is kept from one call to the next instead of being
// made afresh.  Where the units fall along a row is chosen for each call, so that the
// seed's run lies in as few of them as can hold it (a dialog's ring in one unit of eight
// words).  A unit that reaches past the row's ends reads and writes only the words
// inside it.
//
// With 64-byte moves a region that eight words of a row hold is first tried by the row
// fill of lio_paint_rows.cpp, which keeps a row in one AVX-512 register: it paints the
// exit dialog's ring in 250 ns where the work map takes 480, and the whole frame (the
// dialog_frame_vs_copy figure) in 710 ns against 930.
#include "machine/lio/lio_paint.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <utility>

#include "machine/lio/lio_paint_steps.h"
#include "machine/memory.h"

namespace machine::lio {

namespace {

using namespace fill;

constexpr int MAX_TILE_ROWS = 256 / 3;  // a tile of 255 bytes over three planes

// --- the unit of work ----------------------------------------------------------------
// V is uint64_t or a vector of words; these say the few things that differ.  They give
// their results through references: a vector wider than 16 bytes returned by value
// would take another calling convention outside the code compiled for it.


template <typename V>
[[gnu::always_inline]] inline void splat(V& v, uint64_t x) {
  if constexpr (WORDS<V> == 1)
    v = x;
  else
    v = V{} + x;
}

template <typename V>
struct HalfOf;
template <>
struct HalfOf<Words4> {
  using type = Words2;
};
template <>
struct HalfOf<Words8> {
  using type = Words4;
};

// Whether any bit is set: the halves or'd together down to one word.
template <typename V>
[[gnu::always_inline]] inline bool any(const V& v) {
  if constexpr (WORDS<V> == 1) {
    return v != 0;
  } else if constexpr (WORDS<V> == 2) {
    return (v[0] | v[1]) != 0;
  } else {
    using Half = typename HalfOf<V>::type;
    constexpr int H = WORDS<Half>;
    return [&]<int... J>(std::integer_sequence<int, J...>) {
      const Half low = __builtin_shufflevector(v, v, J...), high = __builtin_shufflevector(v, v, (J + H)...);
      return any<Half>(low | high);
    }(std::make_integer_sequence<int, H>());
  }
}

// Plane bytes to map order and back: each word's bytes reversed, so that the leftmost
// pixel is the word's top bit.
template <typename V>
[[gnu::always_inline]] inline void mapOrder(V& out, const V& v) {
  if constexpr (WORDS<V> == 1) {
    out = __builtin_bswap64(v);
  } else if constexpr (WORDS<V> == 2) {
    // A word at a time: the 16-byte vectors of x86-64's baseline have no byte shuffle.
    out = V{__builtin_bswap64(v[0]), __builtin_bswap64(v[1])};
  } else {
    typedef uint8_t Bytes __attribute__((vector_size(sizeof(V))));
    const Bytes b = (Bytes)v;
    [&]<size_t... I>(std::index_sequence<I...>) {
      out = (V)__builtin_shufflevector(b, b, int(I ^ 7)...);
    }(std::make_index_sequence<sizeof(V)>());
  }
}

template <typename V>
[[gnu::always_inline]] inline void load(V& v, const uint64_t* words) {
  std::memcpy(&v, words, sizeof v);
}
// A unit into the map, whose rows and units are aligned to the unit's size: a store of
// words, which the map's other fields are not.
template <typename V>
[[gnu::always_inline]] inline void store(uint64_t* words, const V& v) {
  *reinterpret_cast<V*>(words) = v;
}

// f<I>() for I = 0 to N - 1, each a constant, so that arrays indexed by it stay in
// registers.
template <int N, typename F>
[[gnu::always_inline]] inline void forEach(F&& f) {
  [&]<int... I>(std::integer_sequence<int, I...>) {
    (f.template operator()<I>(), ...);
  }(std::make_integer_sequence<int, N>());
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

  alignas(64) uint64_t region[SCREEN_HEIGHT][SLOTS];
  uint16_t used[SCREEN_HEIGHT];   // bit u: unit u of region[y] holds pixels
  // Which rows hold region pixels not yet handed to the row above (up) or below (down).
  // Pixels a row took from the row above need not go back up, nor those from below down.
  bool upNews[SCREEN_HEIGHT], downNews[SCREEN_HEIGHT];
  int upCount, downCount;  // how many rows hold news each way

  // This call's picture: for each plane the bits to flip so that the border colour's
  // pixels read as all ones.
  uint64_t flip[4];
  // The tile's rows as units, from the region's top row on, for as many rows as the
  // region has or the tile holds.
  V patterns[MAX_TILE_ROWS][4];
  // What a call works with, as units, and where the units fall: slot s of a row holds
  // the screen's word s + base; a unit reaching past the row's ends is not whole, and
  // its words outside the row are blank.  The passes keep a copy of it as a local:
  // stores to the map's rows could otherwise be to these fields, which would then be
  // read again at every row.
  struct Layout {
    V flips[4];       // flip, as units
    V inside[UNITS];  // all ones in the words inside the row
    V edges;          // a unit's leftmost and rightmost pixels
    int base;
    bool whole[UNITS];
  } layout;

  // The units' places with the first whole one starting at word g, for each g below K:
  // the screen's word in slot 0, the units inside the row, the words of each that are.
  struct Place {
    int base;
    bool whole[UNITS];
    uint64_t inside[UNITS][K];
  };
  static constexpr std::array<Place, K> PLACES = [] {
    std::array<Place, K> places{};
    for (int g = 0; g < K; ++g) {
      Place& place = places[size_t(g)];
      place.base = g == 0 ? 0 : g - K;
      for (int u = 0; u < UNITS; ++u) {
        const int first = place.base + u * K;
        place.whole[u] = first >= 0 && first + K <= ROW_WORDS;
        for (int j = 0; j < K; ++j)
          place.inside[u][j] = first + j >= 0 && first + j < ROW_WORDS ? ~uint64_t(0) : 0;
      }
    }
    return places;
  }();
  static constexpr std::array<uint64_t, K> EDGE_WORDS = [] {
    std::array<uint64_t, K> words{};
    words[0] |= uint64_t(1) << 63;
    words[K - 1] |= 1;
    return words;
  }();
  int left, right;   // the units the region spans, in every row
  int top, bottom;   // the rows it spans

  // Unit u's words of row y in each of P planes, those outside the row blank, and back.
  template <int P>
  [[gnu::always_inline]] static void readPlanes(V (&v)[P], int y, int u, const Layout& L) {
    const uint8_t* row = planeRow(y);
    const int first = L.base + u * K;
    if (L.whole[u]) {
      forEach<P>([&]<int p>() { std::memcpy(&v[p], row + PLANE_OFFSET[p] + first * 8, sizeof(V)); });
      return;
    }
    forEach<P>([&]<int p>() {
      uint64_t words[K] = {};
      for (int j = 0; j < K; ++j)
        if (first + j >= 0 && first + j < ROW_WORDS)
          std::memcpy(&words[j], row + PLANE_OFFSET[p] + (first + j) * 8, 8);
      std::memcpy(&v[p], words, sizeof(V));
    });
  }
  template <int P>
  [[gnu::always_inline]] static void writePlanes(const V (&v)[P], int y, int u, const Layout& L) {
    uint8_t* row = planeRow(y);
    const int first = L.base + u * K;
    if (L.whole[u]) {
      forEach<P>([&]<int p>() { std::memcpy(row + PLANE_OFFSET[p] + first * 8, &v[p], sizeof(V)); });
      return;
    }
    forEach<P>([&]<int p>() {
      uint64_t words[K];
      std::memcpy(words, &v[p], sizeof(V));
      for (int j = 0; j < K; ++j)
        if (first + j >= 0 && first + j < ROW_WORDS)
          std::memcpy(row + PLANE_OFFSET[p] + (first + j) * 8, &words[j], 8);
    });
  }

  // Unit u of row y's free pixels, from the planes.  Worked out each time a row is
  // come to rather than kept: the planes' bytes are at hand, and a table of them would
  // be written on every row and read on few.
  template <int P>
  [[gnu::always_inline]] static void freeUnit(V& f, int y, int u, const Layout& L) {
    V bytes[P], same = ~V{};
    readPlanes<P>(bytes, y, u, L);
    forEach<P>([&]<int p>() { same &= bytes[p] ^ L.flips[p]; });
    mapOrder(f, ~same);
    f &= L.inside[u];
  }
  // Word w of the screen's row y of free pixels (none outside the row), a word at a time.
  template <int P>
  uint64_t freeWord(int y, int w) const {
    if (w < 0 || w >= ROW_WORDS) return 0;
    const uint8_t* bytes = planeRow(y) + w * 8;
    uint64_t same = ~uint64_t(0);
    forEach<P>([&]<int p>() {
      uint64_t b;
      std::memcpy(&b, bytes + PLANE_OFFSET[p], 8);
      same &= b ^ flip[p];
    });
    return __builtin_bswap64(~same);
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
    bool carry = false;
    for (int s = right * K + K - 1; s >= 0; --s) {
      const int u = s / K;
      if (u < left) {
        if (!carry) break;
        left = u;
      }
      if (r[s] | uint64_t(carry)) r[s] = widenLeftward(freeWord<P>(y, s + layout.base), r[s], carry);
    }
    uint64_t in = 0;  // bit 63: the pixel left of this word is in the region
    for (int s = left * K; s < SLOTS; ++s) {
      const int u = s / K;
      if (u > right) {
        if (!in) break;
        right = u;
      }
      if (r[s] | in) r[s] = widenRightward(r[s], freeWord<P>(y, s + layout.base), in);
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

  // True when a free pixel beside unit u's region x, across the unit's edges, is not in
  // it, once the row's units have taken their pixels.
  template <int P>
  bool acrossEdges(int y, int u, const V& x) {
    const uint64_t* r = region[y];
    const int first = u * K, last = first + K - 1;
    uint64_t firstWord, lastWord;
    if constexpr (K == 1)
      firstWord = lastWord = x;
    else
      firstWord = x[0], lastWord = x[K - 1];
    if ((firstWord >> 63) && u > 0) {
      if (u == left) return true;  // beyond the units spanned: let widen look
      if (!(r[first - 1] & 1) && (freeWord<P>(y, first - 1 + layout.base) & 1)) return true;
    }
    if ((lastWord & 1) && u < UNITS - 1) {
      if (u == right) return true;
      if (!(r[last + 1] >> 63) && (freeWord<P>(y, last + 1 + layout.base) >> 63)) return true;
    }
    return false;
  }

  // Row y takes the free pixels under the region a of row `from`, next to it (the
  // units `held` names in a, the others in the map), and widens them if they can spread
  // along the row.  Returns 0 when it takes none, 1 when it takes some, 2 when they
  // spread too (so the row has pixels `from` lacks).  Unless they spread, a comes out
  // holding row y's units that `from` used: the pass hands them on to the next row in
  // registers, not through the map, whose stores that row's loads would wait for.
  // Whether the pixels spread is asked within each unit as it takes them, and across
  // the units' edges once all have.
  template <int P>
  [[gnu::always_inline]] int grow(int y, int from, V (&a)[UNITS], V (&near)[UNITS], unsigned& held,
                                  unsigned& nearHeld, const Layout& L) {
    const unsigned units = used[from];
    nearHeld &= held;
    unsigned took = 0;   // bit u: unit u took pixels
    unsigned edges = 0;  // bit u: unit u's region reaches its edges
    bool spreads = false;
    forEach<UNITS>([&]<int U>() {
      if (!(units >> U & 1)) return;
      if (!(held >> U & 1)) load(a[U], region[from] + U * K);
      V r, f;
      freeUnit<P>(f, y, U, L);
      load(r, region[y] + U * K);
      const V n = a[U] & ~r & f;
      if (!any(n)) {
        a[U] = r;
        nearHeld &= ~(1u << U);
        return;
      }
      const V x = r | n;
      store(region[y] + U * K, x);
      took |= 1u << U;
      // The pixels beside the region: those beside the row before's where the two are
      // the same (a box's sides and bands).
      if (!(nearHeld >> U & 1) || any(x ^ a[U])) beside(near[U], x);
      nearHeld |= 1u << U;
      a[U] = x;
      // Free pixels beside the region, or region pixels at the unit's edges.
      const V beyond = near[U] & f & ~a[U];
      if (!spreads && any(beyond | (a[U] & L.edges))) {
        if (any(beyond))
          spreads = true;
        else
          edges |= 1u << U;
      }
    });
    held = units;  // a now holds row y's units that `from` used
    if (!took) return 0;
    used[y] = uint16_t(used[y] | took);
    forEach<UNITS>([&]<int U>() {
      if (!spreads && (edges >> U & 1)) spreads = acrossEdges<P>(y, U, a[U]);
    });
    if (!spreads) return 1;
    widen<P>(y);
    return 2;
  }

  // A pass down the screen (STEP 1) or up it (STEP -1), handing each row's news on to
  // the next, so that none is left; beyond the region's rows so far, the first row that
  // takes nothing ends it.  Pixels that spread along a row are news the other way too.
  template <int P, int STEP>
  void pass(const Layout& L) {
    bool* const ahead = STEP > 0 ? downNews : upNews;
    int& aheadCount = STEP > 0 ? downCount : upCount;
    V a[UNITS] = {}, near[UNITS] = {};
    unsigned held = 0;      // the units of a that hold the region of the row before
    unsigned nearHeld = 0;  // those of near that hold the pixels beside them
    // A row that takes pixels has news for the next, which the loop comes to at once:
    // that news is carried in hand rather than through the table.
    bool carried = false;
    for (int y = (STEP > 0 ? top : bottom) + STEP;
         y >= 0 && y < SCREEN_HEIGHT && (carried || aheadCount > 0); y += STEP) {
      const int from = y - STEP;
      if (ahead[from]) {
        ahead[from] = false;
        --aheadCount;
      } else if (!carried) {
        held = 0;
        continue;
      }
      const int took = grow<P>(y, from, a, near, held, nearHeld, L);
      carried = took != 0;
      if (!took) continue;
      if (took == 2) held = 0;  // widened in the map
      if (STEP > 0) {
        bottom = std::max(bottom, y);
        if (took == 2) newsUp(y);
      } else {
        top = std::min(top, y);
        if (took == 2) newsDown(y);
      }
    }
  }

  // The units' places for a seed whose run spans words lo to hi: the fewest units, and
  // of those the fewest not whole.
  void placeUnits(int lo, int hi) {
    int best = 0, bestCost = 1 << 30;
    for (int g = 0; g < K; ++g) {
      const Place& place = PLACES[size_t(g)];
      int cost = 0;
      for (int u = (lo - place.base) / K; u <= (hi - place.base) / K; ++u) cost += place.whole[u] ? 2 : 3;
      if (cost < bestCost) bestCost = cost, best = g;
    }
    const Place& place = PLACES[size_t(best)];
    layout.base = place.base;
    for (int u = 0; u < UNITS; ++u) {
      layout.whole[u] = place.whole[u];
      load(layout.inside[u], place.inside[u]);
    }
    load(layout.edges, EDGE_WORDS.data());
  }

  // The seed row's run of free pixels, a word at a time; it places the units, and is
  // the region's first row.
  template <int P>
  void seed(int sx, int sy) {
    uint64_t r[ROW_WORDS] = {};
    const int at = sx >> 6;
    r[at] = uint64_t(1) << (63 - (sx & 63));
    // Leftward from the seed's word while the carry runs on, then rightward from the
    // leftmost word reached while a run goes on across the words' edges.
    int lo = at;
    for (bool carry = false;; --lo) {
      r[lo] = widenLeftward(freeWord<P>(sy, lo), r[lo], carry);
      if (!carry || lo == 0) break;
    }
    int hi = lo;
    for (uint64_t in = 0; hi < ROW_WORDS; ++hi) {
      if (hi > at && !in) break;
      r[hi] = widenRightward(r[hi], freeWord<P>(sy, hi), in);
      in = r[hi] << 63;
    }
    --hi;
    while (lo < at && !r[lo]) ++lo;
    while (hi > at && !r[hi]) --hi;
    placeUnits(lo, hi);
    for (int s = 0; s < SLOTS; ++s) {
      const int w = s + layout.base;
      const bool onScreen = w >= 0 && w < ROW_WORDS;
      region[sy][s] = onScreen ? r[w] : 0;
    }
    left = (lo - layout.base) / K;
    right = (hi - layout.base) / K;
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
    const Layout L = layout;
    // Each pass takes all the news of its direction, and may leave news the other way.
    while (downCount > 0 || upCount > 0) {
      if (downCount > 0) pass<P, 1>(L);
      if (upCount > 0) pass<P, -1>(L);
    }
  }

  // Every region pixel takes its row's tile row, plane by plane; the region is cleared
  // as it goes, and the free pixels are forgotten.
  template <int P>
  void paint(const uint8_t* tile, int rows) {
    const Layout L = layout;
    const int kinds = std::min(rows, bottom - top + 1);
    assert(kinds <= MAX_TILE_ROWS);
    for (int k = 0, tileRow = top % rows; k < kinds; ++k) {
      for (int p = 0; p < P; ++p) splat(patterns[k][p], tile[tileRow * P + p] * 0x0101010101010101u);
      if (++tileRow == rows) tileRow = 0;
    }
    for (int y = top, kind = 0; y <= bottom; ++y) {
      const V* ink = patterns[kind];
      if (++kind == kinds) kind = 0;
      for (unsigned units = used[y]; units; units &= units - 1) {
        const int u = std::countr_zero(units);
        V r, mask, bytes[P];
        load(r, region[y] + u * K);
        mapOrder(mask, r);
        store(region[y] + u * K, V{});
        // Every plane read before any is written: the planes lie 32 KB apart, and a read
        // just after a write to the same place in another plane waits for the write.
        readPlanes<P>(bytes, y, u, L);
        forEach<P>([&]<int p>() { bytes[p] = (bytes[p] & ~mask) | (ink[p] & mask); });
        writePlanes<P>(bytes, y, u, L);
      }
      used[y] = 0;
    }
  }

  void run(int sx, int sy, uint8_t border, const uint8_t* tile, int rows, int planes) {
    for (int p = 0; p < 4; ++p) flip[p] = (border >> p) & 1 ? 0 : ~uint64_t(0);
    for (int p = 0; p < 4; ++p) splat(layout.flips[p], flip[p]);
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

// Each width's fill, flattened into one function: the kernel's steps for each unit and
// plane are small functions, which called one by one cost a word-wide paint of the
// dialog's ring 4.9 us against 1.0.  The vectors wider than 16 bytes are compiled for
// the instructions that hold them.
[[gnu::flatten]] void paintWords(int sx, int sy, uint8_t border, const uint8_t* tile, int rows,
                                 int planes) {
  mapOf<uint64_t>().run(sx, sy, border, tile, rows, planes);
}
[[gnu::flatten]] void paint16(int sx, int sy, uint8_t border, const uint8_t* tile, int rows,
                              int planes) {
  mapOf<Words2>().run(sx, sy, border, tile, rows, planes);
}
#if V2P_X86_VECTORS
[[gnu::target("avx2"), gnu::flatten]] void paint32(int sx, int sy, uint8_t border,
                                                  const uint8_t* tile, int rows, int planes) {
  mapOf<Words4>().run(sx, sy, border, tile, rows, planes);
}
[[gnu::target("avx512f,avx512bw"), gnu::flatten]] void paint64(int sx, int sy, uint8_t border,
                                                              const uint8_t* tile, int rows,
                                                              int planes) {
  if (!paintRows(sx, sy, border, tile, rows, planes))
    mapOf<Words8>().run(sx, sy, border, tile, rows, planes);
}
#endif

}  // namespace

void paintRegion(int sx, int sy, uint8_t border, const uint8_t* tile, int rows, int planes,
                 Moves moves) {
  assert(sx >= 0 && sx < SCREEN_WIDTH && sy >= 0 && sy < SCREEN_HEIGHT && rows >= 1);
  assert((planes == 3 || planes == 4) && movesAvailable(moves));
  switch (moves) {
    case Moves::Plain: return paintWords(sx, sy, border, tile, rows, planes);
    case Moves::Bytes16: return paint16(sx, sy, border, tile, rows, planes);
#if V2P_X86_VECTORS
    case Moves::Bytes32: return paint32(sx, sy, border, tile, rows, planes);
    case Moves::Bytes64: return paint64(sx, sy, border, tile, rows, planes);
#else
    case Moves::Bytes32:  // not offered by the processors of other architectures
    case Moves::Bytes64: return paint16(sx, sy, border, tile, rows, planes);
#endif
  }
}

}  // namespace machine::lio
