// The raise's exchange kernel, written once over its unit of work (units.h).
//
// A run moves a unit at a time, each unit of the three buffers read before any of them
// is written.  The last unit may overlap the one before: it is read before anything is
// written, so what it writes there is what the unit before wrote.  Runs shorter than a
// unit go in the next narrower one, and those shorter than a word a byte at a time.
#include "wm/exchange.h"

#include "wm/units.h"

namespace {

// n bytes, at least a unit.
template <typename U>
[[gnu::always_inline]] inline void rotateRun(uint8_t* mine, uint8_t* above, uint8_t* third,
                                             size_t n) {
  const size_t last = n - sizeof(U);
  U lastMine, lastAbove, lastThird, m, a, t;
  units::load(lastMine, mine + last);
  units::load(lastAbove, above + last);
  units::load(lastThird, third + last);
  for (size_t i = 0; i < last; i += sizeof(U)) {
    units::load(m, mine + i);
    units::load(a, above + i);
    units::load(t, third + i);
    units::store(above + i, m);
    units::store(mine + i, t);
    units::store(third + i, a);
  }
  units::store(above + last, lastMine);
  units::store(mine + last, lastThird);
  units::store(third + last, lastAbove);
}

// Fewer bytes than a word.
inline void rotateBytes(uint8_t* mine, uint8_t* above, uint8_t* third, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t ownPixels = above[i];
    above[i] = mine[i];
    mine[i] = third[i];
    third[i] = ownPixels;
  }
}

// Every run of the lines in units U, or, where the runs are shorter, in the next
// narrower unit.  A plane's runs go one after another: the four planes of the screen lie
// 32 KB apart, and a run's reads right after the stores of the same line in the plane
// before are taken by the processor as perhaps reading what those wrote, and wait for
// them (raise_vs_copies 2.4 this way, 3.2 a line at a time).
template <typename U>
[[gnu::always_inline]] inline void rotateRunsIn(const Runs r, int planes, int lines, size_t n) {
  constexpr size_t BYTES = sizeof(U);
  if constexpr (BYTES > 8) {
    if (n < BYTES) return rotateRunsIn<units::Narrower<BYTES>>(r, planes, lines, n);
  }
  for (int k = 0; k < planes; ++k) {
    uint8_t* m = r.mine + size_t(k) * r.mineColumns;
    uint8_t* a = r.above + size_t(k) * r.aboveColumns;
    uint8_t* t = r.third[k];
    for (int l = 0; l < lines; ++l, m += r.mineStep, a += r.aboveStep, t += r.thirdStep) {
      if (n >= BYTES)
        rotateRun<U>(m, a, t, n);
      else
        rotateBytes(m, a, t, n);
    }
  }
}

}  // namespace

// The kernel's instances: a word at a time, the reference, and 16-byte vectors for every
// wider width too, as 32- and 64-byte units raise no faster (raise_vs_copies 2.3 with
// 16-byte units, 2.4 with 32, 2.4 with 64).
void rotateRuns(const Runs& runs, int planes, int lines, size_t n, Moves moves) {
  if (moves == Moves::Plain) return rotateRunsIn<units::Word>(runs, planes, lines, n);
  rotateRunsIn<units::Bytes16>(runs, planes, lines, n);
}
