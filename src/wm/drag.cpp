// Dragging a window with the mouse, and moving it.
//
// While the left button is held an outline of the window follows the pointer, XOR-drawn
// into the planes so that drawing it again takes it away; a second outline in fewer planes
// marks the old place.  On release the window travels to the outline's place through the
// save-unders, nothing of it redrawn.  The mouse driver draws its pointer into the same
// planes, so every outline is drawn with the pointer hidden, and the pointer is shown only
// while the loop reads the mouse.
#include "wm/drag.h"

#include <initializer_list>

#include "input/events.h"
#include "pc98/mouse.h"
#include "pc98/far.h"
#include "pc98/planes.h"
#include "wm/raise.h"
#include "wm/save_under.h"
#include "wm/window.h"

namespace {

constexpr uint16_t MOVING_OUTLINE = 7;  // blue, red and green planes
constexpr uint16_t OLD_PLACE = 3;       // blue and red only: the two show apart in green

}  // namespace

void xorOutline(int16_t x, int16_t y, int16_t width, int16_t height, uint16_t mask) {
  int16_t left = int16_t(x / 8);
  int16_t right = int16_t((x + width) / 8 - 1);
  int16_t bytes = int16_t(width / 8);
  for (int16_t k = 0; k < planeCount; ++k) {
    if (!(planeTable[k].colourBit & mask)) continue;
    uint8_t* plane = MK_FP(planeTable[k].segment, 0);
    // Top edge.
    uint16_t top = uint16_t(y * ROW_BYTES + left);
    for (int16_t i = 0; i < bytes; ++i) plane[uint16_t(top + i)] ^= 0xFF;
    // Bottom edge, one line below the rectangle; a window reaching the last line has it
    // below the screen.
    if (int16_t(y + height) < SCREEN_HEIGHT) {
      uint16_t bottom = uint16_t((y + height) * ROW_BYTES + left);
      for (int16_t i = 0; i < bytes; ++i) plane[uint16_t(bottom + i)] ^= 0xFF;
    }
    // The sides: the leftmost pixel of the first byte and the rightmost of the last.
    // The top corners are toggled twice and stay as they were.
    for (int16_t i = 0; i < height; ++i) {
      uint16_t row = uint16_t((y + i) * ROW_BYTES);
      plane[uint16_t(row + left)] ^= 0x80;
      plane[uint16_t(row + right)] ^= 0x01;
    }
  }
}

void dragWindow(Window* w) {
  int16_t pw = w->pixelWidth, ph = w->pixelHeight;

  // Where the window was grabbed, and a range that keeps it on the screen.
  int16_t offX = int16_t(mouseX - w->x), offY = int16_t(mouseY - w->y);
  mouseSetRange(offX, offY, int16_t(SCREEN_WIDTH - pw + offX), int16_t(SCREEN_HEIGHT - ph + offY));

  // Both outlines at the old place.
  int16_t lastX = mouseX, lastY = mouseY;
  mouseHide();
  xorOutline(w->x, w->y, pw, ph, OLD_PLACE);
  xorOutline(w->x, w->y, pw, ph, MOVING_OUTLINE);
  mouseShow();

  // Follow the pointer until the button comes up.
  for (;;) {
    int16_t left = 0, right = 0;
    mouseGetState(mouseX, mouseY, left, right);
    if (left == BUTTON_UP) break;
    if (mouseX == lastX && mouseY == lastY) continue;
    mouseHide();
    xorOutline(int16_t(lastX - offX), int16_t(lastY - offY), pw, ph, MOVING_OUTLINE);
    xorOutline(int16_t(mouseX - offX), int16_t(mouseY - offY), pw, ph, MOVING_OUTLINE);
    mouseShow();
    lastX = mouseX;
    lastY = mouseY;
  }

  // The window goes where the outline was last drawn.
  mouseHide();
  xorOutline(int16_t(lastX - offX), int16_t(lastY - offY), pw, ph, MOVING_OUTLINE);
  xorOutline(w->x, w->y, pw, ph, OLD_PLACE);
  mouseSetRange(0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1);
  moveWindow(w, int16_t(lastX - offX), int16_t(lastY - offY));
  mouseShow();
}

void moveWindow(Window* w, int16_t nx, int16_t ny) {
  // Out of the stack, with its own pixels in the snapshot.  Without memory for that
  // the window stays where it is.
  Window* snapshot = exchangeAbove(w);
  if (!snapshot) return;

  // The old place shows what lies beneath.
  restoreUnder(w);

  // The cursor keeps its place in the window.  Clearing the low bits of the distance
  // is the same as moving to the byte-aligned x.
  w->cursorX = int16_t(w->cursorX + ((nx - w->x) & ~7));
  w->cursorY = int16_t(w->cursorY + (ny - w->y));

  // The window and its snapshot take the new corner, x on a byte boundary.
  int16_t x = int16_t(nx & ~7);
  for (Window* v : {w, snapshot}) {
    v->x = x;
    v->y = ny;
    v->vramOffset = uint16_t(ny * ROW_BYTES + x / 8);
  }

  // Save the new background, then put the window's image over it.
  saveUnder(w);
  restoreUnder(snapshot);
  pushWindow(w);
  freeWindow(snapshot);
}
