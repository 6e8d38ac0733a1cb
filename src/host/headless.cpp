// Running the input script by the step rule.  The rule numbers the steps as they act;
// here each number is the next action of the script step that stands next, so a key with
// a count of 10000 takes no more memory than one key, and only that step is held.
#include "host/headless.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "host/shot.h"
#include "host/stop_signal.h"
#include "machine/console/console.h"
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

// A stop signal caught since the last look (host/stop_signal.h) ends the run here, where
// the program waits: the status is 128 + N, as a shell shows a process the signal ended.
int stopped() {
  int signal = stopSignal();
  if (signal == 0) return 0;
  say("v2pedit: stopped by " + stopSignalName(signal));
  return 128 + signal;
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
      // A picture that a stop signal cut short (a FIFO's wait for its reader) failed for
      // that reason alone: the run's end names the signal.
      if (stopSignal() == 0) say(lineOf(step) + ": " + error);
      return false;
  }
  return true;
}

enum class Pulled { step, end, refused };

// The step that acts next, read first when none is held.
Pulled pull(std::string& error) {
  if (state.holding) return Pulled::step;
  if (state.reader) {
    switch (state.reader->next(state.step, error)) {
      case ScriptReader::Next::step: break;
      case ScriptReader::Next::end: return Pulled::end;
      case ScriptReader::Next::refused: return Pulled::refused;
    }
  } else {
    if (state.next == state.steps.size()) return Pulled::end;
    state.step = state.steps[state.next];
  }
  state.holding = true;
  state.acted = 0;
  return Pulled::step;
}

// At a poll at which the program has settled: the next action of the script, or the
// run's end when there is none.  Returns the status with which the run ends here, the
// message said, or 0 to go on.
int actNext() {
  std::string error;
  if (int status = stopped()) return status;
  switch (pull(error)) {
    case Pulled::step: break;
    case Pulled::end: say("input script ended"); return EXIT_SCRIPT_ENDED;
    case Pulled::refused:
      if (int status = stopped()) return status;  // the wait for a line was cut short
      say("v2pedit: " + error);
      return EXIT_HOST_FAILURE;
  }
  const Step& step = state.step;
  size_t acted = state.acted++;
  if (state.acted == actions(step)) {
    state.holding = false;
    ++state.next;
    state.lastLine = step.line;
  }
  bool done = act(step, acted);
  // A picture that a stop signal cut short is no failure of its own; one that was
  // completed stands, and the run ends after it.
  if (int status = stopped()) return status;
  return done ? 0 : EXIT_HOST_FAILURE;
}

// The rule's steps come in order and never run out: whether the script has, is known
// only when its next line is read, at the poll at which that step would act.
void apply(uint64_t) {
  int status = actNext();
  // The program is stopped from a frame that owns nothing: its stack is left as it is.
  if (status != 0) machine::stopProgram(status);
}

int end(StepFeed::End how, uint64_t) {
  if (how == StepFeed::End::ended) {
    say("input script ended");
    return EXIT_SCRIPT_ENDED;
  }
  if (int status = stopped()) return status;
  std::string limit = std::to_string(POLL_LIMIT);
  std::string error;
  switch (pull(error)) {
    case Pulled::step:
      say(lineOf(state.step) + ": the step is still waiting after " + limit +
          " polls (the program leaves input unread or does not read the mouse)");
      break;
    case Pulled::end:
      say("v2pedit: input script: the program has not settled " + limit +
          " polls after its last step (" +
          (state.lastLine ? "line " + std::to_string(state.lastLine) : "start-up") + ")");
      break;
    case Pulled::refused:
      if (int status = stopped()) return status;
      say("v2pedit: " + error);
      return EXIT_HOST_FAILURE;
  }
  return EXIT_STEP_WAITING;
}

void startFeeding() { startFeed(StepFeed{UINT64_MAX, apply, nullptr, end}); }

}  // namespace

void start(std::unique_ptr<ScriptReader> reader) {
  state = State{};
  state.reader = std::move(reader);
  startFeeding();
}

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
  startFeeding();
}

void stop() {
  stopFeed();
  state = State{};
}

}  // namespace host::headless
