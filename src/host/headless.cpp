// Running the input script by the step rule.  The rule numbers the steps as they act;
// here each number is the next action of the script step that stands next, so a key with
// a count of 10000 takes no more memory than one key.
#include "host/headless.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "host/shot.h"
#include "machine/console.h"
#include "machine/mouse_driver.h"
#include "machine/run.h"

namespace host::headless {

State state;

namespace {

// What the program wrote must come out, its line ended, before the run's last word.
void say(const std::string& message) {
  machine::console::endHostLine();
  std::cout.flush();
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
}

std::string lineOf(const Step& step) {
  return "v2pedit: input script line " + std::to_string(step.line);
}

// False when a picture could not be written; the message has been said.
bool act(const Step& step, size_t acted) {
  std::string error;
  switch (step.kind) {
    case StepKind::key:
    case StepKind::type:
    case StepKind::move:
    case StepKind::press:
    case StepKind::release:
      actInput(step, acted, state.left, state.right);
      break;
    case StepKind::shot:
    case StepKind::vram:
      if (step.kind == StepKind::shot ? writeScreenShot(step.file, error)
                                      : writePlaneDump(step.file, error))
        break;
      say(lineOf(step) + ": " + error);
      return false;
  }
  return true;
}

// The rule's steps come in order, one action of a script step each.
void apply(uint64_t) {
  const Step& step = state.steps[state.next];
  size_t acted = state.acted++;
  if (state.acted == actions(step)) {
    ++state.next;
    state.acted = 0;
  }
  // The program is stopped from a frame that owns nothing: its stack is left as it is.
  if (!act(step, acted)) machine::stopProgram(EXIT_HOST_FAILURE);
}

int end(StepFeed::End how, uint64_t) {
  if (how == StepFeed::End::ended) {
    say("input script ended");
    return EXIT_SCRIPT_ENDED;
  }
  std::string limit = std::to_string(POLL_LIMIT);
  if (state.next < state.steps.size()) {
    say(lineOf(state.steps[state.next]) + ": the step is still waiting after " + limit +
        " polls (the program leaves input unread or does not read the mouse)");
  } else {
    std::string last = state.steps.empty()
                           ? std::string("start-up")
                           : "line " + std::to_string(state.steps.back().line);
    say("v2pedit: input script: the program has not settled " + limit +
        " polls after its last step (" + last + ")");
  }
  return EXIT_STEP_WAITING;
}

}  // namespace

void actInput(const Step& step, size_t acted, bool& left, bool& right) {
  switch (step.kind) {
    case StepKind::key:
      machine::console::pressKey(step.key);
      break;
    case StepKind::type:
      machine::console::typeChar(step.text[acted]);
      break;
    case StepKind::move:
      machine::mouse::setHostPosition(step.x, step.y);  // the driver clamps
      break;
    case StepKind::press:
    case StepKind::release:
      (step.button == Button::left ? left : right) = step.kind == StepKind::press;
      machine::mouse::setHostButtons(left, right);
      break;
    case StepKind::shot:
    case StepKind::vram:
      break;
  }
}

void start(std::vector<Step> steps) {
  state = State{};
  state.steps = std::move(steps);
  uint64_t count = 0;
  for (const Step& s : state.steps) count += actions(s);
  startFeed(StepFeed{count, apply, nullptr, end});
}

void stop() {
  stopFeed();
  state = State{};
}

}  // namespace host::headless
