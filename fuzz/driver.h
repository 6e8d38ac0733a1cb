// The whole program run in-process for the session fuzz target, fed one step at a time by
// the headless front end's step rule (host/step_rule.h), so the fuzzer exercises the rule
// that ships.  The program runs on the machine (machine::runProgram): its end comes back
// here with its status, and the machine and the files can be looked at after it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace fuzzing {

struct Step {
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

// Called at every poll at which the program has settled in a wait for an event (a
// key-available test in code access), before any step is given there.
using WaitHook = std::function<void()>;

// Powers the machine on, starts the program's static data afresh, runs programMain with
// the arguments in the current folder and gives it the steps.  With `failAllocation`
// (n > 0) the program's n-th allocation fails; with `trace`, each step is written to
// stderr as it is given.
// `atPowerOn` runs once the machine is on, before the program starts (a target installs
// its observers there).
RunResult runProgram(const std::vector<std::string>& args, const std::vector<Step>& steps,
                     const machine::Config& config, const WaitHook& atWait,
                     uint32_t failAllocation = 0, bool trace = false,
                     const std::function<void()>& atPowerOn = {});

// The program's static data as the loader gives it.
void resetProgramState();

}  // namespace fuzzing
