// The save-under copy and the raise's exchange at every width the processor has, against
// the plain (word at a time) instance, over thousands of seeded random cases each: the
// machine's memory, every save-under and the stack come out the same byte for byte.  A
// width the processor lacks is skipped, naming the instructions it lacks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "machine/memory.h"
#include "machine/moves.h"
#include "pc98/dos.h"
#include "pc98/planes.h"
#include "support/differential.h"
#include "wm/raise.h"
#include "wm/save_under.h"
#include "wm/window.h"
#include "wm/wm_support.h"

namespace {

using testing_support::expectSameInEveryCase;

// Every save-under byte of w, line by line, plane by plane (EMS pages through slot 0).
std::vector<uint8_t> savedBytes(Window* w) {
  std::vector<uint8_t> v;
  for (int l = 0; l < w->pixelHeight; ++l)
    for (int k = 0; k < planeCount; ++k)
      for (int b = 0; b < w->columns; ++b) v.push_back(testing_support::savedByte(w, l, k, b));
  return v;
}

// The memory a plane's segment reaches (all 64 KB of it: the offsets of a window above
// the screen's top wrap past FFFFh), and conventional memory, where the heap is.
struct Region {
  uint32_t first, end;
};
constexpr Region PLANE_REGIONS[] = {
    {0xA8000, 0xC8000},  // segments A800h, B000h and B800h
    {0xE0000, 0xF0000},  // segment E000h
};
constexpr Region ALL_REGIONS[] = {
    {0x00000, 0xA0000},  // conventional memory
    {0xA8000, 0xC8000},
    {0xE0000, 0xF0000},
};

template <size_t N>
std::vector<uint8_t> machineMemory(const Region (&regions)[N]) {
  std::vector<uint8_t> v;
  for (const Region& r : regions) v.insert(v.end(), machine::memory + r.first, machine::memory + r.end);
  return v;
}

// The planes' segments filled with noise, another for every seed.
void fillSegments(uint32_t seed) {
  static const std::vector<uint8_t> noise = [] {
    std::mt19937 rng(5);
    std::vector<uint8_t> v(0x40000);
    for (uint8_t& b : v) b = uint8_t(rng());
    return v;
  }();
  size_t at = (seed * 7919u) % 0x10000;
  for (const Region& r : PLANE_REGIONS) {
    std::memcpy(machine::memory + r.first, noise.data() + at, r.end - r.first);
    at += 0x1000;
  }
}

// Where two byte strings first differ, or nothing.
std::string firstDifference(const char* what, const std::vector<uint8_t>& got,
                            const std::vector<uint8_t>& want) {
  if (got.size() != want.size()) return std::string(what) + ": sizes differ";
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i]) {
      std::ostringstream s;
      s << what << " byte " << std::hex << i << ": " << int(got[i]) << " against the plain " << int(want[i]);
      return s.str();
    }
  return "";
}

class KernelsAtEveryWidth : public testing::TestWithParam<machine::Moves> {
 protected:
  void SetUp() override {
    if (!machine::movesAvailable(GetParam()))
      GTEST_SKIP() << "the processor lacks " << machine::missingInstructions(GetParam());
  }
  Moves moves() const { return Moves(uint8_t(GetParam())); }
};

// A window of any width and line count at any byte column, now and then at x = 0, the
// whole screen's width, or reaching above the screen's top, with or without a shadow,
// three or four planes, in EMS or conventional memory.
struct SaveUnderCase {
  int16_t x, y, columns, rows, cellHeight, titleHeight, shadow, planes, ems;
  std::string describe() const {
    std::ostringstream s;
    s << columns << " columns at " << x << "," << y << ", " << rows << " rows of " << cellHeight
      << " + " << titleHeight << (shadow ? ", shadow, " : ", ") << planes << " planes"
      << (ems ? ", EMS" : "");
    return s.str();
  }
};

SaveUnderCase saveUnderCase(std::mt19937& rng) {
  SaveUnderCase c{};
  const uint32_t shape = rng() % 6;
  c.columns = int16_t(shape == 0 ? 80 : 1 + rng() % 80);
  c.x = int16_t(shape == 1 ? 0 : 8 * int16_t(rng() % (81 - c.columns)));
  c.rows = int16_t(rng() % 12);
  c.cellHeight = int16_t(16 + rng() % 3);
  c.titleHeight = int16_t(rng() % 21);
  c.shadow = int16_t(rng() % 2 ? 8 : 0);
  c.planes = int16_t(rng() % 4 ? 4 : 3);
  c.ems = int16_t(rng() % 2);
  const int height = c.rows * c.cellHeight + c.titleHeight + c.shadow + 8;
  c.y = int16_t(shape == 2 ? -int(rng() % 200) : int(rng() % uint32_t(std::max(1, 401 - height))));
  return c;
}

