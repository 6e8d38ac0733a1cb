// The binding to the resident mouse driver: each operation is one or two INT 33h calls
// with the function number in the whole of AX.  mouseMode picks the driver convention
// (0: NEC's PC-9801 driver, 1: Microsoft's), which decides how function 3 reports the
// buttons and which functions limit the range.  mouseShown keeps show and hide from
// being issued twice, so the driver's own show counter never drifts.  Callers above see
// only pixel positions and button states of BUTTON_UP or BUTTON_DOWN.
#include "pc98/mouse.h"

#include "pc98/interrupt.h"
#include "pc98/state.h"

int16_t& mouseMode = pc98Data().mouseMode;
int16_t& mouseShown = pc98Data().mouseShown;

namespace {

constexpr uint8_t MOUSE_INT = 0x33;

// Function numbers, shared by both drivers unless named for one.
constexpr uint16_t FN_RESET = 0x00;
constexpr uint16_t FN_SHOW = 0x01;
constexpr uint16_t FN_HIDE = 0x02;
constexpr uint16_t FN_GET_STATE = 0x03;
constexpr uint16_t FN_SET_POSITION = 0x04;
constexpr uint16_t FN_MS_X_RANGE = 0x07;
constexpr uint16_t FN_MS_Y_RANGE = 0x08;
constexpr uint16_t FN_PC98_X_RANGE = 0x10;
constexpr uint16_t FN_PC98_Y_RANGE = 0x11;

void callDriver(Registers& r) { int86(MOUSE_INT, r); }

void callWithCxDx(uint16_t function, int16_t cx, int16_t dx) {
  Registers r;
  r.ax = function;
  r.cx = uint16_t(cx);
  r.dx = uint16_t(dx);
  callDriver(r);
}

int16_t buttonFromBit(uint16_t bits, uint16_t mask) { return (bits & mask) ? BUTTON_DOWN : BUTTON_UP; }

}  // namespace

uint16_t mouseReset() {
  // With no driver the vector leads to a bare IRET and AX comes back as the 0 we put in.
  Registers r;
  r.ax = FN_RESET;
  callDriver(r);
  return r.ax;
}

void mouseShow() {
  if (mouseShown != 0) return;
  Registers r;
  r.ax = FN_SHOW;
  callDriver(r);
  mouseShown = 1;
}

void mouseHide() {
  if (mouseShown == 0) return;
  Registers r;
  r.ax = FN_HIDE;
  callDriver(r);
  mouseShown = 0;
}

void mouseGetState(int16_t& x, int16_t& y, int16_t& left, int16_t& right) {
  Registers r;
  r.ax = FN_GET_STATE;
  callDriver(r);
  x = int16_t(r.cx);
  y = int16_t(r.dx);
  if (mouseMode == 0) {
    // The PC-9801 driver's two state words pass through as they are.
    left = int16_t(r.ax);
    right = int16_t(r.bx);
  } else {
    left = buttonFromBit(r.bx, 0x0001);
    right = buttonFromBit(r.bx, 0x0002);
  }
}

void mouseSetPosition(int16_t x, int16_t y) { callWithCxDx(FN_SET_POSITION, x, y); }

void mouseSetRange(int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax) {
  // The two minimums come first in the arguments; each driver call takes one axis.
  if (mouseMode == 0) {
    callWithCxDx(FN_PC98_X_RANGE, xMin, xMax);
    callWithCxDx(FN_PC98_Y_RANGE, yMin, yMax);
  } else {
    callWithCxDx(FN_MS_X_RANGE, xMin, xMax);
    callWithCxDx(FN_MS_Y_RANGE, yMin, yMax);
  }
}
