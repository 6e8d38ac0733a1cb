// An X server of the test's own (Xvfb) for tests of the SDL window, and X tools run
// against it (xdotool).  Xvfb picks a free display number itself (-displayfd) and runs
// with -noreset, or the pointer would jump back to the middle of the screen whenever a
// client disconnects.  Everything waits with a bound: a test never hangs on X.
//
//   XServer x;
//   if (!x.start()) X_UNAVAILABLE(x.why());   // Xvfb not installed, or it did not start
//   // DISPLAY now names it, for SDL in this process and for tools started from it
//   auto r = runTool({"xdotool", "getmouselocation", "--shell"});
//
// The editor itself in its window:
//   pid_t pid = startProgram({binaryDir() + "/v2pedit"}, dir, {"V2PEDIT_FRONTEND=sdl"});
//   std::string window = waitForWindow(pid);
//   ASSERT_TRUE(focusWindow(window));
//   runTool({"xdotool", "mousemove", "--window", window, "401", "133", "click", "1"});
//   runTool({"xdotool", "key", "F12"});      // v2pedit-*.png appears in dir
//   endProgram(pid);
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace host_test {

// Under CI (CI=true in the environment) Xvfb and xdotool are installed, so a test that
// cannot have its X server or tool has failed; elsewhere it skips.  For a test or its SetUp.
bool skipsAreFailures();
#define X_UNAVAILABLE(why) \
  do { \
    if (host_test::skipsAreFailures()) \
      GTEST_FAIL() << "CI=true, but " << (why); \
    else \
      GTEST_SKIP() << (why); \
  } while (0)

// How long a test waits for a state it needs from X or from the editor (a window
// mapped, focus taken, a file written).  Generous: a machine short of CPU, running many
// tests at once, must still pass; a test that gets its state goes on at once.
constexpr int X_DEADLINE_MS = 60000;

// Polls `done` until it holds or timeoutMs has passed; whether it held.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = X_DEADLINE_MS);

// True when `name` is an executable on PATH.
bool haveProgram(const std::string& name);

class XServer {
 public:
  XServer() = default;
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  ~XServer();

  // Starts Xvfb with one screen of width x height x 24 and points DISPLAY at it (the old
  // DISPLAY comes back when the server is stopped).  False, with why(), when Xvfb is
  // missing or not ready within a few seconds.
  bool start(int width = 1920, int height = 1200);
  void stop();

  const std::string& display() const { return display_; }
  const std::string& why() const { return why_; }

 private:
  pid_t pid_ = -1;
  std::string display_, why_, savedDisplay_;
  bool hadDisplay_ = false;
};

struct ToolResult {
  int status = -1;  // exit status, or -1 when it had to be killed
  std::string out;  // its standard output
};

// Runs a program found on PATH and waits for it, at most timeoutMs; its stderr goes to
// /dev/null.
ToolResult runTool(const std::vector<std::string>& argv, int timeoutMs = 10000);

// Starts a program (a path, or a name on PATH) in `dir` with `env` entries (NAME=value)
// added, without waiting; its stdout and stderr go to dir/stdout and dir/stderr.  It ends
// with the test process at the latest.
pid_t startProgram(const std::vector<std::string>& argv, const std::string& dir,
                   const std::vector<std::string>& env);
// Asks it to end (SIGTERM), kills it if it has not within timeoutMs; its exit status, or
// -1 when it ended by a signal.
int endProgram(pid_t pid, int timeoutMs = 5000);
// Its exit status once it has ended by itself within timeoutMs; -2 while it still runs.
int waitProgram(pid_t pid, int timeoutMs);
// The X window id of the first window the process has mapped (viewable, not only
// created), waiting up to timeoutMs; empty if none appeared.
std::string waitForWindow(pid_t pid, int timeoutMs = X_DEADLINE_MS);
// Gives the window the input focus and waits until X reports it has it; false if it
// has not within timeoutMs.  Keys from xdotool go to the focused window.
bool focusWindow(const std::string& window, int timeoutMs = X_DEADLINE_MS);
// The window's size as X has it (width, height; 0, 0 when it cannot be read).
std::pair<int, int> windowSize(const std::string& window);

}  // namespace host_test
