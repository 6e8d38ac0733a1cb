// Window records and the stack: placement, save-under layout and sizes in both stores,
// EMS detection, closing, the hit test, and running out of memory at any allocation.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "input/events.h"
#include "machine/cpu.h"
#include "machine/ems.h"
#include "machine/dos/heap.h"
#include "pc98/far.h"
#include "pc98/planes.h"
#include "support/support.h"
#include "wm/wm_support.h"
#include "text/textout.h"
#include "wm/window.h"

namespace {

using wm_test::Corners;
using wm_test::inShadowCorner;
using wm_test::paintWindow;
using wm_test::Planes;
using wm_test::readPlanes;
using wm_test::savedByte;
using wm_test::stackOrder;

void start(uint16_t emsPages = 32, uint32_t heapBytes = 400000) {
  wm_test::startMachine(emsPages, heapBytes, emsPages * 7 + 1);
}

struct Placement {
  int16_t x, y, columns, rows, cellHeight, titleHeight, shadow;
  int16_t wantX, wantY, wantColumns, wantWidth, wantHeight;
};

TEST(CreateWindow, PlacesCentresAndClampsWithSixteenBitArithmetic) {
  const Placement cases[] = {
      {-1, -1, 26, 2, 18, 0, 0, 216, 174, 26, 208, 44},    // centred on 640 and on 384
      {601, 10, 26, 2, 18, 0, 0, 432, 10, 26, 208, 44},    // pulled back to the right edge
      {205, 10, 26, 2, 18, 0, 0, 200, 10, 26, 208, 44},    // byte-aligned left edge
      {0, 380, 26, 2, 18, 20, 0, 0, 336, 26, 208, 64},     // pulled up to the last line
      {-1, -1, 26, 2, 18, 0, 1, 208, 174, 27, 216, 52},    // shadow: a column, 8 lines more
      {633, 395, 26, 2, 18, 0, 1, 424, 348, 27, 216, 52},  // clamps count the shadow
      {-1, -1, 7, 7, 55, 0, 0, 288, 0, 7, 56, 393},        // (384 - 385) / 2 truncates to 0
      {-1, -1, 80, 24, 16, 8, 0, 0, 0, 80, 640, 400},      // the whole screen
  };
  for (const Placement& c : cases) {
    start();
    Window* w = createWindow(c.x, c.y, c.columns, c.rows, 8, c.cellHeight, c.titleHeight,
                             c.shadow);
    ASSERT_NE(w, nullptr);
    SCOPED_TRACE(testing::Message() << "x " << c.x << " y " << c.y << " columns " << c.columns);
    EXPECT_EQ(w->x, c.wantX);
    EXPECT_EQ(w->y, c.wantY);
    EXPECT_EQ(w->columns, c.wantColumns);
    EXPECT_EQ(w->pixelWidth, c.wantWidth);
    EXPECT_EQ(w->pixelHeight, c.wantHeight);
    EXPECT_EQ(w->shadow, c.shadow ? 8 : 0);
    EXPECT_EQ(w->vramOffset, c.wantY * 80 + c.wantX / 8);
    EXPECT_EQ(windowStackTop, w);
    EXPECT_EQ(w->next, nullptr);
    closeWindow(w);
  }
}

struct Sizes {
  int16_t columns, rows, cellHeight, titleHeight;
  int16_t pixelHeight, linesPerChunk, chunkCount;
  std::vector<uint16_t> chunkBytes;  // 0: not allocated
};

TEST(AllocateWindow, ChunkSizesInConventionalMemoryAndPagesInEms) {
  const Sizes cases[] = {
      {26, 2, 18, 20, 64, 157, 1, {6656}},
      {80, 24, 16, 8, 400, 51, 8, {16384, 16384, 16384, 16384, 16384, 16384, 16384, 13760}},
      {32, 7, 16, 8, 128, 128, 2, {16384, 0}},  // no line is left for the last chunk
  };
  for (const Sizes& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << " columns, " << c.pixelHeight << " lines");
    start();
    uint32_t heapBefore = machine::heap::bytesInUse();
    Window* w = allocateWindow(0, 0, c.columns, c.rows, 8, c.cellHeight, c.titleHeight, 0, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->pixelHeight, c.pixelHeight);
    EXPECT_EQ(w->linesPerChunk, c.linesPerChunk);
    EXPECT_EQ(w->chunkCount, c.chunkCount);
    EXPECT_EQ(w->inEms, 0);
    uint32_t total = (sizeof(Window) + 15) & ~15u;
    for (int i = 0; i < MAX_CHUNKS; ++i) {
      uint16_t want = i < int(c.chunkBytes.size()) ? c.chunkBytes[i] : 0;
      EXPECT_EQ(w->chunks[i] != nullptr, want != 0) << "chunk " << i;
      total += want;
    }
    EXPECT_EQ(machine::heap::bytesInUse() - heapBefore, total);
    freeWindow(w);
    EXPECT_EQ(machine::heap::bytesInUse(), heapBefore);

    uint16_t freePages = machine::ems::freePages();
    Window* e = allocateWindow(0, 0, c.columns, c.rows, 8, c.cellHeight, c.titleHeight, 0, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->inEms, 1);
    EXPECT_NE(e->emsHandle, 0);
    EXPECT_EQ(freePages - machine::ems::freePages(), c.chunkCount);
    for (uint8_t* chunk : e->chunks) EXPECT_EQ(chunk, nullptr);
    freeWindow(e);
    EXPECT_EQ(machine::ems::freePages(), freePages);
    EXPECT_EQ(machine::heap::bytesInUse(), heapBefore);
  }
}

