// Raising a window: what the screen, the stack and the save-unders hold afterwards, the
// shadow corners that take no part, EMS against conventional memory, and running out of
// memory during a raise or a move.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "machine/ems.h"
#include "machine/dos/heap.h"
#include "pc98/planes.h"
#include "support/support.h"
#include "wm/wm_support.h"
#include "text/textout.h"
#include "wm/drag.h"
#include "wm/raise.h"
#include "wm/save_under.h"
#include "wm/window.h"

namespace {

using wm_test::Planes;
using wm_test::readPlanes;
using wm_test::stackOrder;
using wm_test::windowByte;
using wm_test::paintWindow;
using wm_test::savedByte;

void start(uint16_t emsPages = 32) { wm_test::startMachine(emsPages, 400000, 99); }

uint8_t screenByte(int k, int16_t l, int16_t b) { return planeMemory(k)[l * 80 + b]; }

// A save-under as plain bytes, line after line.
std::vector<uint8_t> saveUnderBytes(Window* w) {
  std::vector<uint8_t> bytes;
  for (int16_t l = 0; l < w->pixelHeight; ++l)
    for (int k = 0; k < 4; ++k)
      for (int16_t b = 0; b < w->columns; ++b)
        bytes.push_back(savedByte(w, k, int16_t(w->y + l), int16_t(w->x / 8 + b)));
  return bytes;
}

TEST(RaiseWindow, TopWindowIsLeftAloneAndNothingIsAllocated) {
  start();
  Window* a = createWindow(10, 10, 10, 2, 8, 18, 0, 0);
  Window* b = createWindow(20, 20, 10, 2, 8, 18, 0, 0);
  Planes before = readPlanes();
  uint32_t allocations = machine::heap::allocationCount();
  raiseWindow(b);
  EXPECT_EQ(machine::heap::allocationCount(), allocations);
  EXPECT_EQ(stackOrder(), (std::vector<Window*>{b, a}));
  EXPECT_EQ(readPlanes(), before);
}

TEST(RaiseWindow, LowerOfTwoComesUpAndTheyTradeTheOverlap) {
  start();
  Planes background = readPlanes();
  auto [a, b] = wm_test::openPaintedPair();
  Planes bOverA = readPlanes();

  raiseWindow(a);
  Planes want = background;
  paintWindow(b, 2, &want);
  paintWindow(a, 1, &want);
  EXPECT_EQ(readPlanes(), want);
  EXPECT_EQ(stackOrder(), (std::vector<Window*>{a, b}));
  // Over the overlap b now keeps what lay beneath a, and a keeps b's pixels.
  for (int16_t l = 80; l < 40 + a->pixelHeight; ++l)
    for (int16_t b8 = 15; b8 < 5 + 20; ++b8)
      for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(savedByte(b, k, l, b8), background[k * PLANE_BYTES + l * 80 + b8]);
        ASSERT_EQ(savedByte(a, k, l, b8), bOverA[k * PLANE_BYTES + l * 80 + b8]);
      }

  closeWindow(a);
  Planes onlyB = background;
  paintWindow(b, 2, &onlyB);
  EXPECT_EQ(readPlanes(), onlyB);
  closeWindow(b);
  EXPECT_EQ(readPlanes(), background);
  EXPECT_EQ(machine::heap::bytesInUse(), 0u);
}

TEST(RaiseWindow, ThreeWindowsOverOnePointTradeWithTheLowestOnly) {
  start();
  Planes background = readPlanes();
  Window* a = createWindow(40, 40, 20, 5, 8, 18, 20, 0);
  paintWindow(a, 1);
  Window* b = createWindow(80, 60, 20, 5, 8, 18, 20, 0);
  paintWindow(b, 2);
  Window* d = createWindow(120, 80, 20, 5, 8, 18, 20, 0);
  paintWindow(d, 3);
  const int16_t pl = 100, pb = 16;  // a point that all three cover
  uint8_t under[4], ofB[4], dKeeps[4];
  for (int k = 0; k < 4; ++k) {
    under[k] = background[k * PLANE_BYTES + pl * 80 + pb];
    ofB[k] = windowByte(2, k, int16_t(pl - b->y), int16_t(pb - b->x / 8));
    dKeeps[k] = savedByte(d, k, pl, pb);
    ASSERT_EQ(dKeeps[k], ofB[k]);
  }

  raiseWindow(a);
  EXPECT_EQ(stackOrder(), (std::vector<Window*>{a, d, b}));
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(savedByte(d, k, pl, pb), dKeeps[k]) << k;  // d was not asked
    EXPECT_EQ(savedByte(b, k, pl, pb), under[k]) << k;
    EXPECT_EQ(savedByte(a, k, pl, pb), windowByte(3, k, int16_t(pl - d->y), int16_t(pb - d->x / 8)));
    EXPECT_EQ(screenByte(k, pl, pb), windowByte(1, k, int16_t(pl - a->y), int16_t(pb - a->x / 8)));
  }
  Planes want = background;
  paintWindow(b, 2, &want);
  paintWindow(d, 3, &want);
  paintWindow(a, 1, &want);
  EXPECT_EQ(readPlanes(), want);
  for (Window* w : {a, d, b}) closeWindow(w);
  EXPECT_EQ(readPlanes(), background);
}

