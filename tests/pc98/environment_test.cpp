// The program's getenv: it finds its environment block through the program segment
// prefix (INT 21h 62h, the word at 2Ch) and walks the block's NAME=VALUE strings there.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/memory.h"
#include "machine/run.h"
#include "pc98/dos.h"
#include "pc98/far.h"
#include "support/support.h"

namespace {

TEST(Environment, NamesAreFoundWholeAndExactly) {
  testing_support::powerOn(
      {.environment = {"PATHX=1", "XPATH=2", "PATH=/a:/b", "EMPTY=", "A==b", "PATH=again"}});
  struct Case {
    const char* name;
    const char* value;  // null: not set
  };
  const Case cases[] = {
      {"PATH", "/a:/b"}, {"PATHX", "1"}, {"XPATH", "2"}, {"EMPTY", ""}, {"A", "=b"},
      {"PAT", nullptr},  {"path", nullptr}, {"NONE", nullptr}, {"", nullptr},
  };
  const uint8_t* block = machine::at(machine::ENVIRONMENT_SEGMENT, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* value = dosGetEnv(c.name);
    if (!c.value) {
      EXPECT_EQ(value, nullptr) << value;
      continue;
    }
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, c.value);
    // Where the C library's getenv points: into the block itself.
    const auto* v = reinterpret_cast<const uint8_t*>(value);
    EXPECT_TRUE(v >= block && v < block + machine::ENVIRONMENT_BYTES);
  }
}

// The segment comes from the prefix, not from where DOS happens to put the block.
TEST(Environment, TheBlockIsTheOneThePrefixNames) {
  testing_support::powerOn({.environment = {"PATH=/here"}});
  void* moved = dosAlloc(64);
  ASSERT_NE(moved, nullptr);
  const char text[] = "PATH=/moved\0";
  std::memcpy(moved, text, sizeof text);
  machine::writeWord(machine::linear(machine::PSP_SEGMENT, machine::PSP_ENVIRONMENT),
                     FP_SEG(moved));
  ASSERT_NE(dosGetEnv("PATH"), nullptr);
  EXPECT_STREQ(dosGetEnv("PATH"), "/moved");
}

// A block with no end in its 32 KB is not read beyond them: the string that runs into the
// prefix would read as a variable there.
TEST(Environment, ABlockWithoutAnEndIsNotFollowedPastDosLimit) {
  testing_support::powerOn();
  uint8_t* block = machine::at(machine::ENVIRONMENT_SEGMENT, 0);
  std::memset(block, 'A', machine::ENVIRONMENT_BYTES);
  std::memcpy(block, "B=1", 4);
  std::memcpy(machine::at(machine::PSP_SEGMENT, 0), "=v", 3);  // what lies after the block
  EXPECT_STREQ(dosGetEnv("B"), "1");
  EXPECT_EQ(dosGetEnv(std::string(machine::ENVIRONMENT_BYTES - 4, 'A').c_str()), nullptr);
  EXPECT_EQ(dosGetEnv("A"), nullptr);
}

}  // namespace
