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

// Starts the built editor in `dir` with the SDL front end on the test's X server.
pid_t startEditor(const std::string& dir) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("V2PEDIT_FRONTEND", "sdl", 1);
    setenv("V2PEDIT_SCALE", "1", 1);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);  // nothing of the editor's reaches the user's own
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

}  // namespace

TEST(SdlEditor, FromTheTitleToASavedChangeWithRealXInput) {
  if (!host_test::haveProgram("xdotool")) X_UNAVAILABLE("xdotool is not installed");
  host_test::XServer x;
  if (!x.start(1024, 768)) X_UNAVAILABLE(x.why());
  GameFolder g = makeGameFolder("sdl-editor", 5);
  pid_t editor = startEditor(g.dir);

  // The window is mapped with the editor's pid on it, and has the input focus.
  std::string window = host_test::waitForWindow(editor);
  ASSERT_FALSE(window.empty()) << "no window";
  ASSERT_TRUE(host_test::focusWindow(window)) << "the window did not take the focus";

  auto keys = [&](std::vector<std::string> names) {
    std::vector<std::string> args = {"xdotool", "key", "--delay", "60"};
    args.insert(args.end(), names.begin(), names.end());
    EXPECT_EQ(host_test::runTool(args).status, 0);
  };
  // Title → main menu → "セーブデータ別" → "データ３" → unit 4 → "レベル２".
  keys({"Return", "Down", "Return", "Down", "Down", "Return"});
  keys({"Down", "Down", "Down", "Down", "Return", "Down"});
  // The level is chosen with a click on its item, as a person would.  The click goes
  // where the pointer stands once the editor has taken the keys (the Down above puts it
  // on "レベル２"), at that item's pixel: it lands there however far behind the
  // editor is.
  EXPECT_EQ(host_test::runTool({"xdotool", "mousemove", "--window", window, "300", "143",
                                "click", "1"}).status, 0);

  bool written = host_test::waitUntil(
      [&] { return levelEntry(readFile(g.path("FLAG2")), 4)[2] == 0; });
  EXPECT_TRUE(written);
  keys({"Escape", "Escape", "y"});  // the file chooser closes, then the exit question
  EXPECT_EQ(waitFor(editor), 0);

  auto after = readFile(g.path("FLAG2"));
  EXPECT_EQ(levelEntry(after, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF}));
  for (size_t i : differingBytes(g.flags[2], after)) EXPECT_TRUE(i >= 822 && i < 828) << i;
  EXPECT_EQ(readFile(g.path("unit.dat")), g.unit);
}
