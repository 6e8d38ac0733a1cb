// Shared by the window manager's tests: the planes as bytes, a random background, a fresh
// machine with no window open, the shadow corners a window never paints, windows painted
// with bytes of their own, the save-under read back, the stack's order, and an operation
// run with each of its allocations failing in turn.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "machine/dos/heap.h"
#include "machine/machine.h"
#include "pc98/planes.h"
#include "support/save_under.h"
#include "support/support.h"
#include "text/textout.h"
#include "wm/window.h"

namespace wm_test {

using Planes = std::vector<uint8_t>;

inline Planes readPlanes() { return testing_support::planeBytes(); }

inline void fillPlanes(uint32_t seed) {
  std::mt19937 rng(seed);
  testing_support::fillPlanes(rng);
}

// A fresh machine, no window open, EMS detected as at start-up, a random background.
inline void startMachine(uint16_t emsPages, uint32_t heapBytes, uint32_t seed) {
  testing_support::powerOn({.emsPages = emsPages, .heapBytes = heapBytes});
  emsAvailable = detectEms();
  fillPlanes(seed);
}

// Where a window stands on the screen: as its record has it, or as a test's own model
// of the screen keeps it.
struct Area {
  int16_t x, y, columns, pixelHeight, shadow;
};
inline Area areaOf(const Window* w) { return {w->x, w->y, w->columns, w->pixelHeight, w->shadow}; }

// The last byte column of the first `shadow` lines and the first byte column of the last.
inline bool inShadowCorner(const Area& a, int16_t line, int16_t column) {
  return a.shadow && ((line < a.shadow && column == a.columns - 1) ||
                      (line >= a.pixelHeight - a.shadow && column == 0));
}
inline bool inShadowCorner(const Window* w, int16_t line, int16_t column) {
  return inShadowCorner(areaOf(w), line, column);
}

// The byte window `tag` paints in plane k at one of its lines and byte columns: another
// for every window, plane, line and column nearby.
inline uint8_t windowByte(uint8_t tag, int k, int16_t line, int16_t column) {
  return uint8_t(tag * 29 + k * 71 + line * 3 + column * 17);
}

// A window's drawing leaves its shadow corners alone (they show what lies below it); a
// test that fills the whole rectangle paints them too.
enum class Corners { leftAlone, painted };

// Paints a window's rectangle with its own bytes, into the planes or into a picture of
// them.
inline void paintWindow(const Area& a, uint8_t tag, Planes* into = nullptr,
                        Corners corners = Corners::leftAlone) {
  for (int16_t l = 0; l < a.pixelHeight; ++l)
    for (int16_t b = 0; b < a.columns; ++b) {
      if (corners == Corners::leftAlone && inShadowCorner(a, l, b)) continue;
      uint16_t offset = uint16_t((a.y + l) * 80 + a.x / 8 + b);
      for (int k = 0; k < 4; ++k) {
        if (into)
          (*into)[k * PLANE_BYTES + offset] = windowByte(tag, k, l, b);
        else
          planeMemory(k)[offset] = windowByte(tag, k, l, b);
      }
    }
}
inline void paintWindow(const Window* w, uint8_t tag, Planes* into = nullptr,
                        Corners corners = Corners::leftAlone) {
  paintWindow(areaOf(w), tag, into, corners);
}

// Two windows, the second over the first one's lower right, each painted with its own
// bytes (tags 1 and 2).
struct Pair {
  Window* a;
  Window* b;
};
inline Pair openPaintedPair() {
  Window* a = createWindow(40, 40, 20, 5, 8, 18, 20, 0);
  paintWindow(a, 1);
  Window* b = createWindow(120, 80, 20, 5, 8, 18, 20, 0);
  paintWindow(b, 2);
  return {a, b};
}

// The save-under byte of window w for plane k at screen line l, byte column b.
inline uint8_t savedByte(Window* w, int k, int16_t l, int16_t b) {
  return testing_support::savedByte(w, l - w->y, k, b - w->x / 8);
}

// The stack, top first.
inline std::vector<Window*> stackOrder() {
  std::vector<Window*> order;
  for (Window* w = windowStackTop; w; w = w->next) order.push_back(w);
  return order;
}

// Runs op with the n-th allocation failing, for every n it makes; check() judges the
// result of each run.  setUp() builds the state anew before each.
inline void forEachFailingAllocation(const std::function<void()>& setUp,
                                     const std::function<bool()>& op,
                                     const std::function<void(uint32_t, bool)>& check) {
  setUp();
  uint32_t before = machine::heap::allocationCount();
  ASSERT_TRUE(op());
  uint32_t allocations = machine::heap::allocationCount() - before;
  ASSERT_GT(allocations, 0u);
  for (uint32_t n = 1; n <= allocations; ++n) {
    setUp();
    machine::heap::failAllocation(n);
    bool done = op();
    machine::heap::failAllocation(0);
    check(n, done);
  }
}

}  // namespace wm_test
