// The menu selection loops.  A menu draws its items into an open framed window, gives
// each item a hotspot and lets the mouse pointer be its cursor: the item under the
// pointer is highlighted by the event pump, a click or Return chooses it, and the cursor
// keys move the pointer itself onto the next item.  listMenu shares the window's text
// columns among its item columns; gridMenu lays two-column cells over rows of text that
// the caller writes as whole strings.  Items are numbered column-major, c * itemRows + r.
// Item strings are cut where the window's text area ends, so a long label never runs
// over the frame; the cut falls between characters, never inside a Shift-JIS pair.
#include "input/menus.h"

#include "input/events.h"
#include "pc98/mouse.h"
#include "pc98/dos.h"
#include "text/draw.h"
#include "text/shiftjis.h"
#include "text/textout.h"
#include "wm/raise.h"
#include "wm/window.h"

namespace {

// The two loops differ only in their geometry.
struct MenuShape {
  Window* w;
  int16_t itemColumns, itemRows;
  bool grid;
  int16_t itemWidth;      // text columns per item column
  int16_t pointerOffset;  // listMenu: where in its item the pointer is put
};

// Text columns inside the frame: the two frame columns and a shadow's column are not text.
int16_t textColumns(const Window* w) { return int16_t(w->columns - 2 - w->shadow / 8); }

// Writes text at (column, row) of w, keeping only the whole characters that end before
// text column `limit`.
void writeClipped(Window* w, int16_t column, int16_t row, const char* text, int16_t limit) {
  char clipped[256];
  int16_t kept = 0;
  if (text != nullptr) {
    int16_t perByte = (w->textAttr & ATTR_DOUBLE_WIDTH) ? 2 : 1;
    int16_t room = int16_t(limit - column);
    int16_t used = 0;
    for (int16_t i = 0; text[i] != '\0';) {
      // A pair takes two columns; a lead byte at the very end still needs room for both.
      int16_t n = (isShiftJisLeadByte(uint8_t(text[i])) && text[i + 1] != '\0') ? 2 : 1;
      int16_t cost = int16_t((isShiftJisLeadByte(uint8_t(text[i])) ? 2 : 1) * perByte);
      if (used + cost > room || kept + n >= int16_t(sizeof clipped)) break;
      for (int16_t j = 0; j < n; ++j) clipped[kept++] = text[i + j];
      used = int16_t(used + cost);
      i = int16_t(i + n);
    }
  }
  clipped[kept] = '\0';
  writeString(w, column, row, clipped);
}

int16_t pointerY(const MenuShape& m, int16_t r) {
  const Window* w = m.w;
  return int16_t(w->y + w->titleHeight + r * w->cellHeight + w->cellHeight / 2);
}

// The pointer's x for cell column c: a grid puts it on the cell's second column when the
// loop starts and on its first after a cursor key.
int16_t pointerX(const MenuShape& m, int16_t c, bool afterKey) {
  const Window* w = m.w;
  if (!m.grid) return int16_t((c * m.itemWidth + m.pointerOffset) * w->cellWidth + w->x);
  return int16_t((2 * c + (afterKey ? 1 : 2)) * w->cellWidth + w->x);
}

// Colours, raise, the items drawn and their hotspots, the pointer on the first item.
void drawItems(const MenuShape& m, Hotspot* hotspots, const char* const* items,
               int16_t initialItem, int16_t itemColour, int16_t highlightColour) {
  Window* w = m.w;
  setWindowColours(w, itemColour, COLOUR_KEEP);
  // The pointer goes before the raise: a raise exchanges pixels with the windows above,
  // and a pointer still drawn there would put stale bytes back when it is taken away.
  mouseHide();
  raiseWindow(w);
  int16_t limit = textColumns(w);
  int16_t k = 0;
  for (int16_t c = 0; c < m.itemColumns; ++c) {
    for (int16_t r = 0; r < m.itemRows; ++r, ++k) {
      if (m.grid) {
        writeClipped(w, 0, k, items[k], limit);
        hotspots[k] = {int16_t(2 * c), r, 2, 0};
      } else {
        int16_t column = int16_t(c * m.itemWidth);
        writeClipped(w, int16_t(column + 1), r, items[k], limit);
        hotspots[k] = {column, r, m.itemWidth, 0};
      }
      // The first poll of the wait reads the new position back into mouseX and mouseY.
      if (k == initialItem) mouseSetPosition(pointerX(m, c, false), pointerY(m, r));
    }
  }
  hotspots[k].width = 0;
  addHotspotSet(w, hotspots, highlightColour);
}

// The cell a cursor key leads to from the cell under the pointer (none: cell 0, 0).
bool moveCell(const MenuShape& m, uint16_t e, int16_t& c, int16_t& r) {
  if (e != EV_RIGHT && e != EV_LEFT && e != EV_UP && e != EV_DOWN) return false;
  if (hoverIndex == -1) {
    c = 0;
    r = 0;
    return true;
  }
  c = int16_t(hoverIndex / m.itemRows);
  r = int16_t(hoverIndex % m.itemRows);
  if (e == EV_RIGHT) c = int16_t(c + 1 == m.itemColumns ? 0 : c + 1);
  if (e == EV_LEFT) c = int16_t(c == 0 ? m.itemColumns - 1 : c - 1);
  if (e == EV_UP) r = int16_t(r == 0 ? m.itemRows - 1 : r - 1);
  if (e == EV_DOWN) r = int16_t(r + 1 == m.itemRows ? 0 : r + 1);
  return true;
}

int16_t runMenu(MenuShape& m, const char* const* items, int16_t initialItem,
                int16_t itemColour, int16_t highlightColour) {
  // Without the array nothing is touched, and the result says so.
  // The pointer still goes down, as after any wait: a drag leaves it up, and the caller
  // may go on to close the window.
  int16_t count = int16_t(m.itemColumns * m.itemRows + 1);
  auto* hotspots = static_cast<Hotspot*>(dosAlloc(uint32_t(uint16_t(count)) * sizeof(Hotspot)));
  if (hotspots == nullptr) {
    mouseHide();
    return MENU_NO_MEMORY;
  }

  // The items drawn, their hotspots registered, the pointer on the initial item.
  drawItems(m, hotspots, items, initialItem, itemColour, highlightColour);

  // Wait for a choice, a cancel or a cursor key that moves the pointer to the next item.
  int16_t result;
  for (;;) {
    uint16_t e = waitEvent(m.w);
    if (e == EV_ENTER || e == EV_LCLICK) {
      result = hoverIndex;
      break;
    }
    if (e == EV_ESC || e == EV_RCLICK) {
      result = MENU_CANCEL;
      break;
    }
    int16_t c, r;
    if (!moveCell(m, e, c, r)) continue;
    // Set before the driver is told, so the next wait highlights the item at once.
    mouseX = pointerX(m, c, true);
    mouseY = pointerY(m, r);
    mouseSetPosition(mouseX, mouseY);
  }

  // The hotspots go before the caller sees the result.
  removeHotspotSet(hotspots);
  dosFree(hotspots);
  return result;
}

}  // namespace

int16_t listMenu(Window* window, const char* const* items, int16_t itemColumns, int16_t itemRows,
                 int16_t initialItem, int16_t itemColour, int16_t highlightColour) {
  MenuShape m{window, itemColumns, itemRows, false, 0, 0};
  m.itemWidth = int16_t(textColumns(window) / itemColumns);
  m.pointerOffset = int16_t(int16_t(m.itemWidth * 3) / 4);
  return runMenu(m, items, initialItem, itemColour, highlightColour);
}

int16_t gridMenu(Window* window, const char* const* items, int16_t itemColumns, int16_t itemRows,
                 int16_t initialItem, int16_t itemColour, int16_t highlightColour) {
  MenuShape m{window, itemColumns, itemRows, true, 2, 0};
  return runMenu(m, items, initialItem, itemColour, highlightColour);
}
