// The whole program run in-process for the session fuzz target, fed one step at a time
// whenever it polls its input, as the headless front end feeds a script.  The program's
// end through DOS is caught so that the machine and the files can be looked at after it.
//
// A step is given at a poll once the program has read the mouse since the step before.
// A key also waits until the console's buffer is empty, unless the left button is held:
// a drag reads only the mouse, and a key typed meanwhile must not hold back the release
// that ends the drag (the program reads it afterwards, as it would read a key typed ahead).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace fuzzing {

struct Step {
  bool isKey = false;  // keys wait for an empty buffer, mouse steps do not
  std::function<void()> action;
  std::string what;    // for the trace
};

// The machine's state that start-up changes and shut-down must give back.
struct MachineState {
  std::vector<uint8_t> keyTable;
  std::vector<uint8_t> userChar;  // the pattern of user character 765Dh
  uint8_t kcgMode = 0;
  bool cursorShown = false;
  bool functionKeyRowShown = false;
  uint32_t heapBytesInUse = 0;
};
MachineState machineState();

struct RunResult {
  MachineState atPowerOn; // as the program found the machine
  int status = -1;        // exit status when the program ended
  bool ended = false;     // the program ended (returned or exited through DOS)
  bool ranOut = false;    // every step was given and the program waited again
  bool stuck = false;     // a step could not be given for too many polls
};

// Called at every poll at which the program waits for an event (a key-available test
// in code access), before any step is given there.
using WaitHook = std::function<void()>;

// Powers the machine on, starts the program's static data afresh, runs programMain with
// the arguments in the current folder and gives it the steps.  With `failAllocation`
// (n > 0) the program's n-th allocation fails; with `trace`, each step is written to
// stderr as it is given.
RunResult runProgram(const std::vector<std::string>& args, const std::vector<Step>& steps,
                     const machine::Config& config, const WaitHook& atWait,
                     uint32_t failAllocation = 0, bool trace = false);

// The program's static data as the loader gives it.
void resetProgramState();

}  // namespace fuzzing
