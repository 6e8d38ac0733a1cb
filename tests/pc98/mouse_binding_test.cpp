// The program's binding to the mouse driver: which INT 33h calls each operation issues,
// how button states are read in both conventions, and the argument order of the range.
#include <gtest/gtest.h>

#include <vector>

#include "pc98/mouse.h"
#include "machine/cpu.h"
#include "machine/mouse_driver.h"
#include "support/support.h"

namespace {

using machine::MouseConvention;
using machine::Registers;
namespace driver = machine::mouse;

// The machine with the driver of convention c, and the program told which one it is.
void powerOnWith(MouseConvention c) {
  // The machine is powered on before mouseMode is set. Only the Microsoft convention gives 1; a
  // machine without a driver uses 0, like the PC-98 one.
  testing_support::powerOn({.mouse = c});
  mouseMode = c == MouseConvention::ms ? 1 : 0;
}

// A stand-in driver that records every call and answers function 3 with chosen registers.
struct FakeDriver {
  // Each entry is a copy of the registers as the program passed them, taken before any answer
  // overwrites them.
  std::vector<Registers> calls;
  Registers answer;

  // Takes INT 33h over from whatever driver is there, so the tests build it after powerOnWith.
  FakeDriver() {
    const uint16_t seg = 0x0B00, off = 0x0000;
    machine::installHandler(seg, off, [this](Registers& r) {
      calls.push_back(r);
      // Function 3 gets the whole prepared register set back. Any other function returns with its
      // registers unchanged.
      if (r.ax == 0x0003) r = answer;
    });
    machine::setVector(0x33, seg, off);
  }
  FakeDriver(const FakeDriver&) = delete;  // the handler holds this very record
};

TEST(MouseBinding, ResetTellsWhetherADriverIsThere) {
  struct Case {
    MouseConvention convention;
    bool present;
  };
  const Case cases[] = {{MouseConvention::pc98, true},
                        {MouseConvention::ms, true},
                        {MouseConvention::none, false}};
  for (const Case& c : cases) {
    powerOnWith(c.convention);
    // Only zero or nonzero matters, since the result's exact value is not part of what is checked.
    EXPECT_EQ(mouseReset() != 0, c.present);
  }
}

TEST(MouseBinding, ShowAndHideAreIssuedOnlyOnChange) {
  struct Case {
    const char* name;
    bool startShown;
    const char* ops;  // 's' mouseShow, 'h' mouseHide
    uint32_t shows, hides;
    bool drawnAfter;
  };
  // In "shhs" the first show and the first hide are issued, the second hide finds the pointer
  // hidden and issues nothing, and the last show is issued again: two shows, one hide.
  const Case cases[] = {
      {"show twice", false, "ss", 1, 0, true},
      {"hide while hidden", false, "h", 0, 0, false},
      {"hide then show", true, "hs", 1, 1, true},
      {"show hide hide show", false, "shhs", 2, 1, true},
  };
  for (MouseConvention convention : {MouseConvention::pc98, MouseConvention::ms}) {
    for (const Case& c : cases) {
      powerOnWith(convention);
      if (c.startShown) {
        mouseShow();
        // The show that only prepares the case must not count, so that "hs" is expected to give
        // one show and not two.
        driver::state.calls[1] = 0;
      }
      for (const char* p = c.ops; *p; ++p) *p == 's' ? mouseShow() : mouseHide();
      EXPECT_EQ(driver::state.calls[1], c.shows) << c.name;
      EXPECT_EQ(driver::state.calls[2], c.hides) << c.name;
      // The program's own flag and the driver's state are both checked, as they must agree after
      // every sequence.
      EXPECT_EQ(mouseShown, c.drawnAfter ? 1 : 0) << c.name;
      EXPECT_EQ(driver::state.shown, c.drawnAfter) << c.name;
    }
  }
}

TEST(MouseBinding, MicrosoftButtonBitsBecomeButtonStates) {
  struct Case {
    bool left, right;
    int16_t wantLeft, wantRight;
  };
  // A pressed button is reported as -1 and a released one as 0, whichever bit it came from.
  const Case cases[] = {{true, true, -1, -1},
                        {false, true, 0, -1},
                        {true, false, -1, 0},
                        {false, false, 0, 0}};
  powerOnWith(MouseConvention::ms);
  for (const Case& c : cases) {
    driver::setHostButtons(c.left, c.right);
    driver::setHostPosition(123, 45);
    // 7 is neither state, so a button that mouseGetState left unwritten would fail the comparison.
    int16_t x = 0, y = 0, left = 7, right = 7;
    mouseGetState(x, y, left, right);
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, 45);
    EXPECT_EQ(left, c.wantLeft);
    EXPECT_EQ(right, c.wantRight);
  }
}

