// The steps GPAINT2's two fills share (the work map of lio_paint.cpp at every width,
// and the 64-byte row fill of lio_paint_rows.cpp): a row of the screen as ten 64-bit
// words, the leftmost pixel of a word in its top bit, its region widened a word at a
// time along runs of free pixels, and the pixels beside a region in a unit of words.
#pragma once
#include <bit>
#include <cstdint>
#include <utility>

#include "machine/memory.h"

#if defined(__x86_64__) || defined(__i386__)
#define V2P_X86_VECTORS 1  // the 32- and 64-byte instances, for AVX2 and AVX-512
#else
#define V2P_X86_VECTORS 0
#endif

namespace machine::lio::fill {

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

template <typename V>
constexpr int WORDS = int(sizeof(V) / 8);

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

#if V2P_X86_VECTORS
// The 64-byte row fill: paints the region as paintRegion does and returns true, or,
// when eight words of a row cannot hold it, paints nothing and returns false.  Needs
// AVX-512F and AVX-512BW.
bool paintRows(int sx, int sy, uint8_t border, const uint8_t* tile, int rows, int planes);
#endif

}  // namespace machine::lio::fill
