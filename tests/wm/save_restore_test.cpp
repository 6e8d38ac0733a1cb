// saveUnder and restoreUnder against a byte-at-a-time model of the save-under layout: for
// windows of odd widths and alignments, the whole screen width, shadows whose corner lines
// cross from one chunk into the next, three and four planes, in EMS pages and in
// conventional memory.  Every plane byte and every saved byte is compared, so a copy that
// moves one byte too many, too few or to the wrong place fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "machine/dos/heap.h"
#include "machine/memory.h"
#include "pc98/planes.h"
#include "wm/save_under.h"
#include "wm/window.h"
#include "wm/wm_support.h"

namespace {

using wm_test::Planes;
using wm_test::readPlanes;

struct Case {
  int16_t x, y, columns, rows, cellHeight, titleHeight, shadow;
  int16_t planes;
  bool ems;
};

std::string describe(const Case& c) {
  return std::to_string(c.columns) + " columns at " + std::to_string(c.x) + "," +
         std::to_string(c.y) + ", " + std::to_string(c.rows) + "x" +
         std::to_string(c.cellHeight) + " + " + std::to_string(c.titleHeight) +
         (c.shadow ? ", shadow" : "") + ", " + std::to_string(c.planes) + " planes" +
         (c.ems ? ", EMS" : ", conventional");
}

// The saved byte of line l, plane k, column b, where the layout puts it.
uint8_t& savedByte(Window* w, int l, int k, int b) { return testing_support::savedByte(w, l, k, b); }

size_t planeIndex(const Window* w, int l, int k, int b) {
  return size_t(k) * PLANE_BYTES + uint16_t(w->vramOffset + ROW_BYTES * l + b);
}

// The model's restore: every byte of the rectangle but the two shadow corners.
bool restored(const Window* w, int l, int b) {
  const int s = w->shadow, s8 = s / 8;
  if (l < s && b >= w->columns - s8) return false;
  if (l >= w->pixelHeight - s && b < s8) return false;
  return true;
}

TEST(SaveRestore, EveryPlaneAndSavedByteIsTheModels) {
  const Case cases[] = {
      // The whole screen: 80 columns of 400 lines, 51 lines to a chunk, and the same one
      // line shorter, so the last chunk is not full.
      {0, 0, 80, 24, 16, 8, 0, 4, true},
      {0, 0, 80, 24, 16, 8, 0, 4, false},
      {0, 8, 80, 24, 16, 0, 0, 4, true},
      {0, 0, 80, 24, 16, 8, 0, 3, false},
      {0, 0, 80, 24, 16, 8, 0, 3, true},
      // Full width with a shadow: the corner lines are one byte short of the run.  With
      // four planes 312 lines put the last 8 across the chunk that starts at line 306,
      // with three 344 lines across the one at 340.
      {0, 0, 80, 16, 18, 8, 1, 4, true},
      {0, 0, 80, 16, 18, 8, 1, 4, false},
      {0, 0, 80, 16, 18, 40, 1, 3, true},
      {0, 0, 80, 16, 18, 40, 1, 3, false},
      {0, 0, 80, 22, 16, 11, 1, 4, true},
      // Whole-width windows of one chunk with their first line at each alignment of a
      // 64-byte block, and line counts of every remainder by four: the whole-line copy
      // goes in fours and finishes the rest one by one.
      {0, 1, 80, 1, 16, 0, 0, 4, true},
      {0, 2, 80, 1, 16, 1, 0, 4, false},
      {0, 3, 80, 1, 16, 2, 0, 4, true},
      {0, 5, 80, 1, 16, 3, 0, 4, false},
      // Narrow and odd widths at every alignment of their first byte.
      {8, 3, 1, 1, 16, 0, 0, 4, false},
      {8, 3, 1, 2, 16, 0, 1, 4, true},
      {24, 17, 3, 2, 18, 20, 0, 4, true},
      {40, 100, 7, 4, 16, 0, 1, 4, false},
      {56, 33, 15, 3, 18, 20, 0, 4, true},
      {72, 40, 16, 5, 18, 20, 1, 4, false},
      {88, 41, 17, 2, 16, 2, 0, 4, true},
      {104, 7, 31, 6, 18, 20, 1, 3, true},
      {120, 9, 33, 5, 18, 0, 0, 4, false},
      {136, 60, 47, 7, 16, 20, 1, 4, true},
      {0, 61, 63, 8, 16, 4, 0, 4, false},
      {128, 62, 64, 9, 18, 20, 1, 4, true},
      {8, 5, 65, 12, 18, 20, 0, 4, false},
      {8, 5, 65, 12, 18, 20, 1, 3, true},
      {8, 0, 79, 20, 18, 20, 0, 4, true},
      {0, 1, 78, 20, 18, 20, 1, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c));
    wm_test::startMachine(c.ems ? 32 : 0, 400000, uint32_t(c.x * 31 + c.columns * 7 + c.rows));
    planeCount = c.planes;
    const uint32_t heapBefore = machine::heap::bytesInUse();
    Window* w = allocateWindow(c.x, c.y, c.columns, c.rows, 8, c.cellHeight, c.titleHeight,
                               int16_t(c.shadow ? 8 : 0), c.ems ? 1 : 0);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->inEms, c.ems ? 1 : 0);
    ASSERT_LE(w->y + w->pixelHeight, 400);

