// Text cursor, colours and string output.  A window addresses its text by column and
// row of its cell grid; this turns them into the window's pixel text cursor, remembers
// the window last addressed (currentWindow), changes attributes and colours, and writes
// zero-terminated Shift-JIS strings one byte at a time through putChar.  All cursor
// arithmetic is 16-bit signed, as the program's own integers are.
#include "text/textout.h"

#include "text/draw.h"
#include "wm/window.h"
#include "text/state.h"

// Start-up positions the cursor of screenWindow first; until then text goes there too
// (the record's initial image points it there).
Window*& currentWindow = textData().currentWindow;

void setTextCursor(Window* window, int16_t column, int16_t row) {
  // Text in a framed window starts one cell in from its left edge, clear of the frame.
  if (window != &screenWindow) column = int16_t(column + 1);
  currentWindow = window;
  window->cursorX = int16_t(window->x + column * window->cellWidth);
  // A 16-row glyph sits in the middle of a taller cell; a shorter cell puts it at the top.
  // The division truncates towards zero, so a 17-row cell gives 0 as well.
  int16_t centre = int16_t((window->cellHeight - 16) / 2);
  if (centre < 0) centre = 0;
  window->cursorY =
      int16_t(window->y + window->titleHeight + row * window->cellHeight + centre);
}

void setTextAttr(Window* window, uint16_t bits, uint16_t operation) {
  switch (operation) {
    case ATTR_CLEAR:
      window->textAttr = uint16_t(window->textAttr & ~bits);
      break;
    case ATTR_SET:
      window->textAttr = uint16_t(window->textAttr | bits);
      break;
    case ATTR_TOGGLE:
      window->textAttr = uint16_t(window->textAttr ^ bits);
      break;
    case ATTR_ASSIGN:
      window->textAttr = bits;
      break;
    default:  // an unknown operation changes nothing
      break;
  }
}

void putString(Window* window, const char* text) {
  if (text == nullptr) return;
  // A string may end between the bytes of a pair: the lead byte then waits, and the next
  // byte output to any window completes it.
  for (const char* p = text; *p != '\0'; ++p) putChar(window, uint8_t(*p));
}

void writeString(Window* window, int16_t column, int16_t row, const char* text) {
  setTextCursor(window, column, row);
  putString(window, text);
}

void setWindowColours(Window* window, int16_t fgColor, int16_t bgColor) {
  // Nothing is redrawn; the colours apply to what is written from now on.
  if (fgColor != COLOUR_KEEP) window->fgColor = fgColor;
  if (bgColor != COLOUR_KEEP) window->bgColor = bgColor;
}

void setCurrentColours(int16_t fgColor, int16_t bgColor) {
  if (currentWindow != nullptr) setWindowColours(currentWindow, fgColor, bgColor);
}
