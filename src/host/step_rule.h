// The rule by which input steps take effect, one at a time and in order, each when the
// program has settled: at a poll of its input (a key-available test or a mouse state
// read) at which the console's input buffer is empty and the program has read the mouse
// state at least once since the previous step took effect.  A mouse read at which a step
// takes effect does not count: the next step waits for a later read.  So every step meets
// a program that waits, as a person looks at the screen before acting.
//
// When every step has taken effect and the program has settled again, the steps have
// ended.  A step (or the end) still waiting after POLL_LIMIT polls means the program
// leaves its input unread: the feed ends with `stepWaiting`.
//
// This is the rule that ships with the headless front end, and the in-process test
// sessions and the fuzz targets feed the program through it too.
#pragma once
#include <cstdint>
#include <functional>

#include "machine/machine.h"

namespace host {

constexpr uint64_t POLL_LIMIT = 1000000;

// The rule alone: what happens at one poll.
class StepRule {
 public:
  enum class Turn { wait, step, ended, stepWaiting };
  Turn atPoll(machine::Poll kind, bool stepsLeft);
  uint64_t pollsWaiting() const { return polls; }

 private:
  bool mouseReadSinceStep = false;
  uint64_t polls = 0;
};

// Steps 0, 1, ... count-1, fed to the program at its polls by the rule.
struct StepFeed {
  uint64_t count = 0;
  // Step `index` takes effect.  It may end the run (machine::stopProgram).
  std::function<void(uint64_t index)> apply;
  // At every poll at which the program has settled, before a step takes effect or the
  // steps end there (a fuzz target looks at the screen); may be empty.
  std::function<void(machine::Poll kind)> settled;
  enum class End { ended, stepWaiting };
  // How the feed ends (`next` is the step that waits, or count): the status with which
  // the front end stops the program there.
  std::function<int(End end, uint64_t next)> end;
};

// Installs the poll hook that feeds `feed` (and replaces any feed before).
void startFeed(StepFeed feed);
// Removes the hook.
void stopFeed();
// The first step that has not taken effect.
uint64_t nextStep();

}  // namespace host
