// Running the input script at the program's polls.  Each poll either finds the program
// settled, and then the next step takes effect (or the run ends), or counts towards the
// limit of the step that waits.
#include "host/headless.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "host/shot.h"
#include "machine/console.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"

namespace host::headless {

State state;

namespace {

[[noreturn]] void endRun(int status, const std::string& message) {
  // What the program wrote must come out, its line ended, before the run's last word.
  machine::console::endHostLine();
  std::cout.flush();
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(status);
}

void apply(const Step& step) {
  std::string error;
  switch (step.kind) {
    case StepKind::key:
      machine::console::pressKey(step.key);
      break;
    case StepKind::character:
      machine::console::typeChar(step.character);
      break;
    case StepKind::move:
      machine::mouse::setHostPosition(step.x, step.y);  // the driver clamps
      break;
    case StepKind::press:
    case StepKind::release:
      (step.button == Button::left ? state.left : state.right) = step.kind == StepKind::press;
      machine::mouse::setHostButtons(state.left, state.right);
      break;
    case StepKind::shot:
      if (!writeScreenShot(step.file, error))
        endRun(EXIT_HOST_FAILURE, "v2pedit: input script line " + std::to_string(step.line) +
                                      ": " + error);
      break;
    case StepKind::vram:
      if (!writePlaneDump(step.file, error))
        endRun(EXIT_HOST_FAILURE, "v2pedit: input script line " + std::to_string(step.line) +
                                      ": " + error);
      break;
  }
}

void onPoll(machine::Poll kind) {
  bool settled = state.mouseReadSinceStep && machine::console::inputEmpty();
  if (settled) {
    if (state.next == state.steps.size()) endRun(EXIT_SCRIPT_ENDED, "input script ended");
    // The flag is cleared first: the read this poll may belong to does not count.
    state.mouseReadSinceStep = false;
    state.pollsWaiting = 0;
    apply(state.steps[state.next++]);
    return;
  }
  if (kind == machine::Poll::mouseState) state.mouseReadSinceStep = true;
  if (++state.pollsWaiting < POLL_LIMIT) return;
  std::string limit = std::to_string(POLL_LIMIT);
  if (state.next < state.steps.size()) {
    const Step& step = state.steps[state.next];
    endRun(EXIT_STEP_WAITING,
           "v2pedit: input script line " + std::to_string(step.line) +
               ": the step is still waiting after " + limit +
               " polls (the program leaves input unread or does not read the mouse)");
  }
  std::string last = state.steps.empty()
                         ? std::string("start-up")
                         : "line " + std::to_string(state.steps.back().line);
  endRun(EXIT_STEP_WAITING, "v2pedit: input script: the program has not settled " + limit +
                                " polls after its last step (" + last + ")");
}

}  // namespace

void start(std::vector<Step> steps) {
  state = State{};
  state.running = true;
  state.steps = std::move(steps);
  machine::setPollHook(onPoll);
}

void stop() {
  machine::setPollHook(nullptr);
  state = State{};
}

}  // namespace host::headless