TEST(AllocateWindow, WindowsWithNoSaveUnderLayoutAreRefusedWithoutLeaks) {
  // No columns, or lines longer than a chunk: no layout exists (never asked for by the
  // program, but they must not divide by zero or run past the chunk table).
  start();
  uint32_t heapBefore = machine::heap::bytesInUse();
  for (int16_t columns : {int16_t(0), int16_t(-3), int16_t(4097), int16_t(5000)}) {
    EXPECT_EQ(allocateWindow(0, 0, columns, 1, 8, 16, 0, 0, 0), nullptr) << columns;
    EXPECT_EQ(allocateWindow(0, 0, columns, 1, 8, 16, 0, 0, 1), nullptr) << columns;
  }
  EXPECT_EQ(machine::heap::bytesInUse(), heapBefore);
}

// Saved line L, plane k, byte b lies at L mod linesPerChunk lines into chunk
// L / linesPerChunk, in plane k's run.
TEST(SaveUnder, LayoutIsLinesOfPlaneRunsInChunks) {
  for (uint16_t pages : {uint16_t(32), uint16_t(0)}) {
    start(pages);
    Window* w = createWindow(-1, -1, 79, 23, 8, 16, 16, 1);  // 80 columns, 400 lines
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->inEms, pages ? 1 : 0);
    for (int16_t l = 0; l < w->pixelHeight; ++l)
      for (int k = 0; k < 4; ++k)
        for (int16_t b = 0; b < w->columns; ++b)
          ASSERT_EQ(savedByte(w, k, int16_t(w->y + l), int16_t(w->x / 8 + b)),
                    planeMemory(k)[w->vramOffset + 80 * l + b])
              << "line " << l << " plane " << k << " byte " << b;
    closeWindow(w);
  }
}

TEST(CloseWindow, TopWindowGivesBackItsRectangleLessTheShadowCorners) {
  for (int16_t shadow : {0, 1}) {
    start();
    Planes before = readPlanes();
    uint32_t heapBefore = machine::heap::bytesInUse();
    Window* w = createWindow(97, 33, 12, 3, 8, 18, 20, shadow);
    ASSERT_NE(w, nullptr);
    paintWindow(w, 0x5A, nullptr, Corners::painted);
    Planes painted = readPlanes();
    const Window shape = *w;  // the record is gone after the close
    closeWindow(w);
    Planes after = readPlanes();
    EXPECT_EQ(windowStackTop, nullptr);
    EXPECT_EQ(machine::heap::bytesInUse(), heapBefore);
    // Outside the rectangle nothing changed; inside, the background is back except in
    // the corners, which still show what was painted there.
    int16_t x8 = int16_t(96 / 8), y = 33;
    for (int k = 0; k < 4; ++k)
      for (int16_t l = 0; l < 400; ++l)
        for (int16_t b = 0; b < 80; ++b) {
          size_t i = size_t(k) * PLANE_BYTES + l * 80 + b;
          int16_t wl = int16_t(l - y), wb = int16_t(b - x8);
          bool inside = wl >= 0 && wl < shape.pixelHeight && wb >= 0 && wb < shape.columns;
          bool corner = inside && shadow && inShadowCorner(&shape, wl, wb);
          ASSERT_EQ(after[i], corner ? painted[i] : before[i])
              << "shadow " << shadow << " plane " << k << " line " << l << " byte " << b;
        }
  }
}

