// DOS's loader: the environment block and the program segment prefix below the program,
// the rule by which a host environment too large for DOS's 32 KB is cut, and INT 21h 62h.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/cpu.h"
#include "machine/dos/heap.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/run.h"
#include "support/support.h"

namespace {

using machine::ENVIRONMENT_BYTES;
using machine::ENVIRONMENT_SEGMENT;

// The block's bytes up to and with its final empty string.
std::string blockText() {
  const uint8_t* p = machine::at(ENVIRONMENT_SEGMENT, 0);
  std::string text;
  for (uint32_t i = 0; i < ENVIRONMENT_BYTES; ++i) {
    text += char(p[i]);
    if (p[i] == 0 && (i == 0 || p[i - 1] == 0)) return text;
  }
  return text + "<no end>";
}

std::string block(std::initializer_list<std::string> variables) {
  std::string text;
  for (const std::string& v : variables) text += v + '\0';
  return text + '\0';
}

TEST(Loader, BlocksLieBetweenTheDriversAndTheProgram) {
  EXPECT_EQ(ENVIRONMENT_SEGMENT, 0x0100);
  EXPECT_EQ(ENVIRONMENT_BYTES, 0x8000u);
  EXPECT_EQ(machine::PSP_SEGMENT, 0x0900);
  EXPECT_EQ(machine::PROGRAM_SEGMENT, 0x0910);
  EXPECT_GE(ENVIRONMENT_SEGMENT, machine::RESIDENT_END);
  EXPECT_LE(machine::linear(machine::PROGRAM_SEGMENT, 0) + machine::PROGRAM_BYTES,
            machine::heap::ARENA_START);
  // Nothing DOS hands out reaches below the program.
  testing_support::powerOn({.heapBytes = machine::heap::ARENA_BYTES});
  std::vector<void*> blocks;
  while (void* b = machine::heap::allocate(16 * 1024)) blocks.push_back(b);
  ASSERT_FALSE(blocks.empty());
  for (void* b : blocks)
    EXPECT_GE(machine::linear(machine::farAddressOf(b).segment, 0), machine::heap::ARENA_START);
}

TEST(Loader, PrefixPointsAtTheBlockOfTheConfiguredEnvironment) {
  testing_support::powerOn({.environment = {"COMSPEC=A:\\COMMAND.COM", "PATH=/a:/b", "E="}});
  EXPECT_EQ(blockText(), block({"COMSPEC=A:\\COMMAND.COM", "PATH=/a:/b", "E="}));
  const uint32_t psp = machine::linear(machine::PSP_SEGMENT, 0);
  EXPECT_EQ(*machine::at(psp), 0xCD);  // INT 20h
  EXPECT_EQ(*machine::at(psp + 1), 0x20);
  EXPECT_EQ(machine::readWord(psp + machine::PSP_ENVIRONMENT), ENVIRONMENT_SEGMENT);
  for (uint16_t function : {0x6200, 0x5100}) {
    machine::Registers r;
    r.ax = function;
    machine::raiseInterrupt(0x21, r);
    EXPECT_EQ(r.bx, machine::PSP_SEGMENT) << std::hex << function;
  }
  // Without an environment the block is its final empty string alone.
  testing_support::powerOn();
  EXPECT_EQ(blockText(), std::string(1, '\0'));
}

// A variable goes in whole or not at all; the ones after a variable left out still go in
// when they fit.  The last byte of the block is always the final empty string's.
TEST(Loader, TooLargeAnEnvironmentIsCutAtWholeVariables) {
  auto var = [](const std::string& name, size_t bytes) {  // NAME=... of `bytes` bytes
    return name + "=" + std::string(bytes - name.size() - 1, 'v');
  };
  const std::string fits = var("FITS", ENVIRONMENT_BYTES - 2);
  const std::string over = var("OVER", ENVIRONMENT_BYTES - 1);
  const std::string half = var("HALF", ENVIRONMENT_BYTES / 2);
  struct Case {
    const char* what;
    std::vector<std::string> environment;
    std::string expected;
    std::vector<std::string> leftOut;
  };
  const Case cases[] = {
      {"exactly full", {fits}, block({fits}), {}},
      {"one byte over", {over}, block({}), {over}},
      {"full, then one more", {fits, "PATH=/a"}, block({fits}), {"PATH=/a"}},
      {"too large, then short ones", {over, "PATH=/a", "B=2"}, block({"PATH=/a", "B=2"}), {over}},
      {"two halves do not fit", {half, "PATH=/a", half}, block({half, "PATH=/a"}), {half}},
      {"no variables", {"=x", "NOEQUALS", std::string("A\0B=1", 5), "PATH=/a"},
       block({"PATH=/a"}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::powerOn();
    EXPECT_EQ(machine::loadEnvironment(c.environment), c.leftOut);
    EXPECT_EQ(blockText(), c.expected);
    EXPECT_EQ(*machine::at(machine::linear(ENVIRONMENT_SEGMENT, 0) + ENVIRONMENT_BYTES - 1), 0);
  }
}

TEST(Loader, ALoadReplacesTheLastBlockWhole) {
  testing_support::powerOn({.environment = {"LONG=" + std::string(1000, 'x')}});
  EXPECT_TRUE(machine::loadEnvironment({"S=1"}).empty());
  const uint8_t* p = machine::at(ENVIRONMENT_SEGMENT, 0);
  EXPECT_EQ(blockText(), block({"S=1"}));
  for (uint32_t i = 5; i < ENVIRONMENT_BYTES; ++i) ASSERT_EQ(p[i], 0) << i;
}

// Power-on says which variables the program does not get, by name only.
TEST(Loader, PowerOnNamesTheVariablesLeftOut) {
  testing::internal::CaptureStderr();
  testing_support::powerOn(
      {.environment = {"SECRET=" + std::string(ENVIRONMENT_BYTES, 's'), "PATH=/a"}});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "v2pedit: the environment does not fit in DOS's 32 KB: SECRET is left out\n");
  EXPECT_EQ(blockText(), block({"PATH=/a"}));
  testing::internal::CaptureStderr();
  testing_support::powerOn({.environment = {"PATH=/a"}});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
