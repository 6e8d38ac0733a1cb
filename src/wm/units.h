// The units of work of the window manager's kernels (the save-under copy, the raise's
// exchange): a machine word, or a vector of 16 bytes that the compiler lowers to what the
// processor has.  A kernel is written once over its unit, and each unit is an instance of
// it; the word's is the reference the others are tested against.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace units {

template <size_t N>
struct VectorOf {
  typedef uint8_t type [[gnu::vector_size(N)]];
};

using Word = uint64_t;
using Bytes16 = VectorOf<16>::type;
static_assert(sizeof(Bytes16) == 16);

// The next narrower unit, for a run shorter than a unit; a word has none.
template <size_t BYTES>
struct NarrowerOf;
template <>
struct NarrowerOf<16> {
  using type = Word;
};
template <size_t BYTES>
using Narrower = typename NarrowerOf<BYTES>::type;

// A unit from memory at any alignment, and back.
template <typename U>
[[gnu::always_inline]] inline void load(U& u, const uint8_t* p) {
  std::memcpy(&u, p, sizeof u);
}
template <typename U>
[[gnu::always_inline]] inline void store(uint8_t* p, const U& u) {
  std::memcpy(p, &u, sizeof u);
}

}  // namespace units
