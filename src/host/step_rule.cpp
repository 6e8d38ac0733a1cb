// The step rule and the poll hook that feeds steps by it.
#include "host/step_rule.h"

#include "machine/console/console.h"
#include "machine/run.h"

namespace host {

// Polls reach this rule through the hook that startFeed installs; the hook then applies a step,
// stops the program or just returns, as the rule decides.
StepRule::Turn StepRule::atPoll(machine::Poll kind, bool stepsLeft) {
  if (mouseReadSinceStep && machine::console::inputEmpty()) {
    if (!stepsLeft) return Turn::ended;
    // Cleared first: the read this poll may belong to does not count.
    mouseReadSinceStep = false;
    polls = 0;
    return Turn::step;
  }
  // Noted after the test above, so a step comes at the next poll at the earliest.
  if (kind == machine::Poll::mouseState) mouseReadSinceStep = true;
  // Key polls count too, and only a step restarts the count: the 1000000th poll without one gives
  // stepWaiting.
  if (++polls < POLL_LIMIT) return Turn::wait;
  return Turn::stepWaiting;
}

namespace {

struct Feeding {
  StepFeed feed;
  StepRule rule;
  uint64_t next = 0;
};
Feeding feeding;

void onPoll(machine::Poll kind) {
  bool left = feeding.next < feeding.feed.count;
  StepRule::Turn turn = feeding.rule.atPoll(kind, left);
  if (turn == StepRule::Turn::wait) return;
  if (turn != StepRule::Turn::stepWaiting && feeding.feed.settled) feeding.feed.settled(kind);
  if (turn == StepRule::Turn::step) {
    // The index moves on before apply runs: during step 0, nextStep() already gives 1.
    feeding.feed.apply(feeding.next++);
    return;
  }
  StepFeed::End end =
      turn == StepRule::Turn::ended ? StepFeed::End::ended : StepFeed::End::stepWaiting;
  int status = feeding.feed.end(end, feeding.next);
  machine::stopProgram(status);
}

}  // namespace

void startFeed(StepFeed feed) {
  feeding = Feeding{};
  feeding.feed = std::move(feed);
  machine::setPollHook(onPoll);
}

void stopFeed() {
  // Unhooked first, so no poll meets a feed with empty functions.
  machine::setPollHook(nullptr);
  feeding = Feeding{};
}

uint64_t nextStep() { return feeding.next; }

}  // namespace host
