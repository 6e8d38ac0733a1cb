// The mouse driver the machine has: the one the program's command line asks for ("1" the
// Microsoft convention, "0" or nothing the PC-9801's), unless V2PEDIT_MOUSE chooses one,
// which then wins (a mismatched machine can be reproduced on purpose).  A left click on
// the title screen opens the main menu when driver and program agree; a program in the
// Microsoft convention over the PC-9801 driver sees no left button at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/support.h"

namespace {

using testing_support::readFile;

TEST(MouseConvention, TheCommandLineChoosesTheDriverUnlessTheSettingDoes) {
  struct Case {
    std::vector<std::string> args;
    std::string mouse;  // V2PEDIT_MOUSE, or empty
    bool opensMenu;
  };
  const Case cases[] = {
      {{"1"}, "", true},   {{"0"}, "", true},      {{}, "", true},
      {{"1"}, "ms", true}, {{"0"}, "pc98", true},  {{"1"}, "pc98", false},
  };
  for (const Case& c : cases) {
    std::string dir = testing_support::makeTempDir("mouse-convention");
    std::vector<std::string> env = {"V2PEDIT_FRONTEND=headless"};
    if (!c.mouse.empty()) env.push_back("V2PEDIT_MOUSE=" + c.mouse);
    // The click where the pointer stands, so only what it opens changes the picture.
    auto r = testing_support::runEditor(dir, env, c.args,
                                        "shot " + dir + "/before.png\nclick left\nshot " + dir +
                                            "/after.png\n");
    std::string what = (c.args.empty() ? std::string("no argument") : "argument " + c.args[0]) +
                       ", V2PEDIT_MOUSE=" + c.mouse;
    EXPECT_EQ(r.status, 3) << what << ": " << r.err;
    std::vector<uint8_t> before = readFile(dir + "/before.png"), after = readFile(dir + "/after.png");
    ASSERT_FALSE(before.empty()) << what;
    ASSERT_FALSE(after.empty()) << what;
    EXPECT_EQ(before != after, c.opensMenu) << what;
  }
}

}  // namespace
