// Start-up puts the machine into the state the rest of the program draws and reads in:
// 640x400 graphics with the program's palette, its own key definitions, no text cursor
// or function-key row, KCG dot access and its user character.  Shut-down undoes each of
// those changes, so the user gets the machine back as it was.
#include "app/startup.h"

#include "app/texts.h"
#include "input/events.h"
#include "pc98/mouse.h"
#include "pc98/console.h"
#include "pc98/dos.h"
#include "pc98/lio.h"
#include "pc98/planes.h"
#include "text/glyphs.h"
#include "text/textout.h"
#include "wm/window.h"

void startUp(int16_t cellWidth, int16_t cellHeight, int16_t mouseModeArg,
             const char* glyphFileName, int16_t planes) {
  // Nothing of the machine is touched before these checks pass.
  if (mouseReset() == 0) {
    dosPuts(TEXT_NO_MOUSE);
    dosExit(0);
  }
  if (planes < 3 || planes > 4) {
    dosPuts(TEXT_BAD_PLANES);
    dosExit(0);
  }
  planeCount = planes;
  // EMS for the save-unders, when there is a driver with frames.
  emsAvailable = detectEms();
  // The user's key definitions are kept; the program's make the cursor keys send
  // the single codes the menus expect and the function keys send nothing.
  readKeyTable(savedKeyTable());
  writeKeyTable(programKeyTable);
  // The single-byte glyphs (ank.fnt or the CRT BIOS), then the driver convention.
  loadAnkGlyphs(glyphFileName);
  mouseMode = mouseModeArg;
  // The display: 640x400 in colour, the palette, a clear screen.
  lioInit();
  lioScreen(3, 0, 0, 1);
  if (planeCount == 4) {
    lioColor1(0, 0, 7, 2);
    setPalette16();
  } else {
    lioColor1(0, 0, 7, 1);
    setPalette8();
  }
  clearGraphicsScreen();
  // The text screen shows nothing over the graphics.
  clearTextScreen();
  hideTextCursor();
  hideFunctionKeyRow();
  setKcgMode(KCG_DOT_ACCESS);
  // The whole screen as a window: text cursor, pointer and the user character.
  setUpScreenWindow(cellWidth, cellHeight);
}

void setUpScreenWindow(int16_t cellWidth, int16_t cellHeight) {
  screenWindow = Window{};
  screenWindow.cellWidth = cellWidth;
  screenWindow.cellHeight = cellHeight;
  screenWindow.columns = int16_t(SCREEN_WIDTH / cellWidth);
  screenWindow.rows = int16_t(SCREEN_HEIGHT / cellHeight);
  screenWindow.pixelWidth = SCREEN_WIDTH;
  screenWindow.pixelHeight = SCREEN_HEIGHT;
  screenWindow.fgColor = 7;
  screenWindow.bgColor = 0;
  setTextCursor(&screenWindow, 0, 0);
  mouseX = 320;
  mouseY = 200;
  mouseSetPosition(320, 200);
  readCharPattern(USER_CHAR_CODE, savedUserChar());
  defineUserChar(USER_CHAR_CODE, userCharPattern);
}

void shutDown() {
  mouseHide();
  // Windows still open are released without drawing over the screen; the link to the
  // next one is taken before its record goes.
  for (Window* w = windowStackTop; w;) {
    Window* below = w->next;
    freeWindow(w);
    w = below;
  }
  windowStackTop = nullptr;
  setKcgMode(KCG_CODE_ACCESS);
  defineUserChar(USER_CHAR_CODE, savedUserChar());
  writeKeyTable(savedKeyTable());
  setPalette16();
  clearGraphicsScreen();
  clearTextScreen();
  lioColor1(0, 0, 7, 0);
  lioScreen(3, 0, 0, 1);
  showTextCursor();
  showFunctionKeyRow();
}
