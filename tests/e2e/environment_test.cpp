// The built editor gets its process's environment as its DOS environment: run in a folder
// without game files, it finds them along PATH, also when the process's environment is
// too large for DOS's 32 KB and a variable is left out of the program's.
#include <gtest/gtest.h>

#include <filesystem>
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

namespace {

// The settings.ini example the README gives works as it stands: with it in force the
// editor opens on its title and goes on to the main menu, as without it.
TEST(EditorEnvironment, TheReadmesSettingsExampleWorksAsItStands) {
  std::vector<uint8_t> bytes = readFile(sourceDir() + "/README.md");
  std::string readme(bytes.begin(), bytes.end());
  const std::string opening = "```ini\n";
  size_t at = readme.find(opening);
  ASSERT_NE(at, std::string::npos);
  at += opening.size();
  std::string example = readme.substr(at, readme.find("```", at) - at);
  ASSERT_NE(example.find("settings.ini"), std::string::npos) << example;

  const std::string script = "shot title.png\nkey RETURN\nshot menu.png\nkey ESC\ntype y\n";
  GameFolder plain = makeGameFolder("readme-plain", 5), with = makeGameFolder("readme-ini", 5);
  std::string config = makeTempDir("readme-config");
  std::filesystem::create_directories(config + "/v2pedit");
  writeFile(config + "/v2pedit/settings.ini", example);
  RunResult expected = runHeadless(plain.dir, script, {"XDG_CONFIG_HOME=" + makeTempDir("none")});
  ASSERT_EQ(expected.status, 0) << expected.err;
  RunResult r = runHeadless(with.dir, script, {"XDG_CONFIG_HOME=" + config});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* shot : {"title.png", "menu.png"})
    EXPECT_EQ(readFile(with.dir + "/" + shot), readFile(plain.dir + "/" + shot)) << shot;
}

}  // namespace
