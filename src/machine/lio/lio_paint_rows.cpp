// GPAINT2's fill of a region that eight words of a row hold, with 64-byte moves: a row
// of the region in one AVX-512 register, passed from row to row.  Kept beside the work
// map of lio_paint.cpp, which paints the same at every width, for the dialog frame's
// figure: this fill paints the exit dialog's ring in 250 ns where the work map at 64
// bytes takes 480, and the frame (dialog_frame_vs_copy) in 710 ns against 930.
#include "machine/lio/lio_paint_steps.h"

#if V2P_X86_VECTORS
#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace machine::lio::fill {

namespace {

// The same paint with a row's pixels in one 64-byte vector (AVX-512): eight words of
// the row, from word `first`, which hold the region with a word to spare on each side
// (none is needed at the screen's edges).  Passes go down and up between the region's
// top and bottom rows (and on past them while rows take pixels), each row taking the
// free pixels under the region of the row it comes from and widening them along
// itself when they can spread, until a pass adds nothing.  A row then costs about what
// one word does a word at a time.  A region that is or grows wider than the vector
// can hold is left to the work map at the same width, before any pixel is painted.
#define V2P_VECTOR_CODE gnu::target("avx512f,avx512bw")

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
    Words8 near;
    fill::beside(near, (Words8)x);
    return (__m512i)near;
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
    __m512i a = _mm512_setzero_si512(), near = _mm512_setzero_si512();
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
    __m512i a = loadRow(region, sy), near = _mm512_setzero_si512();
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

}  // namespace

[[gnu::target("avx512f,avx512bw"), gnu::flatten]] bool paintRows(int sx, int sy, uint8_t border,
                                                                const uint8_t* tile, int rows,
                                                                int planes) {
  static RowMap rowMap;  // blank between calls
  for (int p = 0; p < planes; ++p) rowMap.flip[p] = (border >> p) & 1 ? 0 : ~uint64_t(0);
  if (!(planes == 4 ? rowMap.find<4>(sx, sy) : rowMap.find<3>(sx, sy))) return false;
  if (planes == 4)
    rowMap.paint<4>(tile, rows);
  else
    rowMap.paint<3>(tile, rows);
  return true;
}

}  // namespace machine::lio::fill

#endif
