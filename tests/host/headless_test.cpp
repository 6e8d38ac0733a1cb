// The headless front end against a stand-in for the program's wait loop: when steps take
// effect, what the program sees of them, and how the run ends (status 3 when the script
// is done, status 4 when a step waits too long).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/fake_program.h"
#include "host/headless.h"
#include "host/script.h"
#include "machine/console.h"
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
  void TearDown() override { host::headless::stop(); }

  void start(const std::string& script) { host::headless::start(parse(script)); }

  // Turns until every step has taken effect; the run's end (which would exit) comes at
  // a later poll, so stopping here is safe.
  void runSteps(FakeProgram& p, int maxTurns = 1000) {
    for (int i = 0; i < maxTurns && host::headless::state.next < host::headless::state.steps.size();
         ++i)
      p.turn();
    ASSERT_EQ(host::headless::state.next, host::headless::state.steps.size());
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
  ASSERT_EQ(host::headless::state.next, 1u);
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
  EXPECT_EQ(host::headless::state.next, 0u);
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
      size_t before = host::headless::state.next;
      call();
      bool took = host::headless::state.next != before;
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

TEST_F(Headless, RunEndsWithStatusThreeWhenTheProgramSettlesAfterTheLastStep) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        start("type a\nclick left 3 4\n");
        FakeProgram p;
        for (int i = 0; i < 1000; ++i) p.turn();
        std::exit(99);  // the run should have ended before
      },
      ::testing::ExitedWithCode(3), "input script ended");
}

TEST_F(Headless, EmptyScriptEndsAtTheFirstSettledPoll) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        start("# nothing to do\n");
        FakeProgram p;
        p.turn();  // the first mouse read
        p.turn();  // settled: the end
        std::exit(99);
      },
      ::testing::ExitedWithCode(3), "input script ended");
}

TEST_F(Headless, StepWaitingTooLongEndsWithStatusFourNamingItsLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The first key is never read, so the key on line 3 waits for ever.
  EXPECT_EXIT(
      {
        start("type a\n\ntype b\n");
        FakeProgram p;
        p.readKeys = false;
        for (uint64_t i = 0; i < host::headless::POLL_LIMIT; ++i) p.turn();
        std::exit(99);
      },
      ::testing::ExitedWithCode(4), "line 3");
  // A program that never reads the mouse holds up the very first step.
  EXPECT_EXIT(
      {
        start("# first\nkey RETURN\n");
        FakeProgram p;
        p.readMouse = false;
        for (uint64_t i = 0; i <= host::headless::POLL_LIMIT; ++i) p.turn();
        std::exit(99);
      },
      ::testing::ExitedWithCode(4), "line 2");
}

TEST_F(Headless, EndWaitingTooLongEndsWithStatusFour) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        start("type z\n");
        FakeProgram p;
        p.readKeys = false;
        for (uint64_t i = 0; i < host::headless::POLL_LIMIT; ++i) p.turn();
        std::exit(99);
      },
      ::testing::ExitedWithCode(4), "line 1");
}

TEST_F(Headless, UnwritableShotEndsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        start("shot /nonexistent-folder/x.png\n");
        FakeProgram p;
        for (int i = 0; i < 10; ++i) p.turn();
        std::exit(99);
      },
      ::testing::ExitedWithCode(2), "line 1: cannot write /nonexistent-folder/x.png");
}

}  // namespace
