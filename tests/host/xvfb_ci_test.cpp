// A test that needs X skips without Xvfb, but fails under CI=true, where Xvfb is installed
// and a skip would hide that the window was never tested.  The suite's own binary is run
// on one such test with Xvfb out of reach (an empty PATH).
#include <gtest/gtest.h>

#include <string>

#include "support/support.h"

namespace {

TEST(XvfbUnderCi, ATestThatCannotHaveXSkipsButFailsUnderCi) {
  struct Case {
    const char* ci;
    bool passes;
    const char* says;
  };
  const Case cases[] = {
      {"CI=", true, "[  SKIPPED ]"},
      {"CI=false", true, "[  SKIPPED ]"},
      {"CI=true", false, "CI=true, but "},
  };
  std::string dir = testing_support::makeTempDir("xvfb-ci");
  for (const Case& c : cases) {
    auto r = testing_support::runProgram(
        "test_host", dir, {c.ci, "PATH=/nonexistent"},
        {"--gtest_filter=SdlWindow.TitleIsTheProgramsTitleLine"});
    EXPECT_EQ(r.status == 0, c.passes) << c.ci << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.ci << "\n" << r.out;
  }
}

}  // namespace
