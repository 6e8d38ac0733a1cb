// The exchange of a raise against the one it replaced, kept here as the reference: a
// byte at a time, each byte of each plane trading places between the three save-unders.
// Over 240 random cases (window sizes and places, EMS or conventional memory, maps with
// bytes already traded, rectangles partly off the windows' shared area, windows above
// with the same columns), the three save-unders and the map are the same byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "pc98/dos.h"
#include "wm/raise.h"
#include "wm/window.h"
#include "wm/wm_support.h"

namespace {

// Saved line l (window line) of w, plane k, byte column c.
uint8_t& savedByte(Window* w, int16_t l, int k, int16_t c, int16_t slot) {
  uint8_t* chunk = slot < 0 ? w->chunks[l / w->linesPerChunk] : chunkAddress(w, int16_t(l / w->linesPerChunk), slot);
  return chunk[(l % w->linesPerChunk) * w->columns * 4 + k * w->columns + c];
}

// A save-under as plain bytes (it may lie in EMS pages, reached through frame slot 0).
std::vector<uint8_t> bytesOf(Window* w) {
  std::vector<uint8_t> v;
  for (int16_t l = 0; l < w->pixelHeight; ++l)
    for (int k = 0; k < 4; ++k)
      for (int16_t c = 0; c < w->columns; ++c) v.push_back(savedByte(w, l, k, c, w->inEms ? 0 : -1));
  return v;
}

void fillWith(Window* w, std::mt19937& rng) {
  for (int16_t l = 0; l < w->pixelHeight; ++l)
    for (int k = 0; k < 4; ++k)
      for (int16_t c = 0; c < w->columns; ++c) savedByte(w, l, k, c, w->inEms ? 0 : -1) = uint8_t(rng());
}

// The exchange as it was, over the save-unders as plain bytes.
void referenceExchange(const Window* w, std::vector<uint8_t>& mine, const Window* above,
                       std::vector<uint8_t>& theirs, std::vector<uint8_t>& snap,
                       std::vector<uint8_t>& map, int16_t left, int16_t top, int16_t right,
                       int16_t bottom) {
  int16_t firstByte = int16_t(left / 8), endByte = int16_t(right / 8);
  if (endByte <= firstByte || bottom <= top) return;
  int16_t wByte = int16_t(w->x / 8), aboveByte = int16_t(above->x / 8);
  for (int16_t line = top; line < bottom; ++line)
    for (int16_t b = firstByte; b < endByte; ++b) {
      uint8_t& done = map[size_t((line - w->y) * w->columns + (b - wByte))];
      if (done) continue;
      for (int k = 0; k < 4; ++k) {
        size_t m = size_t(((line - w->y) * 4 + k) * w->columns + (b - wByte));
        size_t a = size_t(((line - above->y) * 4 + k) * above->columns + (b - aboveByte));
        uint8_t own = theirs[a];
        theirs[a] = mine[m];
        mine[m] = snap[m];
        snap[m] = own;
      }
      done = 1;
    }
}

TEST(RaiseReference, ExchangeRectTradesEveryByteAsTheByteLoopDid) {
  for (uint32_t run = 0; run < 240; ++run) {
    std::mt19937 rng(run);
    wm_test::startMachine(rng() % 3 ? 32 : 0, 400000, run);
    // Now and then the window above has w's columns and left edge, so whole saved lines
    // trade, several at once where the map has none of their bytes traded.
    const bool sameColumns = rng() % 3 == 0;
    int16_t firstColumns = 0, firstX = 0;
    auto randomWindow = [&](int16_t useEms) {
      int16_t columns = int16_t(1 + rng() % 40), rows = int16_t(rng() % 8);
      int16_t x = int16_t((rng() % (640 - columns * 8 + 1)) & ~7u);
      if (sameColumns && firstColumns) columns = firstColumns, x = firstX;
      firstColumns = columns;
      firstX = x;
      int16_t height = int16_t(rows * 18 + 8);
      int16_t y = int16_t(rng() % (400 - height + 1));
      return allocateWindow(x, y, columns, rows, 8, 18, 0, 0, useEms);
    };
    Window* w = randomWindow(1);
    if (!w) w = randomWindow(0);
    Window* above = randomWindow(1);
    if (!above) above = randomWindow(0);
    ASSERT_TRUE(w && above);
    Window* snapshot = allocateWindow(w->x, w->y, w->columns, w->rows, 8, 18, 0, 0, 0);
    ASSERT_NE(snapshot, nullptr);
    fillWith(w, rng);
    fillWith(above, rng);
    fillWith(snapshot, rng);
    std::vector<uint8_t> map(size_t(w->pixelHeight * w->columns));
    // Bytes already traded: a quarter of them, or only a few, or none.
    const uint32_t tradedOneIn = sameColumns ? (rng() % 2 ? 200 : 0) : 4;
    for (uint8_t& m : map) m = tradedOneIn && rng() % tradedOneIn == 0;
    std::vector<uint8_t> mine = bytesOf(w), theirs = bytesOf(above), snap = bytesOf(snapshot);
    std::vector<uint8_t> wantMap = map;
    uint8_t* heapMap = static_cast<uint8_t*>(dosAlloc(uint16_t(map.size())));
    ASSERT_NE(heapMap, nullptr);
    std::copy(map.begin(), map.end(), heapMap);

    // The rectangle both windows cover, or now and then a part of it.
    int16_t left = std::max(w->x, above->x), top = std::max(w->y, above->y);
    int16_t right = int16_t(std::min(w->x + w->pixelWidth, above->x + above->pixelWidth));
    int16_t bottom = int16_t(std::min(w->y + w->pixelHeight, above->y + above->pixelHeight));
    if (rng() % 3 == 0 && right > left && bottom > top) {
      left = int16_t(left + 8 * int16_t(rng() % ((right - left) / 8 + 1)));
      top = int16_t(top + int16_t(rng() % (bottom - top)));
    }
    referenceExchange(w, mine, above, theirs, snap, wantMap, left, top, right, bottom);
    exchangeRect(w, snapshot, above, heapMap, left, top, right, bottom);
    EXPECT_EQ(bytesOf(w), mine) << "run " << run;
    EXPECT_EQ(bytesOf(above), theirs) << "run " << run;
    EXPECT_EQ(bytesOf(snapshot), snap) << "run " << run;
    EXPECT_TRUE(std::equal(wantMap.begin(), wantMap.end(), heapMap)) << "run " << run;
    dosFree(heapMap);
    freeWindow(snapshot);
    freeWindow(above);
    freeWindow(w);
    if (HasFailure()) return;
  }
}

}  // namespace
