// The title screen drawn on the bare screen, and the main menu from which the two
// editors are reached.
#include "app/mainmenu.h"

#include "app/chareditor.h"
#include "app/dialogs.h"
#include "app/savedata.h"
#include "app/texts.h"
#include "input/menus.h"
#include "pc98/planes.h"
#include "text/draw.h"
#include "text/textout.h"
#include "wm/desktop.h"
#include "wm/frames.h"
#include "wm/window.h"
#include "app/state.h"

Position& mainMenuPosition = appData().mainMenuPosition;
int16_t& mainMenuSelection = appData().mainMenuSelection;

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
