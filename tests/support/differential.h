// Differential tests over seeded random cases: each case runs a kernel at one width and
// at the plain one and says what differs.  Every case runs; a failure reports how many
// cases failed and the smallest of them (by the size the case gives), with its seed, so
// that it can be run again alone.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace testing_support {

// One case: fills `size` (bytes, lines... whatever orders the cases) and returns what
// differs, or nothing.
using DifferentialCase = std::function<std::string(uint32_t seed, uint64_t& size)>;

inline void expectSameInEveryCase(uint32_t cases, const DifferentialCase& run) {
  uint32_t failures = 0, smallestSeed = 0;
  uint64_t smallestSize = UINT64_MAX;
  std::string smallest;
  for (uint32_t seed = 0; seed < cases; ++seed) {
    uint64_t size = 0;
    const std::string what = run(seed, size);
    if (what.empty()) continue;
    ++failures;
    if (size < smallestSize) smallestSize = size, smallestSeed = seed, smallest = what;
  }
  if (failures)
    ADD_FAILURE() << failures << " of " << cases << " cases differ; the smallest is seed "
                  << smallestSeed << " (size " << smallestSize << "): " << smallest;
}

}  // namespace testing_support