TEST(RaiseWindow, WindowAboveThatDoesNotOverlapExchangesNothing) {
  start();
  Window* a = createWindow(0, 0, 20, 5, 8, 18, 20, 1);
  paintWindow(a, 1);
  Window* b = createWindow(400, 200, 20, 5, 8, 18, 20, 1);
  paintWindow(b, 2);
  Planes before = readPlanes();
  std::vector<uint8_t> savedA = saveUnderBytes(a), savedB = saveUnderBytes(b);
  raiseWindow(a);
  EXPECT_EQ(stackOrder(), (std::vector<Window*>{a, b}));
  EXPECT_EQ(readPlanes(), before);
  EXPECT_EQ(saveUnderBytes(a), savedA);
  EXPECT_EQ(saveUnderBytes(b), savedB);
}

TEST(RaiseWindow, WindowNotOnTheStackChangesNothing) {
  start();
  Window* a = createWindow(0, 0, 20, 5, 8, 18, 20, 0);
  paintWindow(a, 1);
  Window* b = createWindow(40, 30, 20, 5, 8, 18, 20, 0);
  paintWindow(b, 2);
  Planes before = readPlanes();
  uint32_t heap = machine::heap::bytesInUse();

  Window* loose = allocateWindow(16, 16, 10, 3, 8, 18, 0, 0, 0);
  ASSERT_NE(loose, nullptr);
  raiseWindow(loose);
  freeWindow(loose);
  screenWindow = Window{};
  screenWindow.cellWidth = 8;
  screenWindow.cellHeight = 16;
  screenWindow.columns = 80;
  screenWindow.rows = 25;
  screenWindow.pixelWidth = 640;
  screenWindow.pixelHeight = 400;
  raiseWindow(&screenWindow);
  EXPECT_EQ(exchangeAbove(&screenWindow), nullptr);

  EXPECT_EQ(stackOrder(), (std::vector<Window*>{b, a}));
  EXPECT_EQ(readPlanes(), before);
  EXPECT_EQ(machine::heap::bytesInUse(), heap);
}

TEST(RaiseWindow, ShadowCornersAreNeitherExchangedNorWritten) {
  start();
  // w: bytes 20-40, lines 100-225; its top-right corner is byte 40, lines 100-107, and
  // its bottom-left corner byte 20, lines 218-225.
  Window* w = createWindow(160, 100, 20, 5, 8, 18, 20, 1);
  paintWindow(w, 1);
  // d covers w's top-right corner and nothing else of w.
  Window* d = createWindow(320, 64, 10, 2, 8, 18, 0, 0);
  paintWindow(d, 2);
  // e: bytes 17-20, lines 190-223; its top-right corner (byte 20, lines 190-197) lies
  // over w's body, its right strip over w's body and w's bottom-left corner.
  Window* e = createWindow(136, 190, 3, 1, 8, 18, 0, 1);
  paintWindow(e, 3);
  ASSERT_EQ(w->pixelHeight, 126);
  ASSERT_EQ(e->x, 136);
  Planes before = readPlanes();
  std::vector<uint8_t> savedW = saveUnderBytes(w), savedD = saveUnderBytes(d),
                       savedE = saveUnderBytes(e);

  raiseWindow(w);
  EXPECT_EQ(stackOrder(), (std::vector<Window*>{w, e, d}));
  // The screen is what the three paint with w on top, w's corners left as they were.
  Planes want = before;
  paintWindow(w, 1, &want);
  EXPECT_EQ(readPlanes(), want);

  struct Spot {
    Window* above;
    int16_t line, column;
  } spots[] = {
      {d, 100, 40}, {d, 107, 40},  // w's top-right corner under d's body
      {e, 190, 20}, {e, 197, 20},  // e's top-right corner over w's body
      {e, 218, 20}, {e, 223, 20},  // w's bottom-left corner under e's right strip
  };
  std::vector<uint8_t> nowW = saveUnderBytes(w), nowD = saveUnderBytes(d),
                       nowE = saveUnderBytes(e);
  for (const Spot& s : spots)
    for (int k = 0; k < 4; ++k) {
      auto at = [&](const Window* v) {
        return size_t(s.line - v->y) * size_t(v->columns) * 4 + size_t(k) * size_t(v->columns) +
               size_t(s.column - v->x / 8);
      };
      EXPECT_EQ(nowW[at(w)], savedW[at(w)]) << s.line << ", " << s.column;
      if (s.above == d)
        EXPECT_EQ(nowD[at(d)], savedD[at(d)]) << s.line << ", " << s.column;
      else
        EXPECT_EQ(nowE[at(e)], savedE[at(e)]) << s.line << ", " << s.column;
    }
  // A byte of w under e's right strip below e's corner did trade places.
  EXPECT_NE(nowE, savedE);
}