TEST(CloseWindow, CoveredWindowLeavesTheOneAboveOverTheBackground) {
  start();
  Planes background = readPlanes();
  auto [a, b] = wm_test::openPaintedPair();
  Planes onlyB = background;
  paintWindow(b, 2, &onlyB);

  currentWindow = a;
  closeWindow(a);
  EXPECT_EQ(currentWindow, nullptr);  // a was the bottom window
  EXPECT_EQ(stackOrder(), std::vector<Window*>{b});
  EXPECT_EQ(readPlanes(), onlyB);
  closeWindow(b);
  EXPECT_EQ(readPlanes(), background);
  EXPECT_EQ(machine::heap::bytesInUse(), 0u);
}

TEST(CloseWindow, CurrentWindowMovesToTheWindowBelow) {
  start();
  Window* a = createWindow(0, 0, 10, 2, 8, 18, 0, 0);
  Window* b = createWindow(300, 200, 10, 2, 8, 18, 0, 0);
  currentWindow = b;
  closeWindow(b);
  EXPECT_EQ(currentWindow, a);
  currentWindow = &screenWindow;
  closeWindow(a);
  EXPECT_EQ(currentWindow, &screenWindow);  // another window's close leaves it alone
}

TEST(WindowStack, HitTestAndPopOnAnEmptyStack) {
  start();
  EXPECT_EQ(popWindow(), nullptr);
  EXPECT_EQ(windowAt(320, 200), nullptr);
  Window* a = createWindow(80, 40, 26, 2, 8, 18, 20, 1);  // 216 x 72
  ASSERT_NE(a, nullptr);
  struct Probe {
    int16_t x, y;
    bool hit;
  } probes[] = {
      {80, 40, true},     {295, 40, true},   {296, 40, false},  {80, 111, true},
      {80, 112, false},   {79, 40, false},   {80, 39, false},   {295, 111, true},  // corners count
  };
  for (const Probe& p : probes)
    EXPECT_EQ(windowAt(p.x, p.y), p.hit ? a : nullptr) << p.x << ", " << p.y;
  Window* b = createWindow(200, 100, 10, 2, 8, 18, 0, 0);
  EXPECT_EQ(windowAt(210, 105), b);  // the top one where both lie
  EXPECT_EQ(windowAt(100, 50), a);
  mouseX = 210;
  mouseY = 105;
  EXPECT_EQ(windowAtMouse(), b);
  mouseX = 600;
  EXPECT_EQ(windowAtMouse(), nullptr);
  EXPECT_EQ(popWindow(), b);
  EXPECT_EQ(b->next, a);  // left as it was
  EXPECT_EQ(windowStackTop, a);
  pushWindow(b);
  EXPECT_EQ(stackOrder(), (std::vector<Window*>{b, a}));
  closeWindow(b);
  closeWindow(a);
}

TEST(Ems, ExhaustedPagesFallBackToConventionalMemory) {
  start(3);
  ASSERT_EQ(emsAvailable, 1);
  Window* a = createWindow(0, 0, 80, 15, 8, 18, 20, 0);  // 298 lines: 6 pages
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->inEms, 0);
  Window* b = createWindow(0, 0, 32, 6, 8, 18, 0, 0);  // 116 lines: 1 page
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->inEms, 1);
  Window* c = createWindow(0, 0, 32, 7, 8, 16, 8, 0);  // 128 lines: 2 pages
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->inEms, 1);
  EXPECT_EQ(machine::ems::freePages(), 0);
  Window* d = createWindow(0, 0, 4, 1, 8, 18, 0, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->inEms, 0);
  for (Window* w : {d, c, b, a}) closeWindow(w);
  EXPECT_EQ(machine::ems::freePages(), 3);
  EXPECT_EQ(machine::ems::handlesInUse(), 0);
  EXPECT_EQ(machine::heap::bytesInUse(), 0u);
}

// A driver of the test's own, to reach the paths that the machine's driver never takes.
struct FakeEms {
  bool named = true;
  uint8_t status = 0;
  std::vector<uint16_t> entries;  // segment, physical page, ...
  uint16_t returnedCount = 0xFFFF;  // CX after 5800h; FFFFh: the true count
};

void installFakeEms(const FakeEms& fake) {
  const uint16_t seg = machine::EMS_DRIVER_SEGMENT, off = 0x0020;
  std::memcpy(MK_FP(seg, 0x000A), fake.named ? "EMMXXXX0" : "EMMXXXX1", 8);
  machine::installHandler(seg, off, [fake](machine::Registers& r) {
    uint16_t n = uint16_t(fake.entries.size() / 2);
    if (r.ah() == 0x40) {
      r.setAh(fake.status);
    } else if (r.ax == 0x5801) {
      r.cx = n;
      r.setAh(0);
    } else if (r.ax == 0x5800) {
      for (size_t i = 0; i < fake.entries.size(); ++i) {
        MK_FP(r.es, uint16_t(r.di + 2 * i))[0] = uint8_t(fake.entries[i]);
        MK_FP(r.es, uint16_t(r.di + 2 * i))[1] = uint8_t(fake.entries[i] >> 8);
      }
      r.cx = fake.returnedCount == 0xFFFF ? n : fake.returnedCount;
      r.setAh(0);
    }
  });
  machine::setVector(0x67, seg, off);
}

