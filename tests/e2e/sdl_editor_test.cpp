// The editor in its SDL window under an X server of the test's own, worked with real X
// input from xdotool, from the title screen to a saved change.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "host/xvfb.h"
#include "support/gamefolder.h"
#include "support/support.h"

using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

// Starts the built editor in `dir` with the SDL front end on the test's X server.
pid_t startEditor(const std::string& dir) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("V2PEDIT_FRONTEND", "sdl", 1);
    setenv("V2PEDIT_SCALE", "1", 1);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    freopen("/dev/null", "w", stdout);
    std::string exe = binaryDir() + "/v2pedit";
    execl(exe.c_str(), exe.c_str(), nullptr);
    _exit(127);
  }
  return pid;
}

// Waits for the process to end, at most `seconds`; its exit status, or -1.
int waitFor(pid_t pid, int seconds) {
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

bool waitUntil(const std::function<bool()>& done, int seconds) {
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

TEST(SdlEditor, FromTheTitleToASavedChangeWithRealXInput) {
  if (!host_test::haveProgram("xdotool")) X_UNAVAILABLE("xdotool is not installed");
  host_test::XServer x;
  if (!x.start(1024, 768)) X_UNAVAILABLE(x.why());
  GameFolder g = makeGameFolder("sdl-editor", 5);
  pid_t editor = startEditor(g.dir);

  // The window appears with the editor's pid on it.
  std::string window;
  ASSERT_TRUE(waitUntil(
      [&] {
        auto r = host_test::runTool({"xdotool", "search", "--pid", std::to_string(editor)}, 2000);
        std::string out = r.out;
        if (out.empty()) return false;
        window = out.substr(0, out.find('\n'));
        return true;
      },
      15))
      << "no window";
  host_test::runTool({"xdotool", "windowfocus", "--sync", window});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  auto keys = [&](std::vector<std::string> names) {
    std::vector<std::string> args = {"xdotool", "key", "--delay", "60"};
    args.insert(args.end(), names.begin(), names.end());
    EXPECT_EQ(host_test::runTool(args).status, 0);
  };
  // Title → main menu → "セーブデータ別" → "データ３" → unit 4 → "レベル２".
  keys({"Return", "Down", "Return", "Down", "Down", "Return"});
  keys({"Down", "Down", "Down", "Down", "Return", "Down"});
  // The level is chosen with a click on the pointer's item, as a person would.
  EXPECT_EQ(host_test::runTool({"xdotool", "click", "1"}).status, 0);

  bool written = waitUntil([&] { return levelEntry(readFile(g.path("FLAG2")), 4)[2] == 0; }, 15);
  EXPECT_TRUE(written);
  keys({"Escape", "Escape", "y"});  // the file chooser closes, then the exit question
  EXPECT_EQ(waitFor(editor, 15), 0);

  auto after = readFile(g.path("FLAG2"));
  EXPECT_EQ(levelEntry(after, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF}));
  for (size_t i : differingBytes(g.flags[2], after)) EXPECT_TRUE(i >= 822 && i < 828) << i;
  EXPECT_EQ(readFile(g.path("unit.dat")), g.unit);
}
