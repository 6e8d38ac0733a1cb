// The units of work of the window manager's kernels (the save-under copy, the raise's
// exchange): a machine word, or a vector of 16, 32 or 64 bytes that the compiler lowers
// to what the processor has.  A kernel is written once over its unit; each width is an
// instance of it, built for the instructions that width needs, and chosen by the width
// in force (pc98/moves.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pc98/moves.h"

namespace units {

template <size_t N>
struct VectorOf {
  typedef uint8_t type [[gnu::vector_size(N)]];
};

template <Moves M>
struct UnitOf {
  using type = typename VectorOf<size_t(M)>::type;
};
template <>
struct UnitOf<Moves::Plain> {
  using type = uint64_t;
};
template <Moves M>
using Unit = typename UnitOf<M>::type;

// The next narrower unit, for what is left of a run shorter than a unit; a word has none.
template <size_t BYTES>
struct NarrowerOf {
  using type = typename VectorOf<BYTES / 2>::type;
};
template <>
struct NarrowerOf<16> {
  using type = uint64_t;
};
template <size_t BYTES>
using Narrower = typename NarrowerOf<BYTES>::type;

// Through references: a vector passed by value would change the calling convention
// between the instances built for different instructions.
template <typename U>
[[gnu::always_inline]] inline void load(U& u, const uint8_t* p) {
  std::memcpy(&u, p, sizeof u);
}
template <typename U>
[[gnu::always_inline]] inline void store(uint8_t* p, const U& u) {
  std::memcpy(p, &u, sizeof u);
}

}  // namespace units

// What the function that instantiates a kernel at 32 or 64 bytes is built for (and where
// the processor has no such instructions, nothing: the compiler lowers the vectors to
// what it has).
#if defined(__x86_64__) || defined(__i386__)
#define V2P_MOVES_32 gnu::target("avx2"), gnu::flatten
#define V2P_MOVES_64 gnu::target("avx512f,avx512bw"), gnu::flatten
#else
#define V2P_MOVES_32 gnu::flatten
#define V2P_MOVES_64 gnu::flatten
#endif
