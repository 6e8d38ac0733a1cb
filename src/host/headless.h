// The headless front end: no window; the input script's steps are fed to the machine one
// at a time, each when the program has settled, as a person looks at the screen before
// acting.  The program has settled at a poll of its input (the key-available test or a
// mouse state read) when the console's input buffer is empty and the program has read
// the mouse state at least once since the previous step took effect.  A mouse read at
// which a step takes effect does not count: the next step waits for a later read.
//
// When every step has taken effect and the program has settled again, the run ends
// with "input script ended" on stderr and exit status 3, without shut-down.  A step
// (or the end) still waiting after POLL_LIMIT polls ends the run with status 4.
#pragma once
#include <cstdint>
#include <vector>

#include "host/script.h"

namespace host::headless {

constexpr uint64_t POLL_LIMIT = 1000000;

constexpr int EXIT_SCRIPT_ENDED = 3;
constexpr int EXIT_STEP_WAITING = 4;
constexpr int EXIT_HOST_FAILURE = 2;  // a shot or dump could not be written

struct State {
  bool running = false;
  std::vector<Step> steps;
  size_t next = 0;                  // the first step that has not taken effect
  bool mouseReadSinceStep = false;  // a mouse read after the last step took effect
  uint64_t pollsWaiting = 0;        // polls since the last step took effect
  bool left = false, right = false; // the buttons the script holds down
};
extern State state;

// Installs the poll hook that runs `steps`.
void start(std::vector<Step> steps);
// Removes the hook (tests run several scripts in one process).
void stop();

}  // namespace host::headless
