// The headless front end: no window; the input script's steps are fed to the machine by
// the step rule (host/step_rule.h), one at a time, each when the program has settled, as
// a person looks at the screen before acting.  A key with a count is that many steps, a
// `type` one per character.  Each script step is read when the program has settled
// after the one before, so a script on standard input acts as it is written.
//
// When every step has taken effect and the program has settled again, the run ends
// with "input script ended" on stderr and status 3, without shut-down.  A step (or the
// end) still waiting after POLL_LIMIT polls ends the run with status 4, a `shot` or
// `vram` that cannot be written with status 2, and so does a malformed line that a
// script read only once (standard input) meets; each with a message naming the line.
// A stop signal (host/stop_signal.h) ends the run at the next poll at which the program
// waits, or when a picture or the wait for a script line it came during is over, with
// status 128 + N.
// The front end stops the program there (machine::stopProgram): the status is the one
// machine::runProgram gives back to main.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "host/script.h"
#include "host/step_rule.h"

namespace host::headless {

using host::POLL_LIMIT;

constexpr int EXIT_SCRIPT_ENDED = 3;
constexpr int EXIT_STEP_WAITING = 4;
constexpr int EXIT_HOST_FAILURE = 2;  // a shot or dump could not be written, a line refused

struct State {
  std::vector<Step> steps;          // a script given whole (tests); else it is read
  std::unique_ptr<ScriptReader> reader;
  size_t next = 0;                  // how many script steps have acted in full
  Step step;                        // the one that acts next, when `holding`
  bool holding = false;
  size_t acted = 0;                 // how often `step` has acted already
  int lastLine = 0;                 // of the last step that acted in full
  bool left = false, right = false; // the buttons the script holds down
};
extern State state;

// One action of an input step (key, type, move, press, release) on the machine, as the
// script's step does it; `left` and `right` are the buttons held, which a press or
// release changes.  The page's own events go through it too.
void actInput(const Step& step, size_t acted, bool& left, bool& right);

// Installs the poll hook that runs the steps, read from `reader` as they are needed.
void start(std::unique_ptr<ScriptReader> reader);
// The same with the steps given whole.
void start(std::vector<Step> steps);
// Removes the hook (tests run several scripts in one process).
void stop();

}  // namespace host::headless
