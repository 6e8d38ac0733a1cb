// GPAINT2's region fill, 64 pixels a word.  The region grows over a work map of the
// screen: a row's region bits are widened to whole runs of free pixels (those not of the
// border colour), leftward by a carry chain (an addition runs a carry up through a run of
// set bits) and rightward by a doubling smear, and passes down and up the screen hand
// each row's region on to the rows next to it until a pass changes nothing.  The map
// holds, for each row, the free pixels, worked out a word at a time when first asked, and
// the region; a call touches only the rows and words the region spans, and clears them
// again, so the map is kept from one call to the next instead of being made afresh.
// Where the processor has 64-byte vectors, a region that a vector of eight words of a
// row holds with a word to spare on each side (six words, 384 pixels, or seven at the
// screen's edge: a dialog's ring, a menu's body) is found and painted a whole row at a
// time instead.
#include "machine/lio/lio_paint.h"

#include <algorithm>
#include <cassert>
#include <bit>
#include <cstring>

#include "machine/memory.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define V2P_PAINT_VECTORS 1
#endif

namespace machine::lio {

namespace {

static_assert(std::endian::native == std::endian::little, "plane bytes are read as words");

constexpr int ROW_WORDS = SCREEN_WIDTH / 64;
constexpr int MAX_TILE_ROWS = 256 / 3;  // a tile of 255 bytes over three planes
static_assert(ROW_WORDS * 8 == PLANE_ROW_BYTES);

// Plane bytes as words in memory order.  A map word holds pixel x in bit 63 - x % 64 of
// word x / 64, so the leftmost pixel is the top bit: the plane word byte-swapped.
inline uint64_t loadBytes(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void storeBytes(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// The bits of x spread toward bit 0 (rightward on the screen) through the set bits of
// `free`, within one word: each step doubles the distance covered, with g the pixels
// from which that many free pixels follow.  x lies within `free`.
inline uint64_t smearRight(uint64_t x, uint64_t free) {
  uint64_t g = free;
  x |= g & (x >> 1);
  g &= g >> 1;
  x |= g & (x >> 2);
  g &= g >> 2;
  x |= g & (x >> 4);
  g &= g >> 4;
  x |= g & (x >> 8);
  g &= g >> 8;
  x |= g & (x >> 16);
  g &= g >> 16;
  x |= g & (x >> 32);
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

// The work map and the state of one call.  P, the number of planes in use, is a
// constant of the code, so the loops over the planes unroll.
struct WorkMap {
  uint64_t free[SCREEN_HEIGHT][ROW_WORDS];
  uint64_t region[SCREEN_HEIGHT][ROW_WORDS];
  uint16_t known[SCREEN_HEIGHT];  // bit w: free[y][w] worked out in this call
  uint16_t used[SCREEN_HEIGHT];   // bit w: region[y][w] holds pixels
  // Which rows hold region pixels not yet handed to the row above (up) or below (down).
  // Pixels a row took from the row above need not go back up, nor those from below down.
  bool upNews[SCREEN_HEIGHT], downNews[SCREEN_HEIGHT];
  int upCount, downCount;  // how many rows hold news each way

  // This call's picture: its planes, and for each plane the bits to flip so that the
  // border colour's pixels read as all ones.
  uint8_t* planes[4];
  uint64_t flip[4];
  int left, right;  // the words the region spans, in every row
  int top, bottom;  // the rows it spans

  // Word w of row y's free pixels, worked out from the planes when first asked.
  template <int P>
  uint64_t freeAt(int y, int w) {
    if (!(known[y] >> w & 1)) {
      known[y] = uint16_t(known[y] | (1u << w));
      const size_t at = size_t(y * PLANE_ROW_BYTES + w * 8);
      uint64_t same = ~uint64_t(0);
      for (int p = 0; p < P; ++p) same &= loadBytes(planes[p] + at) ^ flip[p];
      free[y][w] = __builtin_bswap64(~same);
    }
    return free[y][w];
  }

  // The words of row y's free pixels that `words` names, worked out where not yet known,
  // in one go.
  template <int P>
  void knowFree(int y, unsigned words) {
    unsigned need = words & ~unsigned(known[y]);
    if (!need) return;
    known[y] = uint16_t(known[y] | need);
    const size_t row = size_t(y * PLANE_ROW_BYTES);
    const uint8_t* bytes[P];
    uint64_t flips[P];  // locals: the stores below could otherwise be this map's own words
    for (int p = 0; p < P; ++p) {
      bytes[p] = planes[p] + row;
      flips[p] = flip[p];
    }
    uint64_t* f = free[y];
    for (; need; need &= need - 1) {
      const int w = __builtin_ctz(need);
      uint64_t same = ~uint64_t(0);
      for (int p = 0; p < P; ++p) same &= loadBytes(bytes[p] + w * 8) ^ flips[p];
      f[w] = __builtin_bswap64(~same);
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
  // the words spanned so far makes them wider.  Kept out of line: most rows take their
  // pixels without spreading, and the passes' loops keep more in registers without it.
  template <int P>
  __attribute__((noinline)) void widen(int y) {
    uint64_t* r = region[y];
    bool carry = false;
    for (int w = right; w >= 0; --w) {
      if (w < left) {
        if (!carry) break;
        left = w;
      }
      if (r[w] | uint64_t(carry)) r[w] = widenLeftward(freeAt<P>(y, w), r[w], carry);
    }
    uint64_t in = 0;  // bit 63: the pixel left of this word is in the region
    for (int w = left; w < ROW_WORDS; ++w) {
      if (w > right) {
        if (!in) break;
        right = w;
      }
      if (r[w] | in) r[w] = widenRightward(r[w], freeAt<P>(y, w), in);
      in = r[w] << 63;
    }
    unsigned words = 0;
    for (int w = left; w <= right; ++w)
      if (r[w]) words |= 1u << w;
    used[y] = uint16_t(words);
  }

  // True when a free pixel beside word w's region, in the same row, is not in it.
  template <int P>
  bool canSpread(int y, int w) {
    const uint64_t* r = region[y];
    const uint64_t x = r[w];
    if (((x << 1) | (x >> 1)) & free[y][w] & ~x) return true;
    if ((x >> 63) && w > 0) {
      if (w == left) return true;  // beyond the words spanned: let widen look
      if (!(r[w - 1] & 1) && (freeAt<P>(y, w - 1) & 1)) return true;
    }
    if ((x & 1) && w < ROW_WORDS - 1) {
      if (w == right) return true;
      if (!(r[w + 1] >> 63) && (freeAt<P>(y, w + 1) >> 63)) return true;
    }
    return false;
  }

  // Row y takes the free pixels under the region of row `from`, next to it, and widens
  // them if they can spread along the row.  Returns 0 when it takes none, 1 when it
  // takes some, 2 when they spread too (so the row has pixels `from` lacks).
  template <int P>
  int grow(int y, int from) {
    uint64_t* r = region[y];
    const uint64_t* above = region[from];
    unsigned took = 0;  // bit w: word w took pixels
    knowFree<P>(y, used[from]);
    const uint64_t* f = free[y];
    for (unsigned words = used[from]; words; words &= words - 1) {
      const int w = __builtin_ctz(words);
      const uint64_t n = above[w] & ~r[w] & f[w];
      if (!n) continue;
      r[w] |= n;
      took |= 1u << w;
    }
    if (!took) return 0;
    used[y] = uint16_t(used[y] | took);
    for (unsigned t = took; t; t &= t - 1) {
      if (canSpread<P>(y, __builtin_ctz(t))) {
        widen<P>(y);
        return 2;
      }
    }
    return 1;
  }

  // A pass down the screen, handing each row's news to the row below, so that none is
  // left; below the bottom, the first row that takes nothing ends it.  Pixels that
  // spread along a row are news for the row above as well.
  template <int P>
  void passDown() {
    for (int y = top + 1; y < SCREEN_HEIGHT && downCount > 0; ++y) {
      if (!downNews[y - 1]) continue;
      downNews[y - 1] = false;
      --downCount;
      const int took = grow<P>(y, y - 1);
      if (!took) continue;
      bottom = std::max(bottom, y);
      newsDown(y);
      if (took == 2) newsUp(y);
    }
  }
  template <int P>
  void passUp() {
    for (int y = bottom - 1; y >= 0 && upCount > 0; --y) {
      if (!upNews[y + 1]) continue;
      upNews[y + 1] = false;
      --upCount;
      const int took = grow<P>(y, y + 1);
      if (!took) continue;
      top = std::min(top, y);
      newsUp(y);
      if (took == 2) newsDown(y);
    }
  }

  template <int P>
  void find(int sx, int sy) {
    left = right = sx >> 6;
    top = bottom = sy;
    upCount = downCount = 0;
    region[sy][sx >> 6] = uint64_t(1) << (63 - (sx & 63));
    widen<P>(sy);
    newsUp(sy);
    newsDown(sy);
    // Each pass takes all the news of its direction, and may leave news the other way.
    while (downCount > 0 || upCount > 0) {
      if (downCount > 0) passDown<P>();
      if (upCount > 0) passUp<P>();
    }
  }

  // Every region pixel takes its row's tile row, plane by plane; the region is cleared
  // as it goes, and the free pixels are forgotten.
  template <int P>
  void paint(const uint8_t* tile, int rows) {
    uint8_t* rowBytes[P];
    for (int p = 0; p < P; ++p) rowBytes[p] = planes[p] + size_t(top * PLANE_ROW_BYTES);
    // The tile's rows as words, for as many rows as the region has or the tile holds.
    const int kinds = std::min(rows, bottom - top + 1);
    assert(kinds <= MAX_TILE_ROWS);
    uint64_t patterns[MAX_TILE_ROWS][P];
    for (int k = 0, tileRow = top % rows; k < kinds; ++k) {
      for (int p = 0; p < P; ++p) patterns[k][p] = tile[tileRow * P + p] * 0x0101010101010101u;
      if (++tileRow == rows) tileRow = 0;
    }
    int kind = 0;
    for (int y = top; y <= bottom; ++y) {
      const uint64_t* pattern = patterns[kind];
      if (++kind == kinds) kind = 0;
      uint64_t* r = region[y];
      for (unsigned words = used[y]; words; words &= words - 1) {
        const int w = __builtin_ctz(words);
        const uint64_t mask = __builtin_bswap64(r[w]);
        r[w] = 0;
        for (int p = 0; p < P; ++p) {
          uint8_t* bytes = rowBytes[p] + w * 8;
          storeBytes(bytes, (loadBytes(bytes) & ~mask) | (pattern[p] & mask));
        }
      }
      for (int p = 0; p < P; ++p) rowBytes[p] += PLANE_ROW_BYTES;
      used[y] = 0;
    }
    // The rows above and below were read while the region was looked for.
    for (int y = std::max(top - 1, 0); y <= std::min(bottom + 1, SCREEN_HEIGHT - 1); ++y)
      known[y] = 0;
  }

  template <int P>
  void run(int sx, int sy, const uint8_t* tile, int rows) {
    find<P>(sx, sy);
    paint<P>(tile, rows);
  }
};

#if V2P_PAINT_VECTORS
// The same paint with a row's pixels in one 64-byte vector (AVX-512): eight words of
// the row, from word `first`, which hold the region with a word to spare on each side
// (none is needed at the screen's edges).  Passes go down and up between the region's
// top and bottom rows (and on past them while rows take pixels), each row taking the
// free pixels under the region of the row it comes from and widening them along
// itself when they can spread, until a pass adds nothing.  A row then costs about what
// one word does a word at a time.  A region that is or grows wider than the vector
// can hold is left to the word-at-a-time map, before any pixel is painted.
#define V2P_VECTOR_CODE gnu::target("avx512f,avx512bw")
// GCC 12's intrinsics fill the lanes a full-width operation ignores from a variable
// they leave unset, and then warn that it may be used so.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

constexpr int VECTOR_WORDS = 8;
// A row of the map: the vector's eight words at slots 8 to 15, on a 64-byte line of
// their own, and the row's other words on either side.
constexpr int ROW_SLOTS = 24;
constexpr int VECTOR_SLOT = 8;

struct RowMap {
  // Row y's words; slots no word of the screen falls in stay blank.
  alignas(64) uint64_t free[SCREEN_HEIGHT][ROW_SLOTS];
  alignas(64) uint64_t region[SCREEN_HEIGHT][ROW_SLOTS];
  bool known[SCREEN_HEIGHT];      // the vector's words of free[y] worked out in this call
  bool knownWhole[SCREEN_HEIGHT]; // all of them
  // For each plane, the bits to flip so that the border colour's pixels read as ones.
  uint64_t flip[4];
  int top, bottom;  // the rows the region spans
  int first;        // the vector's first word
  int zoneFirst, zoneLast;  // the words the region may take
  bool tooWide;     // the region has left its zone
  bool upNews[SCREEN_HEIGHT], downNews[SCREEN_HEIGHT];
  int upCount, downCount;  // how many rows hold news each way

  // Bytes reversed within each word: a map word holds the leftmost pixel in its top bit.
  [[V2P_VECTOR_CODE]] static __m512i mapOrder(__m512i v) {
    const __m512i reverse = _mm512_set_epi64(
        0x08090A0B0C0D0E0F, 0x0001020304050607, 0x08090A0B0C0D0E0F, 0x0001020304050607,
        0x08090A0B0C0D0E0F, 0x0001020304050607, 0x08090A0B0C0D0E0F, 0x0001020304050607);
    return _mm512_shuffle_epi8(v, reverse);
  }
  [[V2P_VECTOR_CODE]] static __m512i loadVector(const void* p) { return _mm512_loadu_si512(p); }
  [[V2P_VECTOR_CODE]] static void storeVector(void* p, __m512i v) { _mm512_storeu_si512(p, v); }

  // Row y of a table with word w of the screen at [w].
  uint64_t* wordsOf(uint64_t (*table)[ROW_SLOTS], int y) const { return table[y] + VECTOR_SLOT - first; }
  // The vector's words of row y of a table.
  [[V2P_VECTOR_CODE]] static __m512i loadRow(const uint64_t (*table)[ROW_SLOTS], int y) {
    return _mm512_load_si512(table[y] + VECTOR_SLOT);
  }
  [[V2P_VECTOR_CODE]] static void storeRow(uint64_t (*table)[ROW_SLOTS], int y, __m512i v) {
    _mm512_store_si512(table[y] + VECTOR_SLOT, v);
  }

  // flip as vectors.
  template <int P>
  [[V2P_VECTOR_CODE, gnu::always_inline]] inline void flipVectors(__m512i* flips) const {
    for (int p = 0; p < P; ++p) flips[p] = _mm512_set1_epi64(int64_t(flip[p]));
  }
  // The free pixels of eight words whose plane bytes start at `bytes`, in map order.
  template <int P>
  [[V2P_VECTOR_CODE, gnu::always_inline]] static inline __m512i freeVector(const uint8_t* bytes,
                                                                         const __m512i* flips) {
    __m512i same = _mm512_set1_epi64(-1);
    for (int p = 0; p < P; ++p)
      same = _mm512_and_si512(same, _mm512_xor_si512(loadVector(bytes + planeStart(p)), flips[p]));
    return mapOrder(_mm512_xor_si512(same, _mm512_set1_epi64(-1)));
  }

  // The vector's words of row y's free pixels, worked out from the planes when first
  // asked and kept; flips holds flip as vectors, firstWord is `first`.  A FRESH row, one
  // not looked at before in this call, keeps none: the first pass each way from the
  // seed comes to each row once, and a later pass works them out again from the
  // planes, which nothing changes until the paint.
  template <int P, bool FRESH = false>
  [[V2P_VECTOR_CODE, gnu::always_inline]] inline __m512i knowRow(int y, const __m512i* flips,
                                                                int firstWord) {
    if (!FRESH && known[y]) return loadRow(free, y);
    const __m512i f = freeVector<P>(memory + size_t(y * PLANE_ROW_BYTES + 8 * firstWord), flips);
    if (!FRESH) {
      known[y] = true;
      storeRow(free, y, f);
    }
    return f;
  }

  // All ten words of row y's free pixels, for widening it: those of words 0 to 7, then
  // of words 2 to 9 over them.
  template <int P>
  [[V2P_VECTOR_CODE]] void knowWholeRow(int y) {
    if (knownWhole[y]) return;
    known[y] = knownWhole[y] = true;
    __m512i flips[P];
    flipVectors<P>(flips);
    for (int from : {0, ROW_WORDS - VECTOR_WORDS})
      storeVector(wordsOf(free, y) + from,
                  freeVector<P>(memory + size_t(y * PLANE_ROW_BYTES + 8 * from), flips));
  }

  // Row y's region widened to the whole runs of free pixels it touches: leftward by a
  // carry up through each run, rightward by the smear, across the words of the row.
  // Marks the map too wide when the region leaves its zone.
  template <int P>
  void widenRow(int y) {
    knowWholeRow<P>(y);
    uint64_t* r = wordsOf(region, y);
    const uint64_t* f = wordsOf(free, y);
    bool carry = false;
    for (int w = ROW_WORDS - 1; w >= 0; --w)
      if (r[w] | uint64_t(carry)) r[w] = widenLeftward(f[w], r[w], carry);
    uint64_t in = 0;  // bit 63: the pixel left of this word is in the region
    for (int w = 0; w < ROW_WORDS; ++w) {
      r[w] = widenRightward(r[w], f[w], in);
      in = r[w] << 63;
      if (r[w] && (w < zoneFirst || w > zoneLast)) tooWide = true;
    }
  }

  // The pixels beside a region, in the same row: within each word, and across the
  // words' edges (a word's leftmost pixel is beside the rightmost of the word before).
  // The vector's end words hold no region pixels, or lie at the screen's edge, so what
  // lies beyond them is left out.
  [[V2P_VECTOR_CODE, gnu::always_inline]] static inline __m512i beside(__m512i x) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i fromLeft = _mm512_slli_epi64(_mm512_alignr_epi64(x, zero, 7), 63);
    const __m512i fromRight = _mm512_srli_epi64(_mm512_alignr_epi64(zero, x, 1), 63);
    return _mm512_or_si512(
        _mm512_ternarylogic_epi64(_mm512_slli_epi64(x, 1), _mm512_srli_epi64(x, 1), fromLeft, 0xFE),
        fromRight);
  }

  // Row y takes the free pixels under the region `a` of the row next to it (FRESH: a row
  // not looked at before, with no region yet), and widens them if they can spread along
  // the row: a free pixel not in the region beside one that is.  Returns 0 when it takes
  // none, 1 when it takes some, 2 when they spread too (so the row has pixels the other
  // lacks); x is the row's region after.  near holds the pixels beside a, where known,
  // and comes out as those beside x: a row that takes just the region of the row before
  // (a box's sides, its bands) needs it worked out only once.  Inlined into the passes,
  // so all of it stays in registers from one row to the next.
  template <int P, bool FRESH = false>
  [[V2P_VECTOR_CODE, gnu::always_inline]] inline int take(int y, __m512i a, __m512i& x,
                                                         __m512i& near, bool& nearKnown,
                                                         const __m512i* flips, int firstWord) {
    const __m512i f = knowRow<P, FRESH>(y, flips, firstWord);
    x = FRESH ? _mm512_setzero_si512() : loadRow(region, y);
    const __m512i n = _mm512_ternarylogic_epi64(a, f, x, 0x40);  // a & f & ~x
    if (!_mm512_test_epi64_mask(n, n)) {
      nearKnown = false;
      return 0;
    }
    x = _mm512_or_si512(x, n);
    storeRow(region, y, x);
    if (!nearKnown || _mm512_cmpneq_epi64_mask(x, a)) near = beside(x);
    nearKnown = true;
    const __m512i spread = _mm512_ternarylogic_epi64(near, f, x, 0x40);  // near & f & ~x
    if (!_mm512_test_epi64_mask(spread, spread)) return 1;
    nearKnown = false;
    widenRow<P>(y);
    x = loadRow(region, y);
    return 2;
  }

  // Which rows hold region pixels not yet handed to the row above (up) or below (down):
  // pixels a row took from the row above are all under that row's, so they need not go
  // back up unless they spread; and so for those from below.  STEP is 1 for down.
  template <int STEP>
  bool* news() {
    return STEP > 0 ? downNews : upNews;
  }
  template <int STEP>
  int& newsCount() {
    return STEP > 0 ? downCount : upCount;
  }
  // The row beyond which there is none to hand news to.
  static constexpr int lastRow(int step) { return step > 0 ? SCREEN_HEIGHT - 1 : 0; }

  // A pass down the screen (STEP 1) or up it (STEP -1), handing each row's news on to
  // the next until none is left; a region grown too wide ends it too.  What it changes
  // of the map's own fields is kept in locals meanwhile: the stores through the map
  // could otherwise be to them, and would have them read again at every row.
  template <int P, int STEP>
  [[V2P_VECTOR_CODE]] void pass() {
    __m512i flips[P];
    flipVectors<P>(flips);
    bool* const ahead = news<STEP>();
    bool* const behind = news<-STEP>();
    int aheadCount = newsCount<STEP>(), behindCount = newsCount<-STEP>();
    int edge = STEP > 0 ? bottom : top;  // the furthest row this way
    const int words = first;
    __m512i a, near;
    bool inRegister = false;  // a holds the region of the row the news comes from
    bool nearKnown = false;   // near holds the pixels beside a
    for (int y = (STEP > 0 ? top : bottom) + STEP; y >= 0 && y < SCREEN_HEIGHT && aheadCount > 0;
         y += STEP) {
      const int from = y - STEP;
      if (!ahead[from]) {
        inRegister = false;
        continue;
      }
      ahead[from] = false;
      --aheadCount;
      if (!inRegister) {
        a = loadRow(region, from);
        nearKnown = false;
      }
      const int took = take<P>(y, a, a, near, nearKnown, flips, words);
      inRegister = true;
      if (!took) continue;
      edge = STEP > 0 ? std::max(edge, y) : std::min(edge, y);
      if (y != lastRow(STEP) && !ahead[y]) {
        ahead[y] = true;
        ++aheadCount;
      }
      if (took == 2) {
        if (y != lastRow(-STEP) && !behind[y]) {
          behind[y] = true;
          ++behindCount;
        }
        if (tooWide) break;
      }
    }
    newsCount<STEP>() = aheadCount;
    newsCount<-STEP>() = behindCount;
    (STEP > 0 ? bottom : top) = edge;
  }

  // The first pass each way from the seed: every row it comes to is new to the map, and
  // takes from the row before, until one takes nothing; rows whose pixels spread are
  // news for the other way.
  template <int P, int STEP>
  [[V2P_VECTOR_CODE]] void sweepFrom(int sy) {
    __m512i flips[P];
    flipVectors<P>(flips);
    bool* const behind = news<-STEP>();
    int behindCount = newsCount<-STEP>();
    int edge = sy;
    const int words = first;
    __m512i a = loadRow(region, sy), near;
    bool nearKnown = false;
    for (int y = sy + STEP; y >= 0 && y < SCREEN_HEIGHT; y += STEP) {
      const int took = take<P, true>(y, a, a, near, nearKnown, flips, words);
      if (!took) break;
      edge = y;
      if (took == 2) {
        if (y != lastRow(-STEP) && !behind[y]) {
          behind[y] = true;
          ++behindCount;
        }
        if (tooWide) break;
      }
    }
    newsCount<-STEP>() = behindCount;
    (STEP > 0 ? bottom : top) = edge;
  }

  // The seed row's run of free pixels chooses the vector's words: false when no eight
  // hold it with a word to spare on each side.
  bool chooseWords(int y) {
    uint64_t* const r = wordsOf(region, y);  // still with the vector from word 0
    int lo = ROW_WORDS, hi = -1;
    for (int w = 0; w < ROW_WORDS; ++w)
      if (r[w]) lo = std::min(lo, w), hi = w;
    for (int from = 0; from + VECTOR_WORDS <= ROW_WORDS; ++from) {
      zoneFirst = from == 0 ? 0 : from + 1;
      zoneLast = from + VECTOR_WORDS == ROW_WORDS ? ROW_WORDS - 1 : from + VECTOR_WORDS - 2;
      if (zoneFirst <= lo && hi <= zoneLast) {
        // The row's words move down to where the vector from word `from` puts them, and
        // the slots they leave at the top are blank again.
        for (auto* table : {region, free}) {
          uint64_t* const row = table[y] + VECTOR_SLOT;
          for (int w = 0; w < ROW_WORDS; ++w) row[w - from] = row[w];
          for (int w = ROW_WORDS - from; w < ROW_WORDS; ++w) row[w] = 0;
        }
        first = from;
        return true;
      }
    }
    return false;
  }

  // After a pass down every row holds what the rows above hand it; a pass up that adds
  // nothing leaves that so, and holds what the rows below hand each row: the region is
  // whole.  A pass down that adds nothing after a pass up ends it the same way.  False
  // when the region is too wide for the vector; the map is then blank again.
  template <int P>
  bool find(int sx, int sy) {
    top = bottom = sy;
    tooWide = false;
    zoneFirst = 0, zoneLast = ROW_WORDS - 1;
    first = 0;
    wordsOf(region, sy)[sx >> 6] = uint64_t(1) << (63 - (sx & 63));
    widenRow<P>(sy);
    if (chooseWords(sy)) {
      upCount = downCount = 0;
      sweepFrom<P, 1>(sy);
      if (!tooWide) sweepFrom<P, -1>(sy);
      // Each pass takes all the news of its direction, and may leave news the other way.
      while ((downCount > 0 || upCount > 0) && !tooWide) {
        if (downCount > 0) pass<P, 1>();
        if (upCount > 0 && !tooWide) pass<P, -1>();
      }
    } else {
      tooWide = true;
    }
    if (!tooWide) return true;
    // Rows below the bottom or above the top may have been looked at and widened.
    for (int y = std::max(top - 1, 0); y <= std::min(bottom + 1, SCREEN_HEIGHT - 1); ++y) {
      std::memset(region[y], 0, sizeof region[y]);
      known[y] = knownWhole[y] = upNews[y] = downNews[y] = false;
    }
    return false;
  }

  // Every region pixel takes its row's tile row; the region is cleared as it goes, and
  // the free pixels are forgotten.  A row's planes are all read before any is written:
  // the planes lie 32 KB apart, so a read of one just after a write of another at the
  // same place would wait for that write.
  template <int P>
  [[V2P_VECTOR_CODE]] void paint(const uint8_t* tile, int rows) {
    // Locals: the stores below could otherwise be to the map's own fields.
    const int words = first, last = bottom;
    int tileRow = top % rows;
    for (int y = top; y <= last; ++y) {
      const __m512i mask = mapOrder(loadRow(region, y));
      storeRow(region, y, _mm512_setzero_si512());
      uint8_t* const bytes = memory + size_t(y * PLANE_ROW_BYTES + 8 * words);
      const uint8_t* const ink = tile + tileRow * P;
      __m512i old[P];
      for (int p = 0; p < P; ++p) old[p] = loadVector(bytes + planeStart(p));
      // Kept in this order: the compiler would otherwise move each read down to its write.
      asm volatile("" ::: "memory");
      // Where the mask is set the ink, elsewhere the byte as it was.
      for (int p = 0; p < P; ++p)
        storeVector(bytes + planeStart(p),
                    _mm512_ternarylogic_epi64(old[p], _mm512_set1_epi8(char(ink[p])), mask, 0xD8));
      if (++tileRow == rows) tileRow = 0;
    }
    for (int y = std::max(top - 1, 0); y <= std::min(bottom + 1, SCREEN_HEIGHT - 1); ++y)
      known[y] = knownWhole[y] = false;
  }
};

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Asked before the run-time's own constructor may have looked at the processor, hence
// the explicit init.
bool hostHasVectors() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}
bool useVectors = hostHasVectors();
#else
bool useVectors = false;
#endif

}  // namespace

bool paintWithVectors(bool on) {
#if V2P_PAINT_VECTORS
  useVectors = on && hostHasVectors();
#else
  (void)on;
#endif
  return useVectors;
}

void paintRegion(int sx, int sy, uint8_t border, const uint8_t* tile, int rows, int planes) {
#if V2P_PAINT_VECTORS
  if (useVectors) {
    static RowMap rowMap;  // blank between calls
    for (int p = 0; p < planes; ++p) rowMap.flip[p] = (border >> p) & 1 ? 0 : ~uint64_t(0);
    if (planes == 4 ? rowMap.find<4>(sx, sy) : rowMap.find<3>(sx, sy)) {
      if (planes == 4)
        rowMap.paint<4>(tile, rows);
      else
        rowMap.paint<3>(tile, rows);
      return;
    }
  }
#endif
  static WorkMap map;  // 64 KB, blank between calls
  for (int p = 0; p < planes; ++p) {
    map.planes[p] = plane(p);
    map.flip[p] = (border >> p) & 1 ? 0 : ~uint64_t(0);
  }
  if (planes == 4)
    map.run<4>(sx, sy, tile, rows);
  else
    map.run<3>(sx, sy, tile, rows);
}

}  // namespace machine::lio
