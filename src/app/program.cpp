// The program's entry: the command line, start-up, the title screen and its wait, the
// main menu once, shut-down.
#include "app/program.h"

#include <cstring>
#include <new>

#include "app/data_segment.h"
#include "app/mainmenu.h"
#include "app/startup.h"
#include "app/texts.h"
#include "input/events.h"
#include "pc98/mouse.h"
#include "pc98/dos.h"
#include "wm/window.h"

namespace {
// The data segment's initial image.  The one pointer with a value at load, currentWindow,
// holds the data segment's own address of screenWindow, as a linked program's relocated
// data does.
const DataSegment INITIAL_DATA_SEGMENT = [] {
  DataSegment image{};
  image.text.currentWindow = &dataSegment().wm.screenWindow;
  return image;
}();
}  // namespace

void loadProgram() { new (&dataSegment()) DataSegment(INITIAL_DATA_SEGMENT); }

int programMain(int argc, char** argv) {
  int16_t mode = 0;
  if (argc > 2) {
    dosPuts(TEXT_TOO_MANY_ARGS);
    return 1;
  }
  if (argc == 2) {
    // Exact comparison: "00", " 1" or "1 " are wrong arguments.
    if (std::strcmp(argv[1], "0") == 0) {
      mode = 0;
    } else if (std::strcmp(argv[1], "1") == 0) {
      mode = 1;
    } else {
      dosPuts(TEXT_BAD_ARG);
      return 1;
    }
  }
  startUp(8, 16, mode, "ank.fnt", 4);
  showTitleScreen();
  // The pointer waits on the corner at which the main menu first opens.
  mouseX = 200;
  mouseY = 66;
  mouseSetPosition(200, 66);
  for (;;) {
    uint16_t e = waitEventInWindow(&screenWindow);
    if (e == EV_ENTER || e == EV_RCLICK || e == EV_LCLICK) {
      runMainMenu();
      break;
    }
    if (e == EV_ESC) break;
  }
  shutDown();
  return 0;
}