TEST_P(KernelsAtEveryWidth, SaveUnderCopiesAndRestoresAsThePlainMovesDo) {
  wm_test::startMachine(32, 400000, 1);
  expectSameInEveryCase(2000, [&](uint32_t seed, uint64_t& size) -> std::string {
    std::mt19937 rng(seed);
    const SaveUnderCase c = saveUnderCase(rng);
    planeCount = c.planes;
    Window* w = allocateWindow(c.x, c.y, c.columns, c.rows, 8, c.cellHeight, c.titleHeight, c.shadow, c.ems);
    if (!w) return "no window for " + c.describe();
    size = uint64_t(w->columns) * uint64_t(w->pixelHeight);
    fillSegments(seed);
    // Saving: the same save-under, and nothing else in the machine changed.
    saveUnderWith(w, Moves::Plain);
    const std::vector<uint8_t> want = savedBytes(w), wantMemory = machineMemory(PLANE_REGIONS);
    saveUnderWith(w, moves());
    std::string differs = firstDifference("save-under", savedBytes(w), want);
    if (differs.empty()) differs = firstDifference("memory after saving", machineMemory(PLANE_REGIONS), wantMemory);
    // Restoring over another screen: the same memory, the save-under as it was.
    fillSegments(seed + 1);
    restoreUnderWith(w, Moves::Plain);
    const std::vector<uint8_t> restored = machineMemory(PLANE_REGIONS);
    fillSegments(seed + 1);
    restoreUnderWith(w, moves());
    if (differs.empty()) differs = firstDifference("memory after restoring", machineMemory(PLANE_REGIONS), restored);
    if (differs.empty()) differs = firstDifference("save-under after restoring", savedBytes(w), want);
    freeWindow(w);
    planeCount = 4;
    return differs.empty() ? "" : c.describe() + ": " + differs;
  });
}

// A stack of windows over a random screen, the raised one covered by the others: now
// and then all at x = 0, reaching above the screen's top, or as wide as the raised one
// and covering its top, middle or bottom lines.  The heap's memory is dirtied first, so
// that a raise that reads memory it did not write meets other bytes than zero.
struct Stack {
  std::vector<Window*> windows;  // in the order opened
  Window* raised = nullptr;
  std::string shape;
};

Window* openAt(int16_t x, int16_t y, int16_t columns, int16_t rows, int16_t title, int16_t shadow) {
  Window* w = allocateWindow(x, y, columns, rows, 8, 18, title, shadow, 1);
  if (!w) w = allocateWindow(x, y, columns, rows, 8, 18, title, shadow, 0);
  if (!w) return nullptr;
  pushWindow(w);
  saveUnder(w);
  return w;
}

