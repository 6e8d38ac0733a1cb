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
// narrower unit.  PLANES, where not 0, is the plane count, known when it is built.
template <typename U, int PLANES = 0>
[[gnu::always_inline]] inline void rotateRunsIn(const Runs r, int planeCount, int lines,
                                                size_t n) {
  constexpr size_t BYTES = sizeof(U);
  if (n < BYTES) {
    if constexpr (BYTES > 8) return rotateRunsIn<units::Narrower<BYTES>, PLANES>(r, planeCount, lines, n);
  }
  const int planes = PLANES ? PLANES : planeCount;
  for (int k = 0; k < planes; ++k) {
    uint8_t* m = r.mine + size_t(k) * r.mineColumns;
    uint8_t* a = r.above + size_t(k) * r.aboveColumns;
    uint8_t* t = r.third[k];
    for (int l = 0; l < lines; ++l, m += r.mineStep, a += r.aboveStep, t += r.thirdStep) {
      if (BYTES > 8 || n >= BYTES)
        rotateRun<U>(m, a, t, n);
      else
        rotateBytes(m, a, t, n);
    }
  }
}

// Four planes, the usual screen, with the plane loop known when it is built.
template <typename U>
[[gnu::always_inline]] inline void rotateRunsOf(const Runs& r, int planes, int lines, size_t n) {
  if (planes == 4) return rotateRunsIn<U, 4>(r, planes, lines, n);
  rotateRunsIn<U>(r, planes, lines, n);
}

// The kernel's instances, one per width, each built for the instructions it needs.
void rotateRunsPlain(const Runs& r, int planes, int lines, size_t n) {
  rotateRunsOf<units::Unit<Moves::Plain>>(r, planes, lines, n);
}
void rotateRuns16(const Runs& r, int planes, int lines, size_t n) {
  rotateRunsOf<units::Unit<Moves::Bytes16>>(r, planes, lines, n);
}
[[V2P_MOVES_32]] void rotateRuns32(const Runs& r, int planes, int lines, size_t n) {
  rotateRunsOf<units::Unit<Moves::Bytes32>>(r, planes, lines, n);
}
[[V2P_MOVES_64]] void rotateRuns64(const Runs& r, int planes, int lines, size_t n) {
  rotateRunsOf<units::Unit<Moves::Bytes64>>(r, planes, lines, n);
}

}  // namespace

void rotateRuns(const Runs& runs, int planes, int lines, size_t n, Moves moves) {
  switch (moves) {
    case Moves::Bytes16: return rotateRuns16(runs, planes, lines, n);
    case Moves::Bytes32: return rotateRuns32(runs, planes, lines, n);
    case Moves::Bytes64: return rotateRuns64(runs, planes, lines, n);
    case Moves::Plain: break;
  }
  rotateRunsPlain(runs, planes, lines, n);
}
