// The mouse driver behind INT 33h: its functions in both conventions, range clamping,
// and the pointer it paints into the planes with its own save-under.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "machine/cpu.h"
#include "machine/memory.h"
#include "machine/mouse_driver.h"
#include "support/support.h"

namespace {

using machine::MouseConvention;
using machine::Registers;
namespace mouse = machine::mouse;

using testing_support::int33;

// Plane memory, each plane with the unused bytes that follow it up to the next segment,
// so a write past the last line shows up too.
using testing_support::PLANE_SEGMENT_BYTES;
constexpr uint32_t PLANE_SPAN = PLANE_SEGMENT_BYTES;

std::vector<uint8_t> planesSnapshot() { return testing_support::planeBytes(PLANE_SPAN); }
void fillPlanesRandomly(std::mt19937& rng) { testing_support::fillPlanes(rng, PLANE_SPAN); }

// What the planes must hold with the arrow drawn at (x, y) over `background`: the
// arrow's opaque pixels that fall on the screen in their colours, nothing else changed.
std::vector<uint8_t> withPointer(std::vector<uint8_t> background, int x, int y) {
  for (int row = 0; row < mouse::POINTER_HEIGHT; ++row) {
    for (int col = 0; col < mouse::POINTER_WIDTH; ++col) {
      int colour = mouse::pointerColour(col, row);
      int px = x + col, py = y + row;
      if (colour < 0 || px < 0 || px >= 640 || py < 0 || py >= 400) continue;
      for (int p = 0; p < 4; ++p) {
        uint8_t& b = background[p * PLANE_SPAN + uint32_t(py * 80 + px / 8)];
        uint8_t bit = uint8_t(0x80 >> (px % 8));
        b = (colour >> p) & 1 ? uint8_t(b | bit) : uint8_t(b & ~bit);
      }
    }
  }
  return background;
}

using testing_support::colourAt;

class MouseDriver : public ::testing::TestWithParam<MouseConvention> {
 protected:
  void SetUp() override { testing_support::powerOn({.mouse = GetParam()}); }
  void TearDown() override { machine::setPollHook(nullptr); }
  bool ms() const { return GetParam() == MouseConvention::ms; }
  uint16_t xRangeFunction() const { return ms() ? 0x07 : 0x10; }
  uint16_t yRangeFunction() const { return ms() ? 0x08 : 0x11; }
};

INSTANTIATE_TEST_SUITE_P(Conventions, MouseDriver,
                         ::testing::Values(MouseConvention::pc98, MouseConvention::ms),
                         [](const auto& info) {
                           return info.param == MouseConvention::ms ? "ms" : "pc98";
                         });

TEST_P(MouseDriver, ResetHidesAndRestoresWholeScreenRangeAndCentre) {
  int33(xRangeFunction(), 100, 200);
  int33(yRangeFunction(), 50, 60);
  int33(0x04, 150, 55);
  std::vector<uint8_t> before = planesSnapshot();
  int33(0x01);
  ASSERT_TRUE(mouse::state.shown);

  Registers r = int33(0x00);
  EXPECT_EQ(r.ax, 0xFFFF);
  EXPECT_EQ(r.bx, 2);
  EXPECT_FALSE(mouse::state.shown);
  EXPECT_EQ(planesSnapshot(), before);
  EXPECT_EQ(mouse::state.xMin, 0);
  EXPECT_EQ(mouse::state.xMax, 639);
  EXPECT_EQ(mouse::state.yMin, 0);
  EXPECT_EQ(mouse::state.yMax, 399);
  EXPECT_EQ(mouse::state.x, 320);
  EXPECT_EQ(mouse::state.y, 200);
  EXPECT_EQ(mouse::state.calls[0], 1u);
}

TEST(MouseDriverAbsent, NoConventionMeansNoVectorAndResetGivesZero) {
  testing_support::powerOn({.mouse = MouseConvention::none});
  EXPECT_EQ(machine::getVector(0x33).segment, 0);
  EXPECT_EQ(machine::getVector(0x33).offset, 0);
  EXPECT_EQ(int33(0x00).ax, 0);
  EXPECT_FALSE(mouse::state.installed);
}

TEST_P(MouseDriver, StateReportsButtonsInItsConventionAndGivesTheFrontEndItsTurn) {
  struct Case {
    bool left, right;
    uint16_t pc98Ax, pc98Bx, msBx;
  };
  const Case cases[] = {
      {false, false, 0x0000, 0x0000, 0},
      {true, false, 0xFFFF, 0x0000, 1},
      {false, true, 0x0000, 0xFFFF, 2},
      {true, true, 0xFFFF, 0xFFFF, 3},
  };
  for (const Case& c : cases) {
    // The front end acts at the poll inside function 3, and its input is what comes back.
    machine::setPollHook([&](machine::Poll kind) {
      if (kind != machine::Poll::mouseState) return;
      mouse::setHostPosition(17, 301);
      mouse::setHostButtons(c.left, c.right);
    });
    mouse::setHostButtons(!c.left, !c.right);
    Registers r = int33(0x03);
    EXPECT_EQ(r.cx, 17);
    EXPECT_EQ(r.dx, 301);
    if (ms()) {
      EXPECT_EQ(r.bx, c.msBx);
      EXPECT_EQ(r.ax, 0x03) << "AX is not a result in this convention";
    } else {
      EXPECT_EQ(r.ax, c.pc98Ax);
      EXPECT_EQ(r.bx, c.pc98Bx);
    }
  }
}

TEST_P(MouseDriver, OnlyItsOwnRangeFunctionsSetTheRange) {
  struct Case {
    uint16_t function;
    bool ownConvention;
    bool horizontal;
  };
  const Case cases[] = {
      {0x07, ms(), true}, {0x08, ms(), false}, {0x10, !ms(), true}, {0x11, !ms(), false}};
  for (const Case& c : cases) {
    testing_support::powerOn({.mouse = GetParam()});
    int33(c.function, 30, 90);
    int16_t lo = c.horizontal ? mouse::state.xMin : mouse::state.yMin;
    int16_t hi = c.horizontal ? mouse::state.xMax : mouse::state.yMax;
    if (c.ownConvention) {
      EXPECT_EQ(lo, 30) << c.function;
      EXPECT_EQ(hi, 90) << c.function;
    } else {
      EXPECT_EQ(lo, 0) << c.function;
      EXPECT_EQ(hi, c.horizontal ? 639 : 399) << c.function;
    }
    EXPECT_EQ(mouse::state.calls[c.function], 1u);
  }
}

TEST_P(MouseDriver, PositionsAreClampedToTheRange) {
  int33(xRangeFunction(), 10, 442);
  int33(yRangeFunction(), 5, 341);
  // A new range pulls the pointer (centred by power-on) inside it at once.
  int33(yRangeFunction(), 250, 341);
  EXPECT_EQ(mouse::state.y, 250);

  struct Case {
    int16_t x, y, wantX, wantY;
  };
  const Case cases[] = {
      {0, 0, 10, 250}, {639, 399, 442, 341}, {-5, 300, 10, 300}, {100, 260, 100, 260}};
  uint32_t sets = mouse::state.positionSetCount;
  for (const Case& c : cases) {
    mouse::setHostPosition(c.x, c.y);
    EXPECT_EQ(mouse::state.x, c.wantX);
    EXPECT_EQ(mouse::state.y, c.wantY);
    mouse::setHostPosition(200, 300);
    int33(0x04, uint16_t(c.x), uint16_t(c.y));
    EXPECT_EQ(mouse::state.x, c.wantX);
    EXPECT_EQ(mouse::state.y, c.wantY);
    EXPECT_EQ(mouse::state.positionSetCount, ++sets);
  }
}

TEST_P(MouseDriver, PointerIsAnArrowWithItsTipAtThePosition) {
  std::mt19937 rng(7);
  fillPlanesRandomly(rng);
  std::vector<uint8_t> background = planesSnapshot();
  int33(0x04, 100, 120);
  int33(0x01);
  EXPECT_EQ(planesSnapshot(), withPointer(background, 100, 120));
  // The hotspot is the outline's tip; the arrow is white inside a black outline.
  EXPECT_EQ(colourAt(100, 120), mouse::POINTER_OUTLINE_COLOUR);
  EXPECT_EQ(colourAt(101, 125), mouse::POINTER_FILL_COLOUR);
  EXPECT_EQ(colourAt(100, 133), mouse::POINTER_OUTLINE_COLOUR);  // the lower left corner
  int33(0x02);
  EXPECT_EQ(planesSnapshot(), background);
}

TEST_P(MouseDriver, PointerIsClippedAtTheScreenEdges) {
  struct Case {
    int16_t x, y;
  };
  // Past the right edge nothing wraps onto the next line; past the bottom nothing lands
  // in the memory after the plane.
  const Case cases[] = {{639, 399}, {635, 200}, {300, 392}, {633, 390}, {0, 0}};
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    fillPlanesRandomly(rng);
    std::vector<uint8_t> background = planesSnapshot();
    int33(0x04, uint16_t(c.x), uint16_t(c.y));
    int33(0x01);
    EXPECT_EQ(planesSnapshot(), withPointer(background, c.x, c.y)) << c.x << "," << c.y;
    int33(0x02);
    EXPECT_EQ(planesSnapshot(), background) << c.x << "," << c.y;
  }
}

