// The window manager's INT 67h calls, as the driver sees them: every call's registers in
// order, for creating, raising and closing windows with save-unders in EMS.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/cpu.h"
#include "machine/memory.h"
#include "wm/raise.h"
#include "wm/window.h"
#include "wm/wm_support.h"

namespace {

struct Call {
  uint16_t ax, bx, dx;
  bool operator==(const Call&) const = default;
};

std::vector<Call> calls;

// A handler beside the driver's own, in its segment (so the device name is found), that
// notes each call and passes it on.
constexpr uint16_t DRIVER = machine::EMS_DRIVER_SEGMENT, DRIVER_ENTRY = 0x0020, TAP = 0x0030;

void tapEms() {
  calls.clear();
  machine::installHandler(DRIVER, TAP, [](machine::Registers& r) {
    calls.push_back(Call{r.ax, r.bx, r.dx});
    machine::setVector(0x67, DRIVER, DRIVER_ENTRY);
    machine::raiseInterrupt(0x67, r);
    machine::setVector(0x67, DRIVER, TAP);
  });
  machine::setVector(0x67, DRIVER, TAP);
}

TEST(EmsBinding, CreateAndCloseMakeTheCallsOfTheSaveUnderLayout) {
  struct Case {
    int16_t columns, rows, titleHeight, shadow;
    int chunks;  // pixelHeight / linesPerChunk + 1
    int mapped;  // the chunks that hold lines
  } cases[] = {
      {26, 2, 0, 0, 1, 1},    // 44 lines of 104 bytes: one page
      {80, 15, 20, 0, 6, 6},  // 298 lines of 320 bytes, 51 to a page
      {80, 22, 0, 0, 8, 8},   // pulled onto the screen: 400 lines, the eighth page holds 43
      {64, 3, 2, 0, 2, 1},    // 64 lines of 256 bytes fill page 0; page 1 holds none
      // The whole width with a shadow: 312 lines, the last 8 (one column short at the
      // left) start on page 5 and end on page 6.
      {79, 16, 8, 1, 7, 7},
  };
  for (const Case& c : cases) {
    wm_test::startMachine(32, 400000, 5);
    ASSERT_EQ(emsAvailable, 1);
    tapEms();
    Window* w = createWindow(0, 0, c.columns, c.rows, 8, 18, c.titleHeight, c.shadow);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->inEms, 1);
    ASSERT_EQ(w->chunkCount, c.chunks) << c.columns << "x" << c.rows;
    uint16_t h = w->emsHandle;
    closeWindow(w);
    std::vector<Call> want = {{0x4200, 0, 0}, {0x4300, uint16_t(c.chunks), 0}};
    for (int pass = 0; pass < 2; ++pass)  // saving, then restoring, through frame slot 0
      for (int i = 0; i < c.mapped; ++i) want.push_back(Call{0x4400, uint16_t(i), h});
    want.push_back(Call{0x4500, 0, h});
    EXPECT_EQ(calls, want) << c.columns << "x" << c.rows;
  }
}

TEST(EmsBinding, RaiseMapsTheRaisedWindowInSlotZeroAndTheOneAboveInSlotOne) {
  wm_test::startMachine(32, 400000, 6);
  Window* w = createWindow(40, 40, 20, 2, 8, 18, 0, 0);
  Window* a = createWindow(80, 60, 20, 2, 8, 18, 0, 0);
  ASSERT_TRUE(w && a && w->inEms && a->inEms);
  tapEms();
  raiseWindow(w);
  // The snapshot is in conventional memory; the one rectangle they share is traded.
  const std::vector<Call> want = {{0x4400, 0, w->emsHandle}, {0x4401, 0, a->emsHandle}};
  EXPECT_EQ(calls, want);
  closeWindow(w);
  closeWindow(a);
}

}  // namespace