// The same windows, raises and closes, with the save-unders in EMS pages or in
// conventional memory, give the same pictures.
std::vector<Planes> raiseScenario(uint16_t emsPages, int16_t& windowsInEms) {
  start(emsPages);
  std::vector<Planes> pictures;
  std::vector<Window*> ws;
  const int16_t geometry[][5] = {
      {0, 0, 30, 8, 1}, {100, 50, 40, 10, 0}, {60, 120, 30, 12, 1}, {200, 20, 25, 6, 1},
      {300, 100, 40, 14, 0},
  };
  windowsInEms = 0;
  for (size_t i = 0; i < std::size(geometry); ++i) {
    const int16_t* g = geometry[i];
    ws.push_back(createWindow(g[0], g[1], g[2], g[3], 8, 18, 20, g[4]));
    paintWindow(ws.back(), uint8_t(i + 1));
    windowsInEms = int16_t(windowsInEms + ws.back()->inEms);
  }
  for (int i : {0, 2, 1, 0, 4, 3}) {
    raiseWindow(ws[size_t(i)]);
    pictures.push_back(readPlanes());
  }
  moveWindow(ws[1], 333, 201);
  pictures.push_back(readPlanes());
  for (int i : {2, 0, 4, 1, 3}) {
    closeWindow(ws[size_t(i)]);
    pictures.push_back(readPlanes());
  }
  return pictures;
}

TEST(RaiseWindow, EmsAndConventionalMemoryGiveTheSameResult) {
  int16_t inEms = 0, inConventional = 0;
  std::vector<Planes> ems = raiseScenario(64, inEms);
  EXPECT_EQ(machine::ems::handlesInUse(), 0);
  std::vector<Planes> conventional = raiseScenario(0, inConventional);
  EXPECT_EQ(inEms, 5);
  EXPECT_EQ(inConventional, 0);
  ASSERT_EQ(ems.size(), conventional.size());
  for (size_t i = 0; i < ems.size(); ++i) EXPECT_TRUE(ems[i] == conventional[i]) << "step " << i;
}

// A window's page is seen through the second frame while a window below it is raised,
// and later through the first one while it is moved; what it keeps must be the bytes
// written last, whichever frame saw them.
TEST(RaiseWindow, EmsPagesKeepTheirLatestBytesThroughEitherFrame) {
  start(32);
  Planes background = readPlanes();
  auto [a, b] = wm_test::openPaintedPair();
  ASSERT_TRUE(a->inEms && b->inEms);
  raiseWindow(a);      // b's page in the second frame
  closeWindow(a);
  moveWindow(b, 400, 250);  // b's page written through the first frame
  Window* c = createWindow(300, 200, 20, 5, 8, 18, 20, 0);
  paintWindow(c, 3);
  Window* d = createWindow(320, 220, 20, 5, 8, 18, 20, 0);
  paintWindow(d, 4);
  raiseWindow(c);      // both frames mapped anew
  for (Window* w : {c, d, b}) closeWindow(w);
  EXPECT_EQ(readPlanes(), background);
}

// Under each failing allocation a raise or a move changes nothing, and what it took is
// given back.
TEST(OutOfMemory, RaiseAndMoveFailCleanlyAtAnyAllocation) {
  for (uint16_t pages : {uint16_t(0), uint16_t(32)}) {
    for (int op = 0; op < 2; ++op) {
      std::vector<Window*> ws;
      Planes screen;
      uint32_t heap = 0;
      uint16_t freePages = 0;
      auto setUp = [&] {
        start(pages);
        ws = {createWindow(30, 30, 30, 6, 8, 18, 20, 1), createWindow(150, 90, 20, 8, 8, 18, 0, 0),
              createWindow(10, 150, 60, 9, 8, 18, 20, 1)};
        for (size_t i = 0; i < ws.size(); ++i) paintWindow(ws[i], uint8_t(i + 1));
        screen = readPlanes();
        heap = machine::heap::bytesInUse();
        freePages = machine::ems::freePages();
      };
      auto run = [&] {
        if (op == 0)
          raiseWindow(ws[0]);
        else
          moveWindow(ws[0], 400, 250);
        return windowStackTop == ws[0];
      };
      uint32_t failures = 0;
      wm_test::forEachFailingAllocation(setUp, run, [&](uint32_t n, bool done) {
        ++failures;
        EXPECT_FALSE(done) << "op " << op << " failure " << n;
        EXPECT_EQ(stackOrder(), (std::vector<Window*>{ws[2], ws[1], ws[0]}));
        EXPECT_EQ(readPlanes(), screen) << "op " << op << " failure " << n;
        EXPECT_EQ(machine::heap::bytesInUse(), heap);
        EXPECT_EQ(machine::ems::freePages(), freePages);
        EXPECT_EQ(ws[0]->x, 24);
      });
      EXPECT_GE(failures, 3u);  // the map, the snapshot's record and its chunks
    }
  }
}

}  // namespace
