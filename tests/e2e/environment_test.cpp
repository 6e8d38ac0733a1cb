// The built editor gets its process's environment as its DOS environment: run in a folder
// without game files, it finds them along PATH, also when the process's environment is
// too large for DOS's 32 KB and a variable is left out of the program's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/gamefolder.h"
#include "support/support.h"
#include "support/walkthroughs.h"

using namespace testing_support;

namespace {

const char* const NAMES[] = {"FLAG0", "FLAG1", "FLAG2", "FLAG3", "unit.dat"};

TEST(EditorEnvironment, GameFilesAreFoundAlongTheProcesssPath) {
  const std::string script = withoutShots(SAVE_EDIT_WALKTHROUGH);
  // The walk-through in the game folder itself: what the files become.
  GameFolder twin = makeGameFolder("environment-twin", 41);
  RunResult expected = runHeadless(twin.dir, script);
  ASSERT_EQ(expected.status, 0) << expected.err;
  ASSERT_NE(readFile(twin.path("FLAG2")), twin.flags[2]);  // the walk-through edits

  struct Case {
    const char* what;
    std::vector<std::string> extra;  // besides PATH
    std::string err;
  };
  const Case cases[] = {
      {"as it is", {}, ""},
      {"too large for DOS",
       {"V2P_TEST_LARGE=" + std::string(33000, 'x')},
       "v2pedit: the environment does not fit in DOS's 32 KB: V2P_TEST_LARGE is left out\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameFolder g = makeGameFolder("environment-game", 41);
    std::string elsewhere = makeTempDir("environment-cwd");
    std::vector<std::string> env = c.extra;
    env.push_back("PATH=/nonexistent-v2pedit-path:" + g.dir);
    RunResult r = runHeadless(elsewhere, script, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, expected.out);
    for (const char* name : NAMES)
      EXPECT_EQ(readFile(g.path(name)), readFile(twin.path(name))) << name;
  }
}

}  // namespace