    // Saving copies the rectangle, every line and plane, and changes no plane byte.
    const Planes before = readPlanes();
    saveUnder(w);
    ASSERT_EQ(readPlanes(), before);
    for (int l = 0; l < w->pixelHeight; ++l)
      for (int k = 0; k < c.planes; ++k)
        for (int b = 0; b < w->columns; ++b)
          ASSERT_EQ(savedByte(w, l, k, b), before[planeIndex(w, l, k, b)])
              << "saved line " << l << " plane " << k << " byte " << b;

    // A new screen and new saved bytes; restoring writes the saved bytes back into the
    // rectangle less its shadow corners, and nothing else: not the fourth plane of a
    // three-plane window, not a byte beside the rectangle, and no saved byte changes.
    wm_test::fillPlanes(uint32_t(c.y * 13 + c.columns + 99));
    std::mt19937 rng(uint32_t(c.columns * 5 + c.x + 3));
    for (int l = 0; l < w->pixelHeight; ++l)
      for (int k = 0; k < c.planes; ++k)
        for (int b = 0; b < w->columns; ++b) savedByte(w, l, k, b) = uint8_t(rng());
    std::vector<uint8_t> saved;
    for (int l = 0; l < w->pixelHeight; ++l)
      for (int k = 0; k < c.planes; ++k)
        for (int b = 0; b < w->columns; ++b) saved.push_back(savedByte(w, l, k, b));
    Planes want = readPlanes();
    for (int l = 0; l < w->pixelHeight; ++l)
      for (int k = 0; k < c.planes; ++k)
        for (int b = 0; b < w->columns; ++b)
          if (restored(w, l, b)) want[planeIndex(w, l, k, b)] = savedByte(w, l, k, b);
    restoreUnder(w);
    const Planes got = readPlanes();
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i], want[i]) << "plane " << i / PLANE_BYTES << " offset " << i % PLANE_BYTES;
    size_t i = 0;
    for (int l = 0; l < w->pixelHeight; ++l)
      for (int k = 0; k < c.planes; ++k)
        for (int b = 0; b < w->columns; ++b, ++i)
          ASSERT_EQ(savedByte(w, l, k, b), saved[i]) << "saved line " << l;

    freeWindow(w);
    EXPECT_EQ(machine::heap::bytesInUse(), heapBefore);
  }
}

// A window reaching above the screen's top: its lines' plane offsets are 16-bit, so the
// lines above the top are the ones at the end of each plane's 64 KB segment, as on the
// machine, and the offsets wrap past FFFFh to the screen's first line.
TEST(SaveRestore, AWindowAboveTheTopSavesAndRestoresTheWrappedOffsets) {
  for (const int16_t y : {-1, -17, -160}) {
    for (const bool ems : {true, false}) {
      SCOPED_TRACE(testing::Message() << "y " << y << (ems ? ", EMS" : ", conventional"));
      wm_test::startMachine(ems ? 32 : 0, 400000, uint32_t(-y));
      Window* w = allocateWindow(16, y, 30, 10, 8, 18, 20, 8, ems ? 1 : 0);
      ASSERT_NE(w, nullptr);
      auto screenByte = [&](int l, int k, int b) -> uint8_t& {
        return *machine::at(planeSegments[k], uint16_t(w->vramOffset + ROW_BYTES * l + b));
      };
      std::mt19937 rng(uint32_t(7 - y));
      for (int l = 0; l < w->pixelHeight; ++l)
        for (int k = 0; k < 4; ++k)
          for (int b = 0; b < w->columns; ++b) screenByte(l, k, b) = uint8_t(rng());
      saveUnder(w);
      for (int l = 0; l < w->pixelHeight; ++l)
        for (int k = 0; k < 4; ++k)
          for (int b = 0; b < w->columns; ++b)
            ASSERT_EQ(savedByte(w, l, k, b), screenByte(l, k, b)) << "line " << l << " plane " << k;
      for (int l = 0; l < w->pixelHeight; ++l)
        for (int k = 0; k < 4; ++k)
          for (int b = 0; b < w->columns; ++b) screenByte(l, k, b) = uint8_t(~savedByte(w, l, k, b));
      restoreUnder(w);
      for (int l = 0; l < w->pixelHeight; ++l)
        for (int k = 0; k < 4; ++k)
          for (int b = 0; b < w->columns; ++b)
            ASSERT_EQ(screenByte(l, k, b), restored(w, l, b) ? savedByte(w, l, k, b) : uint8_t(~savedByte(w, l, k, b)))
                << "line " << l << " plane " << k << " byte " << b;
      freeWindow(w);
    }
  }
}

}  // namespace
