// tools/run's arguments, its demo folder and its word about a folder without game files.
// V2P_RUN_DRY makes it install and build nothing and print the editor's command instead
// of starting it; the demo folder is made with this build's v2pdemo.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/gamefolder.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

struct Run {
  RunResult r;
  std::string home = makeTempDir("run-home");
};

// tools/run in `dir` with a home and state folder of the test's own.
RunResult runTool(const std::string& dir, const std::vector<std::string>& args,
                  std::vector<std::string> env = {}, const std::string& home = "") {
  std::string h = home.empty() ? makeTempDir("run-home") : home;
  env.insert(env.begin(), {"V2P_RUN_DRY=1", "V2P_RUN_BUILD_DIR=" + binaryDir(), "HOME=" + h,
                           "XDG_STATE_HOME=" + h + "/state", "PATH=/usr/bin:/bin"});
  return runProgram(sourceDir() + "/tools/run", dir, env, args);
}

std::string wouldRun(const std::string& folder, const std::string& args = "") {
  return "tools/run: would run in " + folder + ": " + binaryDir() + "/v2pedit" + args + "\n";
}

TEST(ToolsRun, HelpSaysWhatItTakes) {
  for (const char* flag : {"--help", "-h"}) {
    RunResult r = runTool(sourceDir(), {flag});
    EXPECT_EQ(r.status, 0) << flag;
    EXPECT_EQ(r.out.rfind("usage: tools/run [GAME_FOLDER | DISK_IMAGE] [0|1]\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("~/.local/state/v2pedit/demo"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST(ToolsRun, WrongArgumentsAreRefusedWithStatusTwo) {
  GameFolder g = makeGameFolder("run-args");
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{g.dir + "/nothing"}, g.dir + "/nothing does not exist"},
      {{g.path("FLAG0")}, g.path("FLAG0") + " is a file, not a folder"},
      {{g.dir, "1", "2"}, "too many arguments"},
      {{"--frobnicate"}, "unknown option --frobnicate"},
      // The editor would answer only "パラメータが違います。" after a whole build.
      {{"", "2"}, "the mouse convention must be 0 (PC-9801) or 1 (Microsoft), not '2'"},
      {{g.dir, "01"}, "the mouse convention must be 0 (PC-9801) or 1 (Microsoft), not '01'"},
  };
  for (const Case& c : cases) {
    RunResult r = runTool(g.dir, c.args);
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_EQ(r.err.rfind("tools/run: " + c.says, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("usage: tools/run"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(ToolsRun, AFolderAndTheMouseConventionGoToTheEditor) {
  GameFolder g = makeGameFolder("run-folder");
  std::string folder = fs::canonical(g.dir).string();
  struct Case {
    std::vector<std::string> args;
    std::string editorArgs;
  };
  const Case cases[] = {{{g.dir}, ""}, {{g.dir, "1"}, " 1"}, {{g.dir, "0"}, " 0"},
                        {{"--", g.dir, "1"}, " 1"}};
  for (const Case& c : cases) {
    RunResult r = runTool(sourceDir(), c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, wouldRun(folder, c.editorArgs));
    EXPECT_EQ(r.err, "");  // the folder holds the game files: no word about them
  }
}

TEST(ToolsRun, AFolderWithoutGameFilesIsNamedOnceOnStandardError) {
  std::string empty = fs::canonical(makeTempDir("run-empty")).string();
  std::string upper = makeTempDir("run-upper"), along = makeTempDir("run-along");
  writeFile(upper + "/UNIT.DAT", std::string(10, 'x'));
  writeFile(along + "/FLAG2", std::string(10, 'x'));
  std::string warning = "tools/run: " + empty +
                        " holds none of the game files (FLAG0...FLAG3, unit.dat), nor does "
                        "any folder along PATH\n";
  RunResult r = runTool(sourceDir(), {empty});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, warning);
  EXPECT_EQ(r.out, wouldRun(empty));
  r = runTool(sourceDir(), {upper});  // names as copied from a PC-98 disk count
  EXPECT_EQ(r.err, "");
  r = runTool(sourceDir(), {empty}, {"PATH=/usr/bin:" + along + ":/bin"});
  EXPECT_EQ(r.err, "");
}

// One demo folder under the state folder, kept between runs with what the user changed,
// made afresh when a file of it is missing or has the wrong size.
TEST(ToolsRun, TheDemoFolderIsMadeOnceAndRemadeWhenDamaged) {
  std::string home = makeTempDir("run-demo");
  std::string demo = home + "/state/v2pedit/demo";
  RunResult r = runTool(sourceDir(), {}, {}, home);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, wouldRun(demo));
  EXPECT_EQ(r.err, "tools/run: demo game folder: " + demo + " (remove it to start over)\n");
  std::vector<uint8_t> flag1 = readFile(demo + "/FLAG1");
  ASSERT_FALSE(flag1.empty());

  flag1[0] ^= 0xFF;  // a change the user made in the editor stays
  writeFile(demo + "/FLAG1", flag1);
  r = runTool(sourceDir(), {"", "1"}, {}, home);
  EXPECT_EQ(r.out, wouldRun(demo, " 1"));
  EXPECT_EQ(readFile(demo + "/FLAG1"), flag1);

  struct Damage {
    const char* what;
    void (*apply)(const std::string& demo);
  };
  const Damage damages[] = {
      {"a file removed", [](const std::string& d) { fs::remove(d + "/unit.dat"); }},
      {"a file cut short", [](const std::string& d) { fs::resize_file(d + "/FLAG3", 10); }},
      {"a file become a folder",
       [](const std::string& d) { fs::remove(d + "/FLAG0"), fs::create_directory(d + "/FLAG0"); }},
      {"the folder a file", [](const std::string& d) { fs::remove_all(d), writeFile(d, "x"); }},
  };
  for (const Damage& d : damages) {
    d.apply(demo);
    r = runTool(sourceDir(), {}, {}, home);
    EXPECT_EQ(r.status, 0) << d.what << ": " << r.err;
    EXPECT_NE(r.err.find("was damaged; making it afresh"), std::string::npos) << d.what;
    for (const char* f : {"FLAG0", "FLAG1", "FLAG2", "FLAG3", "unit.dat"})
      EXPECT_TRUE(fs::is_regular_file(demo + "/" + f)) << d.what << ": " << f;
    EXPECT_NE(readFile(demo + "/FLAG1"), flag1) << d.what;  // afresh
  }

  // Without XDG_STATE_HOME: under ~/.local/state.
  std::string plainHome = makeTempDir("run-demo-home");
  r = runTool(sourceDir(), {}, {"XDG_STATE_HOME="}, plainHome);
  EXPECT_EQ(r.out, wouldRun(plainHome + "/.local/state/v2pedit/demo"));
}

}  // namespace
