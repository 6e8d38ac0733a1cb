// The headless front end against a stand-in for the program's wait loop: when steps take
// effect, what the program sees of them, and how the run ends (status 3 when the script
// is done, status 4 when a step waits too long, 2 when a picture cannot be written): the
// front end stops the program on the machine, and the run gives back that status.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/fake_program.h"
#include "host/headless.h"
#include "host/script.h"
#include "machine/console/console.h"
#include "support/support.h"

namespace {

using host_test::FakeProgram;

std::vector<host::Step> parse(const std::string& text) {
  std::vector<host::Step> steps;
  std::string error;
  EXPECT_TRUE(host::parseScript(text, steps, error)) << error;
  return steps;
}

class Headless : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::powerOn(); }
  void TearDown() override { stop(); }
  void stop() { host::headless::stop(); }

  void start(const std::string& script) { host::headless::start(parse(script)); }

  // Turns until every step has taken effect; the run's end comes at a later poll, so
  // these turns need no run of their own.
  void runSteps(FakeProgram& p, int maxTurns = 1000) {
    for (int i = 0; i < maxTurns && host::headless::state.next < host::headless::state.steps.size();
         ++i)
      p.turn();
    ASSERT_EQ(host::headless::state.next, host::headless::state.steps.size());
  }

  // The program's end as main() sees it, and what went to stderr.
  struct Ended {
    machine::ProgramEnd end;
    std::string err;
  };
  Ended runUntilEnd(FakeProgram& p, uint64_t turns) {
    ::testing::internal::CaptureStderr();
    machine::ProgramEnd end = p.run(turns);
    return {end, ::testing::internal::GetCapturedStderr()};
  }
  void expectEnd(const Ended& e, int status, const std::string& says) {
    EXPECT_TRUE(e.end.stopped);
    EXPECT_EQ(e.end.status, status) << e.err;
    EXPECT_NE(e.err.find(says), std::string::npos) << e.err;
  }
};

TEST_F(Headless, ProgramSeesEachStepBeforeTheNext) {
  start("type ab\nmove 100 50\nclick left\ntype c\n");
  FakeProgram p;
  runSteps(p);
  EXPECT_EQ(p.keys(), "abc");

  // The move is seen before the press, the press at the moved position, then the release,
  // and only then the last key.
  int moved = -1, pressed = -1, released = -1, lastKey = -1;
  for (int i = 0; i < int(p.turns.size()); ++i) {
    const auto& t = p.turns[i];
    if (moved < 0 && t.mouse.x == 100 && t.mouse.y == 50) moved = i;
    if (pressed < 0 && t.mouse.left) {
      pressed = i;
      EXPECT_EQ(t.mouse.x, 100);
      EXPECT_EQ(t.mouse.y, 50);
    }
    if (pressed >= 0 && released < 0 && !t.mouse.left) released = i;
    if (t.key == 'c') lastKey = i;
  }
  ASSERT_GE(moved, 0);
  EXPECT_LT(moved, pressed);
  EXPECT_LT(pressed, released);
  EXPECT_LT(released, lastKey);
}

TEST_F(Headless, KeyWaitsWhileTheBufferHoldsAnother) {
  start("type ab\n");
  FakeProgram p;
  p.readKeys = false;  // tests the keyboard and reads the mouse, but leaves keys unread
  for (int i = 0; i < 50; ++i) p.turn();
  ASSERT_EQ(host::nextStep(), 1u);
  EXPECT_EQ(machine::console::state.input.size(), 1u);
  p.readKeys = true;
  runSteps(p);
  std::string keys = p.keys();
  for (uint8_t b : machine::console::state.input) keys += char(b);
  EXPECT_EQ(keys, "ab");
}

TEST_F(Headless, NothingHappensUntilTheProgramReadsTheMouse) {
  start("type a\n");
  FakeProgram p;
  p.readMouse = false;
  for (int i = 0; i < 50; ++i) p.turn();
  EXPECT_EQ(host::nextStep(), 0u);
  EXPECT_TRUE(machine::console::inputEmpty());
  p.readMouse = true;
  runSteps(p);
}

TEST_F(Headless, KeyCountGivesThatManyKeys) {
  start("key ESC 3\n");
  FakeProgram p;
  runSteps(p);
  EXPECT_EQ(p.keys().size(), 3u);
}