TEST(MouseBinding, StateRegistersAreReadAsTheConventionSays) {
  struct Case {
    int16_t mode;
    uint16_t ax, bx, cx, dx;
    int16_t x, y, left, right;
  };
  // The position is read as signed in the same way for both modes: CX = FFF6h becomes x = -10. In
  // mode 1, BX = FFFCh has bits 0 and 1 clear, so both buttons are up despite the bits above them.
  const Case cases[] = {
      // The PC-9801 driver's state words pass through whatever they hold.
      {0, 0xFFFF, 0x0000, 10, 20, 10, 20, -1, 0},
      {0, 0x1234, 0x8001, 0xFFF6, 399, -10, 399, 0x1234, int16_t(0x8001)},
      {0, 0x0000, 0xFFFF, 639, 0, 639, 0, 0, -1},
      // The Microsoft driver's bits: only bits 0 and 1 of BX count, AX means nothing.
      {1, 0xFFFF, 0x0003, 1, 2, 1, 2, -1, -1},
      {1, 0xFFFF, 0x0002, 1, 2, 1, 2, 0, -1},
      {1, 0xFFFF, 0xFFFC, 1, 2, 1, 2, 0, 0},
      {1, 0x0000, 0x0000, 1, 2, 1, 2, 0, 0},
  };
  for (const Case& c : cases) {
    powerOnWith(MouseConvention::pc98);
    // Set after powering on, so that the mode alone decides how the registers are read; the fake
    // driver answers alike for both.
    mouseMode = c.mode;
    FakeDriver fake;
    fake.answer.ax = c.ax;
    fake.answer.bx = c.bx;
    fake.answer.cx = c.cx;
    fake.answer.dx = c.dx;
    int16_t x, y, left, right;
    mouseGetState(x, y, left, right);
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0].ax, 0x0003);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(left, c.left) << "mode " << c.mode << " ax " << c.ax << " bx " << c.bx;
    EXPECT_EQ(right, c.right) << "mode " << c.mode << " ax " << c.ax << " bx " << c.bx;
  }
}

TEST(MouseBinding, RangeTakesBothMinimumsFirst) {
  for (MouseConvention convention : {MouseConvention::pc98, MouseConvention::ms}) {
    powerOnWith(convention);
    // The order is x minimum, y minimum, x maximum, y maximum. All four values differ, so any two
    // swapped arguments would show in the driver's limits.
    mouseSetRange(10, 5, 442, 341);
    EXPECT_EQ(driver::state.xMin, 10);
    EXPECT_EQ(driver::state.xMax, 442);
    EXPECT_EQ(driver::state.yMin, 5);
    EXPECT_EQ(driver::state.yMax, 341);
    // The pointer cannot leave the new range.
    driver::setHostPosition(600, 390);
    // 600 is held at 442 and 390 at 341.
    EXPECT_EQ(driver::state.x, 442);
    EXPECT_EQ(driver::state.y, 341);
    // Widening the range again must let the pointer out to the corner, so a new range replaces the
    // old one.
    mouseSetRange(0, 0, 639, 399);
    driver::setHostPosition(639, 399);
    EXPECT_EQ(driver::state.x, 639);
    EXPECT_EQ(driver::state.y, 399);
  }
}

TEST(MouseBinding, EachOperationIssuesItsFunctionsInTheWholeOfAx) {
  struct Expect {
    uint16_t ax, cx, dx;
  };
  for (int16_t mode : {0, 1}) {
    powerOnWith(MouseConvention::pc98);
    mouseMode = mode;
    FakeDriver fake;
    mouseSetRange(1, 2, 3, 4);
    mouseSetPosition(-3, 250);
    // Show comes before hide because each is issued only on a change; hiding first would issue
    // nothing.
    mouseShow();
    mouseHide();
    // One range makes two calls, each with its minimum in CX and maximum in DX: 1 and 3 across,
    // then 2 and 4 down. The function numbers depend on the mode, while 04h, 01h and 02h are
    // shared. The x of -3 travels as FFFDh.
    std::vector<Expect> want = {{uint16_t(mode ? 0x07 : 0x10), 1, 3},
                                {uint16_t(mode ? 0x08 : 0x11), 2, 4},
                                {0x04, 0xFFFD, 250},
                                {0x01, 0, 0},
                                {0x02, 0, 0}};
    ASSERT_EQ(fake.calls.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      // All 16 bits are compared, so a leftover value in AH would fail.
      EXPECT_EQ(fake.calls[i].ax, want[i].ax) << "mode " << mode << " call " << i;
      // Show and hide take no arguments, so what CX and DX hold there is not checked.
      if (want[i].ax == 0x01 || want[i].ax == 0x02) continue;
      EXPECT_EQ(fake.calls[i].cx, want[i].cx) << "mode " << mode << " call " << i;
      EXPECT_EQ(fake.calls[i].dx, want[i].dx) << "mode " << mode << " call " << i;
    }
  }
}

TEST(MouseBinding, SetPositionMovesOnlyTheDriversPointer) {
  powerOnWith(MouseConvention::pc98);
  mouseSetPosition(200, 66);
  EXPECT_EQ(driver::state.x, 200);
  EXPECT_EQ(driver::state.y, 66);
  // One request must reach the driver as exactly one call.
  EXPECT_EQ(driver::state.positionSetCount, 1u);
}

}  // namespace
