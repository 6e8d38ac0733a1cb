// The exchange of a raise against the one it replaced, kept here as the reference: a
// byte at a time, each byte of each plane trading places between the three save-unders.
// Over 240 random cases (window sizes and places, EMS or conventional memory, maps with
// bytes already traded, rectangles partly off the windows' shared area, windows above
// with the same columns), the three save-unders and the map are the same byte for byte.
//
// And a whole raise against the raise as it was (a snapshot of the screen saved, traded a
// byte at a time with every window above, and written back): over random stacks the
// planes, every save-under, the stack, the heap and the program's DOS and EMS calls are
// the same, whether the raise succeeds, finds nothing to do or runs out of memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "machine/cpu.h"
#include "machine/dos/heap.h"
#include "machine/moves.h"
#include "pc98/dos.h"
#include "pc98/planes.h"
#include "wm/raise.h"
#include "wm/save_under.h"
#include "wm/window.h"
#include "wm/wm_support.h"

namespace {

using testing_support::savedByte;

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

// ---- The raise as it was ------------------------------------------------------------

// Where screen line `line` of a window lies in its save-under, the chunk fetched when the
// line enters it, w in slot 0 and the window above in slot 1 (the snapshot: -1).
struct OldSavedLines {
  Window* window;
  int16_t slot;
  uint8_t* chunk = nullptr;
  int16_t inChunk = 0;
  uint8_t* line(int16_t screenLine, bool first) {
    const int16_t lpc = window->linesPerChunk;
    if (first) {
      int16_t l = int16_t(screenLine - window->y);
      inChunk = int16_t(l % lpc);
      fetch(int16_t(l / lpc));
    } else if (++inChunk == lpc) {
      inChunk = 0;
      fetch(int16_t((screenLine - window->y) / lpc));
    }
    return chunk + inChunk * window->columns * planeCount;
  }
  void fetch(int16_t i) { chunk = slot < 0 ? window->chunks[i] : chunkAddress(window, i, slot); }
};

void oldExchangeRect(Window* w, Window* snapshot, Window* above, uint8_t* map, int16_t left,
                     int16_t top, int16_t right, int16_t bottom) {
  int16_t firstByte = int16_t(left / 8), endByte = int16_t(right / 8);
  if (endByte <= firstByte || bottom <= top) return;
  OldSavedLines mineLines{w, 0}, aboveLines{above, 1}, snapLines{snapshot, -1};
  int16_t wByte = int16_t(w->x / 8), aboveByte = int16_t(above->x / 8);
  for (int16_t line = top; line < bottom; ++line) {
    bool first = line == top;
    uint8_t* mineRow = mineLines.line(line, first);
    uint8_t* aboveRow = aboveLines.line(line, first);
    uint8_t* snapRow = snapLines.line(line, first);
    uint8_t* mapRow = map + (line - w->y) * w->columns;
    for (int16_t b = firstByte; b < endByte; ++b) {
      int16_t col = int16_t(b - wByte), aboveCol = int16_t(b - aboveByte);
      if (mapRow[col]) continue;
      for (int16_t k = 0; k < planeCount; ++k) {
        uint8_t own = aboveRow[k * above->columns + aboveCol];
        aboveRow[k * above->columns + aboveCol] = mineRow[k * w->columns + col];
        mineRow[k * w->columns + col] = snapRow[k * snapshot->columns + col];
        snapRow[k * snapshot->columns + col] = own;
      }
      mapRow[col] = 1;
    }
  }
}

struct OldRect {
  int16_t left, top, right, bottom;
};

void oldPaintedParts(const Window* w, OldRect parts[3]) {
  int16_t r = int16_t(w->x + w->pixelWidth), b = int16_t(w->y + w->pixelHeight), s = w->shadow;
  parts[0] = OldRect{w->x, w->y, int16_t(r - s), int16_t(b - s)};
  parts[1] = OldRect{int16_t(r - s), int16_t(w->y + s), r, b};
  parts[2] = OldRect{int16_t(w->x + s), int16_t(b - s), r, b};
}

int16_t oldExchangeWithStack(Window* w, Window* snapshot, uint8_t* map) {
  Window* above = popWindow();
  if (!above) return 0;
  if (above == w) return 1;
  if (!oldExchangeWithStack(w, snapshot, map)) {
    pushWindow(above);
    return 0;
  }
  const bool overlap = w->x < int16_t(above->x + above->pixelWidth) &&
                       above->x < int16_t(w->x + w->pixelWidth) &&
                       w->y < int16_t(above->y + above->pixelHeight) &&
                       above->y < int16_t(w->y + w->pixelHeight);
  if (overlap) {
    OldRect mine[3], theirs[3];
    oldPaintedParts(w, mine);
    oldPaintedParts(above, theirs);
    for (const OldRect& a : mine)
      for (const OldRect& b : theirs)
        oldExchangeRect(w, snapshot, above, map, std::max(a.left, b.left), std::max(a.top, b.top),
                        std::min(a.right, b.right), std::min(a.bottom, b.bottom));
  }
  pushWindow(above);
  return 1;
}

void oldRaiseWindow(Window* w) {
  if (w == windowStackTop) return;
  uint16_t mapBytes = uint16_t(w->pixelHeight * w->columns);
  uint8_t* map = static_cast<uint8_t*>(dosAlloc(mapBytes));
  if (!map) return;
  std::fill(map, map + mapBytes, uint8_t(0));
  Window* snapshot = allocateWindow(w->x, w->y, w->columns, w->rows, w->cellWidth,
                                    w->cellHeight, w->titleHeight, w->shadow, 0);
  if (!snapshot) {
    dosFree(map);
    return;
  }
  saveUnder(snapshot);
  int16_t found = oldExchangeWithStack(w, snapshot, map);
  dosFree(map);
  if (!found) {
    freeWindow(snapshot);
    return;
  }
  restoreUnder(snapshot);
  freeWindow(snapshot);
  pushWindow(w);
}

// ---- What a raise leaves -------------------------------------------------------------

// A call of DOS or the EMS driver as the program made it, and what DOS answered.
struct Call {
  uint8_t vector;
  uint16_t ax, bx, dx, es, axOut;
  bool carryOut;
  bool operator==(const Call&) const = default;
};
std::vector<Call> calls;

// Handlers beside the drivers' own that note each call and pass it on.
void tap(uint8_t vector, uint16_t offset) {
  const machine::FarAddress driver = machine::getVector(vector);
  constexpr uint16_t TAP_SEGMENT = 0x0050;
  machine::installHandler(TAP_SEGMENT, offset, [=](machine::Registers& r) {
    Call c{vector, r.ax, r.bx, r.dx, r.es, 0, false};
    machine::setVector(vector, driver.segment, driver.offset);
    machine::raiseInterrupt(vector, r);
    machine::setVector(vector, TAP_SEGMENT, offset);
    c.axOut = r.ax;
    c.carryOut = r.carry;
    calls.push_back(c);
  });
  machine::setVector(vector, TAP_SEGMENT, offset);
}

struct Outcome {
  std::vector<uint8_t> planes;
  std::vector<std::vector<uint8_t>> saveUnders;  // in the order the windows were opened
  std::vector<size_t> stack;                     // window numbers, top first
  std::vector<Call> calls;
  uint32_t bytesInUse, blocksInUse, allocations, largest;
  bool wrapped = false;  // the raised window's lines wrap past offset FFFFh
};

// A window opened as createWindow opens one, but at the line asked for even above the
// screen's top, where createWindow would centre it: the program never places one there,
// but the raise's arithmetic on plane offsets must hold for it all the same.
Window* openWhereAsked(int16_t x, int16_t y, int16_t columns, int16_t rows, int16_t cellHeight,
                       int16_t title, int16_t withShadow) {
  const int16_t s = withShadow ? 8 : 0;
  if (s) columns = int16_t(columns + 1);
  x = int16_t(std::min<int>(x, SCREEN_WIDTH - columns * 8) & ~7);
  Window* w = allocateWindow(x, y, columns, rows, 8, cellHeight, title, s, 1);
  if (!w) w = allocateWindow(x, y, columns, rows, 8, cellHeight, title, s, 0);
  if (!w) return nullptr;
  pushWindow(w);
  saveUnder(w);
  return w;
}

// Where the windows of a random stack lie: their tops from line `highest` (0: the
// screen's top line) to line 299; with `wholeLines`, all with the same columns and left
// edge and no shadow, so that they trade whole saved lines.
struct StackShape {
  int16_t highest = 0;
  bool wholeLines = false;
};

// A random stack of windows over a random screen, each drawn in when it opens, then one
// of them raised by `raise`.
Outcome raiseOnRandomStack(uint32_t seed, void (*raise)(Window*), StackShape shape = {}) {
  const int16_t highest = shape.highest;
  std::mt19937 rng(seed);
  const uint16_t emsPages = rng() % 3 ? 0 : uint16_t(rng() % 2 ? 64 : 6);
  const uint32_t budget = rng() % 4 ? 400000 : 40000 + rng() % 60000;
  wm_test::startMachine(emsPages, budget, seed);
  std::vector<Window*> windows;
  const bool sameColumns = rng() % 3 == 0 || shape.wholeLines;
  const int count = 2 + int(rng() % 6);
  int16_t columns0 = int16_t(1 + rng() % 40), x0 = int16_t((rng() % 400) & ~7u);
  for (int i = 0; i < count; ++i) {
    int16_t columns = sameColumns ? columns0 : int16_t(1 + rng() % 40);
    int16_t x = sameColumns ? x0 : int16_t(rng() % 600);
    int16_t rows = int16_t(rng() % 7), cellHeight = rng() % 2 ? 18 : 16;
    int16_t title = int16_t(rng() % 3 * 10), y = int16_t(highest + int16_t(rng() % uint32_t(300 - highest)));
    const int16_t shadow = shape.wholeLines ? int16_t(0) : int16_t(rng() % 2);
    Window* w = highest < 0 ? openWhereAsked(x, y, columns, rows, cellHeight, title, shadow)
                            : createWindow(x, y, columns, rows, 8, cellHeight, title, shadow);
    if (!w) break;
    windows.push_back(w);
    for (int k = 0; k < 4; ++k)
      for (int16_t l = 0; l < w->pixelHeight; ++l)
        for (int16_t b = 0; b < w->columns; ++b)
          if (!wm_test::inShadowCorner(w, l, b))
            planeMemory(k)[uint16_t(w->vramOffset + 80 * l + b)] = uint8_t(rng());
  }
  Window* target = windows.empty() ? nullptr : windows[rng() % windows.size()];
  if (rng() % 4 == 0) machine::heap::failAllocation(1 + rng() % 4);

  calls.clear();
  tap(0x21, 0x0000);
  if (emsPages) tap(0x67, 0x0010);
  if (target) raise(target);
  const std::vector<Call> made = calls;
  machine::heap::failAllocation(0);

  Outcome o;
  // Whole lines of the raised window reaching above the top traded with a window above
  // it as wide, where the rotation runs past offset FFFFh.
  for (Window* a = windowStackTop; a && target && target->y < 0 && target->y + target->pixelHeight > 0; a = a->next)
    o.wrapped = o.wrapped || (a != target && a->x == target->x && a->columns == target->columns &&
                              a->shadow == 0 && target->shadow == 0 && a->y < 0);
  o.planes = wm_test::readPlanes();
  for (Window* w : windows) o.saveUnders.push_back(bytesOf(w));
  for (Window* w = windowStackTop; w; w = w->next)
    o.stack.push_back(size_t(std::find(windows.begin(), windows.end(), w) - windows.begin()));
  o.calls = made;
  o.bytesInUse = machine::heap::bytesInUse();
  o.blocksInUse = machine::heap::blocksInUse();
  o.allocations = machine::heap::allocationCount();
  o.largest = machine::heap::largestAvailable();
  return o;
}

// Every part of two outcomes the same: planes, save-unders, stack, calls and heap.
void expectSameOutcome(const Outcome& got, const Outcome& want) {
  EXPECT_TRUE(got.planes == want.planes);
  ASSERT_EQ(got.saveUnders.size(), want.saveUnders.size());
  for (size_t i = 0; i < want.saveUnders.size(); ++i)
    EXPECT_TRUE(got.saveUnders[i] == want.saveUnders[i]) << "window " << i;
  EXPECT_EQ(got.stack, want.stack);
  EXPECT_TRUE(got.calls == want.calls);
  EXPECT_EQ(got.bytesInUse, want.bytesInUse);
  EXPECT_EQ(got.blocksInUse, want.blocksInUse);
  EXPECT_EQ(got.allocations, want.allocations);
  EXPECT_EQ(got.largest, want.largest);
}

// In every width the processor has, the plain one included.
class RaiseReferenceMoves : public testing::TestWithParam<machine::Moves> {
 protected:
  void SetUp() override {
    if (!machine::movesAvailable(GetParam()))
      GTEST_SKIP() << "the processor lacks " << machine::missingInstructions(GetParam());
    moves = Moves(uint8_t(GetParam()));
  }
  static Moves moves;
  static void raise(Window* w) { raiseWithMoves(w, moves); }
};
Moves RaiseReferenceMoves::moves = Moves::Plain;

TEST_P(RaiseReferenceMoves, ARaiseLeavesWhatTheRaiseWithASnapshotLeft) {
  int raisedWithCalls = 0, failed = 0;
  for (uint32_t run = 0; run < 300; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    const Outcome want = raiseOnRandomStack(run, oldRaiseWindow);
    const Outcome got = raiseOnRandomStack(run, raise);
    expectSameOutcome(got, want);
    raisedWithCalls += !want.calls.empty();
    failed += std::any_of(want.calls.begin(), want.calls.end(), [](const Call& c) { return c.carryOut; });
    if (HasFailure()) return;
  }
  // The runs reach the raises that trade and the ones that run out of memory.
  EXPECT_GT(raisedWithCalls, 150);
  EXPECT_GT(failed, 20);
}

// Windows reaching above the screen's top: their lines' offsets in the planes wrap past
// FFFFh, as they do on the machine, and a run of whole lines is split where they wrap.
TEST_P(RaiseReferenceMoves, AWindowReachingAboveTheScreenLeavesWhatTheRaiseWithASnapshotLeft) {
  int wrapped = 0;
  for (uint32_t run = 0; run < 160; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    const StackShape shape{-160, run % 2 == 0};
    const Outcome want = raiseOnRandomStack(run, oldRaiseWindow, shape);
    const Outcome got = raiseOnRandomStack(run, raise, shape);
    expectSameOutcome(got, want);
    wrapped += want.wrapped;
    if (HasFailure()) return;
  }
  // The runs reach raises of whole lines that wrap.
  EXPECT_GT(wrapped, 4);
}

INSTANTIATE_TEST_SUITE_P(Moves, RaiseReferenceMoves,
                         testing::Values(machine::Moves::Plain, machine::Moves::Bytes16,
                                         machine::Moves::Bytes32, machine::Moves::Bytes64),
                         [](const testing::TestParamInfo<machine::Moves>& i) {
                           return std::string("Bytes") + machine::movesName(i.param);
                         });

}  // namespace
