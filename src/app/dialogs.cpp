// The dialogs the main menu and the two editors share.  Each opens its own window over
// whatever is on the screen, waits in it, and closes it again, so the screen below comes
// back from the save-under as it was.
#include "app/dialogs.h"

#include <cstring>
#include <iterator>

#include "app/rules.h"
#include "app/texts.h"
#include "input/events.h"
#include "input/menus.h"
#include "text/textout.h"
#include "wm/drag.h"
#include "wm/frames.h"
#include "wm/window.h"
#include "app/state.h"

int16_t& selectedLevel = appData().selectedLevel;
Position& levelMenuPosition = appData().levelMenuPosition;

int16_t followMenu(int16_t result, Window* w, Position& remembered) {
  if (result == MENU_NO_MEMORY) return MENU_CANCEL;
  if (result != MENU_NO_ITEM || windowAtMouse() != w) return result;
  dragWindow(w);
  remembered = {w->x, w->y};
  return MENU_DRAGGED;
}

namespace {

// Waits in a dialog for a yes or a no; the clicks count wherever the pointer is.
int16_t askYesNo(Window* w) {
  for (;;) {
    uint16_t e = waitEventInWindow(w);
    if (e == EV_ENTER || e == 'Y' || e == 'y' || e == EV_LCLICK) return 1;
    if (e == EV_ESC || e == 'N' || e == 'n' || e == EV_RCLICK) return 0;
  }
}

int16_t askQuestion(int16_t x, int16_t y, int16_t columns, int16_t rows, int16_t frameColour,
                    int16_t firstRow, const char* line1, const char* line2) {
  Window* w = createWindow(x, y, columns, rows, 8, 18, 5, 0);
  if (!w) return 1;
  drawDialogFrame(w, 6, 1, frameColour);
  writeString(w, 2, firstRow, line1);
  writeString(w, 2, int16_t(firstRow + 1), line2);
  int16_t answer = askYesNo(w);
  closeWindow(w);
  return answer;
}

}  // namespace

int16_t confirmExit() { return askQuestion(380, 301, 26, 2, 3, 0, TEXT_EXIT_LINE1, TEXT_EXIT_LINE2); }

int16_t confirmSave() { return askQuestion(380, 302, 30, 4, 0, 1, TEXT_SAVE_LINE1, TEXT_SAVE_LINE2); }

int16_t showMessage(const char* text) {
  Window* w = createWindow(380, 302, int16_t(std::strlen(text) + 2), 1, 8, 18, 5, 0);
  if (!w) return 1;
  drawDialogFrame(w, 7, 2, 0);
  writeString(w, 0, 0, text);
  askYesNo(w);  // any of the answers closes the message
  closeWindow(w);
  return 0;
}

int16_t chooseLevel() {
  static const char* const items[] = {TEXT_LEVEL_1, TEXT_LEVEL_2, TEXT_LEVEL_3};
  static_assert(std::size(items) == LEVEL_COUNT);
  Window* w =
      createWindow(levelMenuPosition.x, levelMenuPosition.y, 20, LEVEL_COUNT, 8, 18, 20, 0);
  if (!w) return -1;
  drawTitledFrame(w, TEXT_LEVEL_TITLE, 7, 0, 3, 0);
  int16_t selection = 0, result = -1;
  for (;;) {
    selection =
        followMenu(listMenu(w, items, 1, LEVEL_COUNT, selection, 7, 5), w, levelMenuPosition);
    if (selection == MENU_CANCEL) break;
    if (selection >= 0 && selection < LEVEL_COUNT) {
      selectedLevel = selection;
      result = selection;
      break;
    }
  }
  closeWindow(w);
  return result;
}
