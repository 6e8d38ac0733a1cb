// GPAINT2's region fill, 64 pixels a word.  The region grows over a work map of the
// screen: a row's region bits are widened to whole runs of free pixels (those not of the
// border colour), leftward by a carry chain (an addition runs a carry up through a run of
// set bits) and rightward by a doubling smear, and passes down and up the screen hand
// each row's region on to the rows next to it until a pass changes nothing.  The map
// holds, for each row, the free pixels, worked out a word at a time when first asked, and
// the region; a call touches only the rows and words the region spans, and clears them
// again, so the map is kept from one call to the next instead of being made afresh.
#include "machine/lio_paint.h"

#include <algorithm>
#include <cassert>
#include <bit>
#include <cstring>

#include "machine/memory.h"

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
    // Leftward: f + r carries from each region bit up through the free bits above it
    // and clears them, then on into the next word to the left, as one long addition.
    bool carry = false;
    for (int w = right; w >= 0; --w) {
      if (w < left) {
        if (!carry) break;
        left = w;
      }
      if (!(r[w] | uint64_t(carry))) continue;
      const uint64_t f = freeAt<P>(y, w);
      uint64_t sum;
      const bool out = __builtin_add_overflow(f, r[w], &sum);
      const bool outToo = __builtin_add_overflow(sum, uint64_t(carry), &sum);
      r[w] |= f & ~sum;
      carry = out || outToo;  // the word's leftmost pixel is in the region
    }
    // Rightward: each word smeared down, its rightmost pixel handed to the next word.
    uint64_t in = 0;  // bit 63: the pixel left of this word is in the region
    for (int w = left; w < ROW_WORDS; ++w) {
      if (w > right) {
        if (!in) break;
        right = w;
      }
      uint64_t x = r[w];
      if (x | in) {
        const uint64_t f = freeAt<P>(y, w);
        x |= in & f;
        if ((x >> 1) & f & ~x) x = smearRight(x, f);
        r[w] = x;
      }
      in = x << 63;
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

}  // namespace

void paintRegion(int sx, int sy, uint8_t border, const uint8_t* tile, int rows, int planes) {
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
