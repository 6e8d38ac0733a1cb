// The whole program run in-process for the session fuzz target (see driver.h), on the
// machine (machine::runProgram), fed by the headless front end's step rule.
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
#include "pc98/mouse.h"
#include "host/step_rule.h"
#include "machine/cg.h"
#include "machine/console/console.h"
#include "machine/cpu.h"
#include "machine/crtbios.h"
#include "machine/dos/heap.h"
#include "machine/mouse_driver.h"
#include "pc98/planes.h"
#include "text/draw.h"
#include "text/glyphs.h"
#include "text/textout.h"
#include "wm/window.h"
#include "support/program_state.h"

namespace fuzzing {


void resetProgramState() { testing_support::resetProgramState(); }

// Both tables are copied out of the machine's memory, so a snapshot keeps its values while the
// program goes on changing the originals.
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
                     uint32_t failAllocation, bool trace,
                     const std::function<void()>& atPowerOn) {
  machine::powerOn(config);
  if (atPowerOn) atPowerOn();
  // With 0 nothing is armed and no allocation is made to fail; 1 picks the first.
  if (failAllocation > 0) machine::heap::failAllocation(failAllocation);
  resetProgramState();
  // The program's standard output is dropped during the run; the null handler set at the end takes
  // this one out again.
  machine::console::setHostOutput([](const std::string&) {});

  RunResult result;
  // Taken after atPowerOn has run, so whatever that hook changes in the machine counts as the
  // state the program found.
  result.atPowerOn = machineState();
  host::StepFeed feed;
  feed.count = steps.size();
  // The callbacks hold references to steps, atWait, trace and the local result, so the feed must
  // not outlive this call.
  feed.apply = [&](uint64_t i) {
    if (trace) std::fprintf(stderr, "step %zu: %s\n", size_t(i), steps[i].what.c_str());
    steps[i].action();
  };
  // The program waits for an event in code access; a drag, in dot access, is left alone.
  feed.settled = [&](machine::Poll kind) {
    // A kcgMode of 0 is code access; an empty atWait is skipped, since calling it would throw.
    if (kind == machine::Poll::keyAvailable && machine::crtbios::state.kcgMode == 0 && atWait)
      atWait();
  };
  feed.end = [&](host::StepFeed::End end, uint64_t) {
    (end == host::StepFeed::End::ended ? result.ranOut : result.stuck) = true;
    return -1;
  };
  // The feed has to be in place before startProgram, which comes back only once the run is over.
  host::startFeed(std::move(feed));
  machine::ProgramEnd end = testing_support::startProgram(args);
  result.ended = !end.stopped;
  // A stopped program has no exit status, so status keeps its -1.
  if (result.ended) result.status = end.status;
  host::stopFeed();
  machine::console::setHostOutput(nullptr);
  return result;
}

}  // namespace fuzzing