// A long random run of moves, shows and hides, with the background redrawn now and then
// while the pointer is hidden (as the program does): the planes always hold the
// background plus at most the one arrow where the pointer is, so no trail is ever left.
TEST_P(MouseDriver, RandomRunLeavesNoTrail) {
  std::mt19937 rng(GetParam() == MouseConvention::ms ? 3 : 5);
  fillPlanesRandomly(rng);
  std::vector<uint8_t> background = planesSnapshot();
  bool shown = false;
  for (int step = 0; step < 400; ++step) {
    int16_t x = int16_t(rng() % 660) - 10, y = int16_t(rng() % 420) - 10;
    switch (rng() % 5) {
      case 0: mouse::setHostPosition(x, y); break;
      case 1: int33(0x04, uint16_t(x), uint16_t(y)); break;
      case 2:
        if (!shown) {
          int33(0x01);
          shown = true;
        }
        break;
      case 3:
        if (shown) {
          int33(0x02);
          shown = false;
        }
        break;
      case 4:
        if (!shown) {
          for (int i = 0; i < 500; ++i) machine::plane(rng() % 4)[rng() % 32000] = uint8_t(rng());
          background = planesSnapshot();
        }
        break;
    }
    ASSERT_EQ(mouse::state.shown, shown);
    if (shown)
      ASSERT_EQ(planesSnapshot(), withPointer(background, mouse::state.x, mouse::state.y))
          << "step " << step;
    else
      ASSERT_EQ(planesSnapshot(), background) << "step " << step;
  }
}

TEST(MouseDriverShowState, MicrosoftCountsAndPc98KeepsAFlag) {
  struct Case {
    MouseConvention convention;
    const char* calls;  // '+' show, '-' hide
    bool drawn;
  };
  const Case cases[] = {
      {MouseConvention::ms, "+", true},
      {MouseConvention::ms, "++-", false},  // the count stops at 0, one hide hides
      {MouseConvention::ms, "+--+", false},  // two hides need two shows
      {MouseConvention::ms, "+--++", true},
      {MouseConvention::pc98, "+--+", true},
      {MouseConvention::pc98, "++-", false},
  };
  for (const Case& c : cases) {
    testing_support::powerOn({.mouse = c.convention});
    for (const char* p = c.calls; *p; ++p) int33(*p == '+' ? 0x01 : 0x02);
    EXPECT_EQ(mouse::state.shown, c.drawn) << c.calls;
  }
}

}  // namespace
