// The resident mouse driver behind INT 33h.  Two drivers share this module: NEC's
// PC-9801 driver (buttons as two state words, ranges through functions 10h/11h, the
// pointer shown or hidden by a flag) and a Microsoft-compatible one (buttons as bits,
// ranges through 7/8, a show counter).  A function of the other driver does nothing.
// Like the real drivers it paints its pointer straight into the four graphics planes and
// keeps the bytes it covered, so hiding or moving the pointer puts them back exactly;
// the program therefore draws only while the pointer is hidden.  The front end feeds the
// device's position and buttons in; function 3 is where it gets its turn (machine::poll).
#include "machine/mouse_driver.h"

#include "machine/cpu.h"
#include "machine/memory.h"

namespace machine::mouse {

State state;

namespace {

// The arrow, row by row from the hotspot: '#' outline, '.' fill, ' ' transparent.
constexpr const char* POINTER_IMAGE[] = {
    "#          ",  // the tip: the hotspot
    "##         ",
    "#.#        ",
    "#..#       ",
    "#...#      ",
    "#....#     ",
    "#.....#    ",
    "#......#   ",
    "#.......#  ",
    "#........# ",
    "#.....#####",  // the head's lower edge
    "#..#..#    ",
    "#.# #..#   ",
    "##  #..#   ",  // the tail
    "     #..#  ",
    "      ##   ",
};
static_assert(sizeof(POINTER_IMAGE) / sizeof(POINTER_IMAGE[0]) == POINTER_HEIGHT);

constexpr bool imageRowsHaveWidth() {
  for (const char* row : POINTER_IMAGE) {
    int n = 0;
    while (row[n] != '\0') ++n;
    if (n != POINTER_WIDTH) return false;
  }
  return true;
}
static_assert(imageRowsHaveWidth());

bool msConvention() { return state.convention == MouseConvention::ms; }

int16_t clamp(int16_t v, int16_t lo, int16_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The byte column of the save-under's first column: floor(x / 8), also for x < 0.
int firstByteColumn(int x) { return x >> 3; }

// Copies the plane bytes under a pointer drawn at (x, y) into the save-under, or back
// (toScreen), skipping whatever lies off the screen.
void copyUnder(int x, int y, bool toScreen) {
  int column0 = firstByteColumn(x);
  for (int row = 0; row < POINTER_HEIGHT; ++row) {
    int line = y + row;
    if (line < 0 || line >= SCREEN_HEIGHT) continue;
    for (int b = 0; b < POINTER_SAVE_BYTES; ++b) {
      int column = column0 + b;
      if (column < 0 || column >= PLANE_ROW_BYTES) continue;
      for (int p = 0; p < 4; ++p) {
        uint8_t& screen = plane(p)[line * PLANE_ROW_BYTES + column];
        uint8_t& saved = state.under[p][row][b];
        if (toScreen)
          screen = saved;
        else
          saved = screen;
      }
    }
  }
}

void paintPixel(int px, int py, uint8_t colour) {
  uint32_t offset = uint32_t(py * PLANE_ROW_BYTES + px / 8);
  uint8_t bit = uint8_t(0x80 >> (px & 7));
  for (int p = 0; p < 4; ++p) {
    uint8_t& byte = plane(p)[offset];
    byte = (colour >> p) & 1 ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
  }
}

// Save what lies under the pointer's box, then paint the arrow, clipped to the screen.
void drawPointer() {
  state.drawnX = state.x;
  state.drawnY = state.y;
  copyUnder(state.drawnX, state.drawnY, false);
  for (int row = 0; row < POINTER_HEIGHT; ++row) {
    for (int col = 0; col < POINTER_WIDTH; ++col) {
      int colour = pointerColour(col, row);
      int px = state.drawnX + col, py = state.drawnY + row;
      if (colour < 0 || px < 0 || px >= SCREEN_WIDTH || py < 0 || py >= SCREEN_HEIGHT) continue;
      paintPixel(px, py, uint8_t(colour));
    }
  }
  state.shown = true;
}

void erasePointer() {
  copyUnder(state.drawnX, state.drawnY, true);
  state.shown = false;
}

// Puts the pointer at (x, y), clamped to the range, moving the drawn image with it.
void placePointer(int16_t x, int16_t y) {
  int16_t nx = clamp(x, state.xMin, state.xMax);
  int16_t ny = clamp(y, state.yMin, state.yMax);
  if (nx == state.x && ny == state.y) return;
  bool drawn = state.shown;
  if (drawn) erasePointer();
  state.x = nx;
  state.y = ny;
  if (drawn) drawPointer();
}

// Functions 7/8 and 10h/11h.  As the Microsoft driver does, limits given the wrong way
// round are swapped; the pointer is pulled inside the new range at once.
void setRange(bool horizontal, int16_t a, int16_t b) {
  int16_t lo = a < b ? a : b, hi = a < b ? b : a;
  if (horizontal) {
    state.xMin = lo;
    state.xMax = hi;
  } else {
    state.yMin = lo;
    state.yMax = hi;
  }
  placePointer(state.x, state.y);
}

// Function 0: pointer hidden, whole screen, centred.  AX = FFFFh (installed), BX = 2
// buttons.
void reset(Registers& r) {
  if (state.shown) erasePointer();
  state.showCount = -1;
  state.xMin = 0;
  state.xMax = SCREEN_WIDTH - 1;
  state.yMin = 0;
  state.yMax = SCREEN_HEIGHT - 1;
  state.x = SCREEN_WIDTH / 2;
  state.y = SCREEN_HEIGHT / 2;
  r.ax = 0xFFFF;
  r.bx = 2;
}

void show() {
  if (msConvention()) {
    if (state.showCount < 0) ++state.showCount;
    if (state.showCount == 0 && !state.shown) drawPointer();
  } else if (!state.shown) {
    drawPointer();
  }
}

void hide() {
  if (msConvention()) {
    if (state.showCount > INT16_MIN) --state.showCount;
  }
  if (state.shown) erasePointer();
}

void getState(Registers& r) {
  poll(Poll::mouseState);
  r.cx = uint16_t(state.x);
  r.dx = uint16_t(state.y);
  if (msConvention()) {
    r.bx = uint16_t((state.left ? 1 : 0) | (state.right ? 2 : 0));
  } else {
    r.ax = state.left ? 0xFFFF : 0;
    r.bx = state.right ? 0xFFFF : 0;
  }
}

void interrupt33(Registers& r) {
  uint16_t function = r.ax;
  if (function < sizeof(state.calls) / sizeof(state.calls[0])) ++state.calls[function];
  bool ms = msConvention();
  switch (function) {
    case 0x00: reset(r); break;
    case 0x01: show(); break;
    case 0x02: hide(); break;
    case 0x03: getState(r); break;
    case 0x04:
      ++state.positionSetCount;
      placePointer(int16_t(r.cx), int16_t(r.dx));
      break;
    case 0x07: if (ms) setRange(true, int16_t(r.cx), int16_t(r.dx)); break;
    case 0x08: if (ms) setRange(false, int16_t(r.cx), int16_t(r.dx)); break;
    case 0x10: if (!ms) setRange(true, int16_t(r.cx), int16_t(r.dx)); break;
    case 0x11: if (!ms) setRange(false, int16_t(r.cx), int16_t(r.dx)); break;
    default: break;  // not a function of these drivers: registers untouched
  }
}

}  // namespace

int pointerColour(int col, int row) {
  if (col < 0 || col >= POINTER_WIDTH || row < 0 || row >= POINTER_HEIGHT) return -1;
  switch (POINTER_IMAGE[row][col]) {
    case '#': return POINTER_OUTLINE_COLOUR;
    case '.': return POINTER_FILL_COLOUR;
    default: return -1;
  }
}

void powerOn(MouseConvention convention) {
  state = State{};
  state.convention = convention;
  // Without a driver vector 33h stays 0:0, so INT 33h is a bare IRET and function 0
  // comes back with AX = 0: "no driver", as the program tests.
  if (convention == MouseConvention::none) return;
  installHandler(MOUSE_DRIVER_SEGMENT, HANDLER_OFFSET, interrupt33);
  setVector(0x33, MOUSE_DRIVER_SEGMENT, HANDLER_OFFSET);
  state.installed = true;
}

void setHostPosition(int16_t x, int16_t y) { placePointer(x, y); }

void setHostButtons(bool left, bool right) {
  state.left = left;
  state.right = right;
}

}  // namespace machine::mouse
