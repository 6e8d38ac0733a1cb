// The event pump and hotspots.  Every input reaches the program as one 16-bit event code
// from waitEvent, which busy-polls the console (DOS functions 0Bh and 07h) and the mouse
// driver, and meanwhile keeps the hotspot under the pointer highlighted.  A hotspot is a
// run of text cells in a framed window with 8-pixel cells, so one text column is one
// byte of a plane line and a highlight is a plain XOR of whole bytes in the planes that
// turn the window's background into the highlight colour.  XOR twice is nothing, which
// is why nothing has to be redrawn when the highlight moves or goes.  The mouse driver
// paints its pointer into the same planes, so the pointer is hidden around every XOR.
#include "input/events.h"

#include "pc98/mouse.h"
#include "input/state.h"
#include "pc98/console.h"
#include "pc98/dos.h"
#include "pc98/planes.h"
#include "text/textout.h"
#include "wm/window.h"

HotspotSet*& hotspotSets = inputData().hotspotSets;
int16_t& hoverIndex = inputData().hoverIndex;
int16_t &mouseX = inputData().mouseX, &mouseY = inputData().mouseY;
int16_t &lastLeftButton = inputData().lastLeftButton,
        &lastRightButton = inputData().lastRightButton;

namespace {

// The console sends 06h as the first byte of a two-byte code the program has no use for.
constexpr uint8_t KEY_PAIR_PREFIX = 0x06;

struct Hit {
  HotspotSet* set;
  int16_t index;
};

// The text cell of window w under the pointer, in w's text grid: column 0 is the cell
// right of the frame column, row 0 starts below the title bar.  Above the text rows the
// row is -1 even where the division would truncate to 0.
void pointerCell(const Window* w, int16_t& column, int16_t& row) {
  column = int16_t(int16_t(mouseX - w->x) / w->cellWidth - 1);
  int16_t d = int16_t(mouseY - w->y - w->titleHeight);
  row = d < 0 ? int16_t(-1) : int16_t(d / w->cellHeight);
}

// The first hotspot of w's sets under the pointer that no other window covers.
Hit hitTest(Window* w) {
  for (HotspotSet* s = hotspotSets; s; s = s->next) {
    if (s->window != w) continue;
    int16_t column, row;
    pointerCell(w, column, row);
    for (int16_t i = 0; s->hotspots[i].width != 0; ++i) {
      const Hotspot& h = s->hotspots[i];
      if (h.row != row || column < h.column || column >= int16_t(h.column + h.width)) continue;
      // Only the first match of a set counts; a covered one gives the set up.
      Window* top = windowAtMouse();
      if (top == w || top == nullptr) return {s, i};
      break;
    }
  }
  return {nullptr, -1};
}

// Inverts hotspot i of set s with the pointer out of the planes.
void toggleHotspot(HotspotSet* s, int16_t i) {
  const Hotspot& h = s->hotspots[i];
  mouseHide();
  invertHotspot(s->window, h.column, h.row, h.width, s->planeMask);
  mouseShow();
}

}  // namespace

uint16_t pollEvent() {
  // Keys first: while any wait, the buttons are not looked at at all.
  if (dosKeyAvailable()) {
    uint8_t byte = dosReadKey();
    if (byte == KEY_PAIR_PREFIX) {
      dosReadKey();  // the second byte of the pair goes with it
      return EV_NONE;
    }
    return byte;
  }
  // No key: the mouse state, which also updates mouseX and mouseY.
  int16_t left, right;
  mouseGetState(mouseX, mouseY, left, right);
  // One change per poll, the left button first; only a press is an event.
  if (left != lastLeftButton) {
    lastLeftButton = left;
    return left != 0 ? EV_LCLICK : EV_NONE;
  }
  if (right != lastRightButton) {
    lastRightButton = right;
    return right != 0 ? EV_RCLICK : EV_NONE;
  }
  return EV_NONE;
}

uint16_t waitEvent(Window* window) {
  // The CRT BIOS is left in code access while we wait.
  mouseShow();
  hoverIndex = -1;
  HotspotSet* previous = nullptr;
  setKcgMode(KCG_CODE_ACCESS);

  uint16_t e;
  for (;;) {
    // The old highlight always goes before the new one is drawn.
    Hit hit = hitTest(window);
    if (hit.set != previous || hit.index != hoverIndex) {
      if (hoverIndex != -1) toggleHotspot(previous, hoverIndex);
      if (hit.index != -1) toggleHotspot(hit.set, hit.index);
      hoverIndex = hit.index;
      previous = hit.set;
    }
    // One poll; anything but EV_NONE ends the wait.
    e = pollEvent();
    if (e != EV_NONE) break;
  }

  // hoverIndex stays: it tells the caller what was under the pointer.
  setKcgMode(KCG_DOT_ACCESS);
  mouseHide();
  if (hoverIndex != -1) {
    const Hotspot& h = previous->hotspots[hoverIndex];
    invertHotspot(previous->window, h.column, h.row, h.width, previous->planeMask);
  }
  return e;
}

uint16_t waitEventInWindow(Window* window) {
  setTextCursor(window, 0, 0);
  return waitEvent(window);
}

void addHotspotSet(Window* window, Hotspot* hotspots, int16_t highlightColour) {
  if (hotspots == nullptr) return;
  auto* set = static_cast<HotspotSet*>(dosAlloc(sizeof(HotspotSet)));
  if (set == nullptr) return;
  set->window = window;
  set->hotspots = hotspots;
  // Colour bit i is plane i, so these planes turn bgColor into the highlight colour.
  set->planeMask = highlightColour < 0 ? 0 : uint16_t(highlightColour ^ window->bgColor);
  set->next = hotspotSets;
  hotspotSets = set;
}

void removeHotspotSet(Hotspot* hotspots) {
  if (hotspots == nullptr) return;
  for (HotspotSet** link = &hotspotSets; *link; link = &(*link)->next) {
    HotspotSet* s = *link;
    if (s->hotspots != hotspots) continue;
    *link = s->next;
    dosFree(s);
    return;
  }
}

void invertHotspot(Window* window, int16_t column, int16_t row, int16_t width, uint16_t planeMask) {
  if (planeMask == 0) return;
  // The +1 steps over the frame column; offsets are 16-bit, as in the plane segment.
  uint16_t start = uint16_t(
      uint16_t(window->y + window->titleHeight + row * window->cellHeight) * ROW_BYTES +
      window->x / 8 + column + 1);
  for (int16_t i = 0; i < planeCount; ++i) {
    if ((planeMask & (1u << i)) == 0) continue;
    uint8_t* plane = planeMemory(i);
    uint16_t line = start;
    for (int16_t n = 0; n < window->cellHeight; ++n) {
      for (int16_t b = 0; b < width; ++b) plane[uint16_t(line + b)] ^= 0xFF;
      line = uint16_t(line + ROW_BYTES);
    }
  }
}
