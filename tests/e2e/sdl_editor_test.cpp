// The editor in its SDL window under an X server of the test's own, worked with real X
// input from xdotool, from the title screen to a saved change.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "host/xvfb.h"
#include "support/gamefolder.h"
#include "support/support.h"

using namespace testing_support;

namespace {

// Starts the built editor in `dir` with the SDL front end on the test's X server, at
// `scale` (empty: the one it finds for the screen).
pid_t startEditor(const std::string& dir, const std::string& scale) {
  const std::string cache = makeTempDir("cache");
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("V2PEDIT_FRONTEND", "sdl", 1);
    if (scale.empty()) unsetenv("V2PEDIT_SCALE");
    else setenv("V2PEDIT_SCALE", scale.c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);  // nothing of the editor's reaches the user's own
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    setenv("XDG_STATE_HOME", (cache + "/state").c_str(), 1);  // backups beside the cache
    freopen("/dev/null", "w", stdout);
    std::string exe = binaryDir() + "/v2pedit";
    execl(exe.c_str(), exe.c_str(), nullptr);
    _exit(127);
  }
  return pid;
}

// Waits for the process to end, at most the tests' deadline; its exit status, or -1.
int waitFor(pid_t pid) {
  int status = host_test::waitProgram(pid, host_test::X_DEADLINE_MS);
  if (status == -2) status = host_test::endProgram(pid);
  return status == -2 ? -1 : status;
}

// The editor on an X server of the test's own, in a game folder of five saves.
class SdlEditor : public ::testing::Test {
 protected:
  // Starts both; the editor's window is mapped and has the input focus.
  void open(int screenWidth, int screenHeight, const std::string& scale) {
    if (!host_test::haveProgram("xdotool")) X_UNAVAILABLE("xdotool is not installed");
    if (!x.start(screenWidth, screenHeight)) X_UNAVAILABLE(x.why());
    g = makeGameFolder("sdl-editor", 5);
    editor = startEditor(g.dir, scale);
    window = host_test::waitForWindow(editor);
    ASSERT_FALSE(window.empty()) << "no window";
    ASSERT_TRUE(host_test::focusWindow(window)) << "the window did not take the focus";
  }

  void keys(std::vector<std::string> names) {
    std::vector<std::string> args = {"xdotool", "key", "--delay", "60"};
    args.insert(args.end(), names.begin(), names.end());
    EXPECT_EQ(host_test::runTool(args).status, 0);
  }
  // A left click at the window point (px, py).
  void click(int px, int py) {
    EXPECT_EQ(host_test::runTool({"xdotool", "mousemove", "--window", window,
                                  std::to_string(px), std::to_string(py), "click", "1"})
                  .status,
              0);
  }
  bool waitForSize(int width, int height) {
    return host_test::waitUntil(
        [&] { return host_test::windowSize(window) == std::make_pair(width, height); });
  }

  // In the level chooser of unit 4 in a window at scale 1, with the pointer on
  // "レベル２": that level by a click on its item, then out through the exit
  // question.  The save file has the new level and nothing else changed.
  void chooseLevelTwoAndLeave() {
    // The click goes to the item's pixel, where the keys have put the pointer too: it
    // lands there however far behind the editor is.
    click(300, 143);
    bool written = host_test::waitUntil(
        [&] { return levelEntry(readFile(g.path("FLAG2")), 4)[2] == 0; });
    EXPECT_TRUE(written);
    keys({"Escape", "Escape", "y"});  // the file chooser closes, then the exit question
    EXPECT_EQ(waitFor(editor), 0);

    // Unit 4's entry in the form the editor writes, and no other byte.
    EXPECT_EQ(differingBytes(withUnitInLevel(g.flags[2], 4, 1), readFile(g.path("FLAG2"))),
              std::vector<size_t>{});
    for (int f : {0, 1, 3}) EXPECT_EQ(readFile(g.path("FLAG" + std::to_string(f))), g.flags[f]);
    EXPECT_EQ(readFile(g.path("unit.dat")), g.unit);
  }

  host_test::XServer x;
  GameFolder g;
  pid_t editor = -1;
  std::string window;
};

}  // namespace

TEST_F(SdlEditor, FromTheTitleToASavedChangeWithRealXInput) {
  open(1024, 768, "1");
  if (IsSkipped() || HasFatalFailure()) return;
  // Title → main menu → "セーブデータ別" → "データ３" → unit 4 → "レベル２".
  keys({"Return", "Down", "Return", "Down", "Down", "Return"});
  keys({"Down", "Down", "Down", "Down", "Return", "Down"});
  chooseLevelTwoAndLeave();
}

// Full screen and back on an X server with no window manager, from a 1366x768 screen
// on which the window takes scale 1 by itself: the clicks on the menus' items land on
// them in both.
TEST_F(SdlEditor, FullScreenAndBackThenClicksLandOnTheirItems) {
  open(1366, 768, "");
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_TRUE(waitForSize(640, 400));
  keys({"Return"});  // the main menu
  keys({"F11"});
  ASSERT_TRUE(waitForSize(1366, 768)) << "not full screen";
  // The picture at scale 1 in the middle: its top-left pixel at (363, 184).
  click(363 + 296, 184 + 95);  // "セーブデータ別"
  keys({"alt+Return"});
  ASSERT_TRUE(waitForSize(640, 400)) << "not back from full screen";
  click(260, 140);  // "データ３"
  keys({"Down", "Down", "Down", "Down", "Return", "Down"});  // unit 4, "レベル２"
  chooseLevelTwoAndLeave();
}
