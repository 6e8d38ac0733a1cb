// The whole program run in-process for the session fuzz target (see driver.h).  The end
// of the program (INT 21h AH=4Ch) and a stop of the run unwind through the program as
// exceptions, back to runProgram; every other DOS call goes on to the console's handler.
#include "fuzz/driver.h"

#include <cstdio>
#include <cstring>

#include "app/chareditor.h"
#include "app/datafiles.h"
#include "app/mainmenu.h"
#include "app/program.h"
#include "app/savedata.h"
#include "input/events.h"
#include "input/menus.h"
#include "input/mouse.h"
#include "machine/cg.h"
#include "machine/console.h"
#include "machine/cpu.h"
#include "machine/crtbios.h"
#include "machine/heap.h"
#include "machine/mouse_driver.h"
#include "pc98/planes.h"
#include "text/draw.h"
#include "text/glyphs.h"
#include "text/textout.h"
#include "wm/window.h"
#include "support/program_state.h"

namespace fuzzing {

namespace {

using testing_support::ProgramEnded;
struct RunStopped {};

constexpr uint16_t WRAPPER_SEGMENT = 0x0040;  // our INT 21h wrapper, below the drivers
// A wait polls a few times per step; a drag polls the mouse in a tight loop.  Far more
// polls than a long drag takes mean the program no longer reads what it is given.
constexpr long MAX_POLLS_PER_STEP = 2000000;

// Catches the program's end through DOS; everything else goes on to the console.
void installExitCatcher() { testing_support::catchProgramEnd(WRAPPER_SEGMENT); }

}  // namespace

void resetProgramState() { testing_support::resetProgramState(); }

MachineState machineState() {
  MachineState m;
  const uint8_t* table = machine::console::keyTable();
  m.keyTable.assign(table, table + machine::console::KEY_TABLE_BYTES);
  const uint8_t* pattern = machine::cg::kanjiGlyph(machine::cg::POWER_ON_USER_CHAR_CODE);
  m.userChar.assign(pattern, pattern + machine::cg::KANJI_GLYPH_BYTES);
  m.kcgMode = machine::crtbios::state.kcgMode;
  m.cursorShown = machine::crtbios::state.cursorShown;
  m.functionKeyRowShown = machine::console::functionKeyRowShown();
  m.heapBytesInUse = machine::heap::bytesInUse();
  return m;
}

RunResult runProgram(const std::vector<std::string>& args, const std::vector<Step>& steps,
                     const machine::Config& config, const WaitHook& atWait,
                     uint32_t failAllocation, bool trace) {
  machine::powerOn(config);
  if (failAllocation > 0) machine::heap::failAllocation(failAllocation);
  resetProgramState();
  machine::console::setHostOutput([](const std::string&) {});
  installExitCatcher();

  RunResult result;
  result.atPowerOn = machineState();
  size_t next = 0;
  bool mouseRead = true;
  long polls = 0;
  machine::setPollHook([&](machine::Poll kind) {
    if (kind == machine::Poll::mouseState) mouseRead = true;
    if (kind == machine::Poll::keyAvailable && machine::crtbios::state.kcgMode == 0 && atWait)
      atWait();
    if (++polls > MAX_POLLS_PER_STEP) {
      result.stuck = true;
      throw RunStopped{};
    }
    if (!mouseRead) return;
    if (next == steps.size()) {
      if (!machine::console::inputEmpty()) return;
      result.ranOut = true;
      throw RunStopped{};
    }
    if (steps[next].isKey && !machine::console::inputEmpty() && !machine::mouse::state.left)
      return;
    mouseRead = false;
    polls = 0;
    if (trace) std::fprintf(stderr, "step %zu: %s\n", next, steps[next].what.c_str());
    steps[next++].action();
  });

  try {
    result.status = testing_support::startProgram(args);
    result.ended = true;
  } catch (const ProgramEnded& e) {
    result.status = e.status;
    result.ended = true;
  } catch (const RunStopped&) {
  }
  machine::setPollHook(nullptr);
  machine::console::setHostOutput(nullptr);
  return result;
}

}  // namespace fuzzing
