// The title screen drawn on the bare screen, the main menu from which the two editors
// are reached, the yes/no questions and the message box.
#include "app/mainmenu.h"

#include <cstring>

#include "app/chareditor.h"
#include "app/savedata.h"
#include "app/texts.h"
#include "input/events.h"
#include "input/menus.h"
#include "pc98/planes.h"
#include "text/draw.h"
#include "text/textout.h"
#include "wm/desktop.h"
#include "wm/drag.h"
#include "wm/frames.h"
#include "wm/window.h"
#include "app/state.h"

Position& mainMenuPosition = appData().mainMenuPosition;
int16_t& mainMenuSelection = appData().mainMenuSelection;

int16_t followMenu(int16_t result, Window* w, Position& remembered) {
  if (result == MENU_NO_MEMORY) return MENU_CANCEL;
  if (result != MENU_NO_ITEM || windowAtMouse() != w) return result;
  dragWindow(w);
  remembered = {w->x, w->y};
  return MENU_DRAGGED;
}

void showTitleScreen() {
  patternFill(0, 0, int16_t(SCREEN_WIDTH - 1), int16_t(SCREEN_HEIGHT - 1), 64, desktopTile);
  setCurrentColours(1, 7);
  setTextAttr(&screenWindow, ATTR_DOUBLE_HEIGHT, ATTR_TOGGLE);
  writeString(&screenWindow, 18, 0, TEXT_TITLE_LINE);
  setTextAttr(&screenWindow, ATTR_DOUBLE_HEIGHT, ATTR_TOGGLE);
}

void runMainMenu() {
  static const char* const items[2] = {TEXT_MAIN_ITEM_SAVE, TEXT_MAIN_ITEM_CHARACTER};
  Window* w = createWindow(mainMenuPosition.x, mainMenuPosition.y, 26, 2, 8, 18, 20, 0);
  if (!w) return;
  drawTitledFrame(w, TEXT_MAIN_MENU_TITLE, 0, 0, 6, 0);
  mainMenuSelection = -1;
  for (;;) {
    int16_t r = followMenu(listMenu(w, items, 1, 2, mainMenuSelection, -1, 1), w, mainMenuPosition);
    mainMenuSelection = r;
    if (r == 0) {
      runSaveDataEditor();
    } else if (r == 1) {
      runCharacterList();
    } else if (r == MENU_DRAGGED) {
      mainMenuSelection = -1;
    } else if (confirmExit() == 1) {
      // A cancel, or the pointer off the menu (only the main menu is open here).
      break;
    }
  }
  closeWindow(w);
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