TEST(Ems, DetectionNeedsTheDriverNameAndFourFramesAtC000OrAbove) {
  start(32);
  EXPECT_EQ(emsAvailable, 1);
  const EmsFrame machineFrames[4] = {{0xC000, 0}, {0xC400, 1}, {0xC800, 2}, {0xCC00, 3}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(emsFrames[i].segment, machineFrames[i].segment);
    EXPECT_EQ(emsFrames[i].physicalPage, machineFrames[i].physicalPage);
  }
  start(0);
  EXPECT_EQ(emsAvailable, 0);

  const std::vector<uint16_t> low = {0x4000, 0, 0x8000, 1, 0xC000, 4, 0xD000, 5, 0xE400, 6,
                                     0xBFFF, 2, 0xF000, 7, 0xFC00, 8};
  struct Case {
    FakeEms fake;
    int16_t result;
  } cases[] = {
      {{true, 0, low}, 1},
      {{false, 0, low}, 0},                                          // wrong device name
      {{true, 0x80, low}, 0},                                        // status not 0
      {{true, 0, {0x8000, 0, 0xC000, 1, 0xC400, 2, 0xC800, 3}}, 0},  // three high frames
      {{true, 0, low, 2}, 0},                                        // fewer than 3 entries
  };
  for (const Case& c : cases) {
    start(0);
    installFakeEms(c.fake);
    EXPECT_EQ(detectEms(), c.result) << "named " << c.fake.named << " status " << int(c.fake.status);
    EXPECT_EQ(machine::heap::bytesInUse(), 0u);
  }
  // Entries below C000h are passed over; the first four at or above it are taken.
  start(0);
  installFakeEms(cases[0].fake);
  ASSERT_EQ(detectEms(), 1);
  const EmsFrame want[4] = {{0xC000, 4}, {0xD000, 5}, {0xE400, 6}, {0xF000, 7}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(emsFrames[i].segment, want[i].segment) << i;
    EXPECT_EQ(emsFrames[i].physicalPage, want[i].physicalPage) << i;
  }
  // No memory for the array: no EMS.
  start(32);
  machine::heap::failAllocation(1);
  EXPECT_EQ(detectEms(), 0);
  machine::heap::failAllocation(0);
}

TEST(OutOfMemory, CreateAndCloseFailCleanlyAtAnyAllocation) {
  for (uint16_t pages : {uint16_t(0), uint16_t(32)}) {
    std::vector<Window*> open;
    Planes screen;
    uint32_t heapBytes = 0;
    uint16_t freePages = 0;
    auto setUp = [&] {
      start(pages);
      open = {createWindow(30, 30, 30, 6, 8, 18, 20, 1), createWindow(150, 90, 20, 8, 8, 18, 0, 0)};
      paintWindow(open[1], 0x33);
      screen = readPlanes();
      heapBytes = machine::heap::bytesInUse();
      freePages = machine::ems::freePages();
    };
    auto unchanged = [&](const char* what, uint32_t n) {
      EXPECT_EQ(stackOrder(), (std::vector<Window*>{open[1], open[0]})) << what << " " << n;
      EXPECT_EQ(readPlanes(), screen) << what << " " << n;
      EXPECT_EQ(machine::heap::bytesInUse(), heapBytes) << what << " " << n;
      EXPECT_EQ(machine::ems::freePages(), freePages) << what << " " << n;
    };

    Window* created = nullptr;
    wm_test::forEachFailingAllocation(
        setUp, [&] { return (created = createWindow(100, 60, 26, 4, 8, 18, 20, 1)) != nullptr; },
        [&](uint32_t n, bool done) {
          if (!done) return unchanged("create", n);
          // Only the EMS attempt's record may fail and leave conventional memory to it.
          EXPECT_TRUE(pages && n == 1) << "created despite failure " << n;
          EXPECT_EQ(created->inEms, 0);
          closeWindow(created);
          unchanged("create then close", n);
        });

    // The bottom window, covered by the other: its close needs memory of its own.
    wm_test::forEachFailingAllocation(
        setUp,
        [&] {
          closeWindow(open[0]);
          return stackOrder().size() == 1;
        },
        [&](uint32_t n, bool done) {
          EXPECT_FALSE(done) << "closed despite failure " << n;
          unchanged("close", n);
        });
  }
}

}  // namespace