// Over random programs (that sometimes skip the key test, leave keys unread or skip the
// mouse read), a step takes effect exactly at the polls where the buffer is empty and a
// mouse read has been completed since the previous step, and at no other.
TEST_F(Headless, StepsTakeEffectExactlyWhenTheProgramHasSettled) {
  std::mt19937 rng(12345);
  for (int run = 0; run < 20; ++run) {
    testing_support::powerOn();
    std::string script, typed;
    for (int i = 0; i < 30; ++i) {
      switch (rng() % 4) {
        case 0: {
          char c = char('a' + rng() % 26);
          script += std::string("type ") + c + "\n";
          typed += c;
          break;
        }
        case 1: script += "move " + std::to_string(rng() % 640) + " 7\n"; break;
        case 2: script += "press left\n"; break;
        default: script += "release left\n"; break;
      }
    }
    start(script);
    std::bernoulli_distribution often(0.8), half(0.5);
    bool readSinceStep = false;
    std::string keys;
    // One poll, checked against the rule.
    auto poll = [&](bool mouse, auto call) {
      bool empty = machine::console::inputEmpty();
      uint64_t before = host::nextStep();
      call();
      bool took = host::nextStep() != before;
      ASSERT_EQ(took, readSinceStep && empty) << "run " << run << " step " << before;
      if (took) readSinceStep = false;
      else if (mouse) readSinceStep = true;
    };
    for (int turn = 0; turn < 20000 && host::headless::state.next < 30; ++turn) {
      if (often(rng)) {
        bool available = false;
        poll(false, [&] { available = host_test::dosKeyTest(); });
        if (available && half(rng)) keys += char(host_test::dosReadKey());
      }
      if (often(rng)) poll(true, [] { host_test::mouseRead(); });
    }
    ASSERT_EQ(host::headless::state.next, 30u);
    for (uint8_t b : machine::console::state.input) keys += char(b);
    EXPECT_EQ(keys, typed);
    host::headless::stop();
  }
}

TEST_F(Headless, KeyCountIsThatManyStepsEachAtASettledPoll) {
  // Each press waits for the one before to be read: the program sees them one by one.
  start("key ESC 4\ntype x\n");
  FakeProgram p;
  p.readKeys = false;
  for (int i = 0; i < 50; ++i) p.turn();
  EXPECT_EQ(host::nextStep(), 1u);
  EXPECT_EQ(machine::console::state.input.size(), 1u);
  p.readKeys = true;
  runSteps(p);
  EXPECT_EQ(p.keys(), "\x1b\x1b\x1b\x1bx");
  EXPECT_EQ(host::nextStep(), 5u);
}

// How a run ends: status 3 once the program settles after the last step, 4 when a step
// (or the end) waits 1,000,000 polls, 2 when a picture cannot be written; each with its
// message on stderr, and nothing of the script after the step that ended it.
TEST_F(Headless, RunEnds) {
  const uint64_t LIMIT = host::headless::POLL_LIMIT;
  const struct Case {
    const char* what;
    const char* script;
    bool readKeys, readMouse;
    uint64_t turns;      // the turns the program is given
    int status;
    const char* says;
    const char* keys;    // what the program read and left unread; null: not looked at
    size_t turnsTaken;   // the turns the run took; 0: not looked at
    bool early;          // the run ended before its turns ran out
  } cases[] = {
      {"the program settles after the last step", "type a\nclick left 3 4\n", true, true,
       1000, 3, "input script ended", "a", 0, true},
      // The first turn's mouse read settles the program; the second turn's key test ends it.
      {"an empty script ends at the first settled poll", "# nothing to do\n", true, true,
       1000, 3, "input script ended", "", 1, true},
      // The first key is never read, so the key on line 3 waits for ever.
      {"a key waits for ever", "type a\n\ntype b\n", false, true, LIMIT, 4,
       "line 3: the step is still waiting", nullptr, 0, false},
      // A program that never reads the mouse holds up the very first step.
      {"the mouse is never read", "# first\nkey RETURN\n", true, false, LIMIT + 1, 4,
       "line 2: the step is still waiting", "", 0, false},
      {"the end waits for ever", "type z\n", false, true, LIMIT, 4,
       "has not settled 1000000 polls after its last step (line 1)", nullptr, 0, false},
      {"a shot cannot be written", "shot /nonexistent-folder/x.png\nkey ESC\n", true, true,
       10, 2, "line 1: cannot write /nonexistent-folder/x.png", "", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::powerOn();
    start(c.script);
    FakeProgram p;
    p.readKeys = c.readKeys;
    p.readMouse = c.readMouse;
    Ended e = runUntilEnd(p, c.turns);
    expectEnd(e, c.status, c.says);
    if (c.keys) {
      std::string keys = p.keys();
      for (uint8_t b : machine::console::state.input) keys += char(b);
      EXPECT_EQ(keys, c.keys);
    }
    if (c.turnsTaken) {
      EXPECT_EQ(p.turns.size(), c.turnsTaken);
    }
    if (c.early) {
      EXPECT_LT(p.turns.size(), c.turns);
    }
    stop();
  }
}

}  // namespace