Stack openStack(uint32_t seed) {
  std::mt19937 rng(seed);
  testing_support::powerOn({.emsPages = uint16_t(rng() % 3 ? 32 : 0), .heapBytes = 400000});
  emsAvailable = detectEms();
  fillSegments(seed);
  // Dirty heap: blocks filled with noise and given back.
  std::vector<void*> blocks;
  for (int i = 0; i < 8; ++i)
    if (void* b = dosAlloc(uint16_t(2000 + rng() % 20000))) {
      for (uint16_t j = 0; j < 2000; ++j) static_cast<uint8_t*>(b)[j] = uint8_t(rng());
      blocks.push_back(b);
    }
  for (void* b : blocks) dosFree(b);

  Stack s;
  const uint32_t shape = rng() % 4;
  s.shape = shape == 0 ? "at x = 0" : shape == 1 ? "above the top" : shape == 2 ? "as wide" : "anywhere";
  const int16_t columns = int16_t(1 + rng() % 60), rows = int16_t(rng() % 8);
  const int16_t shadow = int16_t(rng() % 3 == 0 ? 8 : 0);
  const int16_t x = shape == 0 ? 0 : int16_t(8 * (rng() % uint32_t(81 - columns)));
  const int16_t height = int16_t(rows * 18 + 8 + shadow);
  const int16_t y = shape == 1 ? int16_t(-int16_t(rng() % 160)) : int16_t(rng() % uint32_t(401 - height));
  s.raised = openAt(x, y, columns, rows, 0, shadow);
  if (!s.raised) return s;
  wm_test::paintWindow(s.raised, 1);
  s.windows.push_back(s.raised);
  const int count = 1 + int(rng() % 6);
  for (int i = 0; i < count; ++i) {
    int16_t ax, ay, ac, ar, at = 0;
    const int16_t as = int16_t(rng() % 3 == 0 ? 8 : 0);
    if (shape == 2) {
      // As wide as the raised window, over its top, its middle or its bottom lines.
      ac = columns;
      ax = x;
      ar = 0;
      at = int16_t(rng() % std::max(1, height / 2));
      const int16_t h = int16_t(at + 8 + as), where = int16_t(rng() % 3);
      ay = where == 0 ? y : where == 1 ? int16_t(y + (height - h) / 2) : int16_t(y + height - h);
      if (as) ac = int16_t(std::max(1, columns - 1));  // the shadow takes a column more
    } else {
      ac = int16_t(1 + rng() % 60);
      ar = int16_t(rng() % 8);
      ax = shape == 0 ? 0 : int16_t(8 * int16_t(rng() % uint32_t(81 - ac)));
      const int16_t ah = int16_t(ar * 18 + 8 + as);
      ay = shape == 1 ? int16_t(y + int16_t(rng() % uint32_t(std::max(1, int(height)))))
                      : int16_t(rng() % uint32_t(std::max(1, 401 - ah)));
      if (int16_t(ay + ah) > 400) ay = int16_t(400 - ah);
    }
    if (Window* a = openAt(ax, ay, ac, ar, at, as)) {
      wm_test::paintWindow(a, uint8_t(2 + i));
      s.windows.push_back(a);
    }
  }
  return s;
}

struct RaiseOutcome {
  std::vector<uint8_t> memory;
  std::vector<std::vector<uint8_t>> saveUnders;
  std::vector<size_t> stack;  // places in `windows`, top first
  uint64_t size = 0;
  std::string shape;
};

RaiseOutcome raiseOnStack(uint32_t seed, Moves moves) {
  Stack s = openStack(seed);
  RaiseOutcome o;
  o.shape = s.shape;
  if (!s.raised) return o;
  raiseWithMoves(s.raised, moves);
  o.memory = machineMemory(ALL_REGIONS);
  for (Window* w : s.windows) {
    o.saveUnders.push_back(savedBytes(w));
    o.size += uint64_t(w->columns) * uint64_t(w->pixelHeight);
  }
  for (Window* w = windowStackTop; w; w = w->next)
    for (size_t i = 0; i < s.windows.size(); ++i)
      if (s.windows[i] == w) o.stack.push_back(i);
  return o;
}

TEST_P(KernelsAtEveryWidth, ARaiseTradesAsThePlainMovesDo) {
  int raised = 0;
  expectSameInEveryCase(1000, [&](uint32_t seed, uint64_t& size) -> std::string {
    const RaiseOutcome want = raiseOnStack(seed, Moves::Plain);
    const RaiseOutcome got = raiseOnStack(seed, moves());
    size = want.size;
    raised += want.stack.size() > 1 && want.stack[0] == 0;
    std::string differs = firstDifference("memory", got.memory, want.memory);
    for (size_t i = 0; differs.empty() && i < want.saveUnders.size(); ++i)
      differs = firstDifference(("save-under of window " + std::to_string(i)).c_str(),
                                got.saveUnders[i], want.saveUnders[i]);
    if (differs.empty() && got.stack != want.stack) differs = "the stack's order";
    return differs.empty() ? "" : want.shape + ", " + std::to_string(want.saveUnders.size()) +
                                      " windows: " + differs;
  });
  // Most cases raise the window through a stack over it.
  EXPECT_GT(raised, 800);
}

INSTANTIATE_TEST_SUITE_P(Moves, KernelsAtEveryWidth,
                         testing::Values(machine::Moves::Bytes16, machine::Moves::Bytes32,
                                         machine::Moves::Bytes64),
                         [](const testing::TestParamInfo<machine::Moves>& i) {
                           return std::string("Bytes") + machine::movesName(i.param);
                         });

}  // namespace
