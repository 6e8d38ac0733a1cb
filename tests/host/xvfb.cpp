// Starting Xvfb and running X tools, with bounded waits, for the SDL window's tests.
#include "host/xvfb.h"

#include "support/support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

namespace host_test {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait for ever". With 0 it only looks at
// what is ready, so a deadline that has passed ends a wait at once.
int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? int(left.count()) : 0;
}

// Waits for a child until the deadline; kills it (by its pid) when the time is up.
int waitChild(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    // A child ended by a signal has no exit status, so it counts as -1: exit(3) gives 3, death by
    // SIGTERM gives -1.
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Tested after waitpid, so even a deadline that has already passed gets one look at the child.
    if (r < 0 || msLeft(deadline) == 0) break;
    usleep(2000);
  }
  kill(pid, SIGKILL);
  // This wait may block, since SIGKILL cannot be caught; it reaps the child so that no zombie
  // stays behind.
  waitpid(pid, &status, 0);
  return -1;
}

// The argument vector is built before fork: the child of a process with threads (SDL's)
// may only make system calls until it execs.
std::vector<char*> argvOf(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The pointers lead into the caller's strings, which must live unchanged until the exec. Exec
  // does not write through them, so the const_cast is harmless.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

// In the child: stderr to /dev/null, no descriptor of ours left open above `keep` (a
// pipe that a test framework waits on must not stay open in an X server), and the
// child ends with the process that started it, however that ends.
[[noreturn]] void execTool(char* const* args, int keep = 2) {
  int devnull = open("/dev/null", O_WRONLY);
  if (devnull >= 0) dup2(devnull, 2);
  // With keep = 3 the pipe end that Xvfb writes its number to survives; by default only 0, 1 and 2
  // do.
  for (int fd = keep + 1; fd < 1024; ++fd) close(fd);
  // Set in the child because fork clears it; an ordinary exec keeps it.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  execvp(args[0], args);
  // Reached only when the exec failed; 127 is the shell's status for a command not found. _exit
  // leaves the parent's copied stdio buffers and exit handlers alone.
  _exit(127);
}

}  // namespace

bool skipsAreFailures() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

bool haveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

XServer::~XServer() { stop(); }

bool XServer::start(int width, int height) {
  if (!haveProgram("Xvfb")) {
    why_ = "Xvfb is not installed";
    return false;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    why_ = "no pipe";
    return false;
  }
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp",
                                   "-screen", "0", screen};
  std::vector<char*> args = argvOf(argv);
  // If fork fails, pid_ is -1 and the parent's path still works: with no writer left the read
  // meets end of file, why_ is set and stop() returns at once.
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    // With pipe ends 3 and 4, 3 is closed, 4 is copied onto it and then closed. If the write end
    // is 3 already, the close would lose it.
    if (fds[1] != 3) {
      dup2(fds[1], 3);
      close(fds[1]);
    }
    execTool(args.data(), 3);
  }
  // While the parent held a write end, an Xvfb that died early would give no end of file and the
  // loop would last its full 10 seconds.
  close(fds[1]);
  // Xvfb writes its display number and a line break once it accepts clients.
  std::string number;
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  // The number may come in pieces, "9" and then "9\n", so only the line break shows that it is
  // complete.
  while (number.find('\n') == std::string::npos && msLeft(deadline) > 0) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, msLeft(deadline)) <= 0) break;
    char buf[16];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, size_t(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    why_ = "Xvfb did not start";
    // display_ is still empty here, so stop() ends the child but leaves DISPLAY as it was.
    stop();
    return false;
  }
  display_.assign(1, ':');
  display_.append(number, 0, number.find('\n'));
  const char* old = std::getenv("DISPLAY");
  // Kept apart from the value, so that stop() can tell a DISPLAY that was unset from one that was
  // set but empty.
  hadDisplay_ = old != nullptr;
  savedDisplay_ = old ? old : "";
  setenv("DISPLAY", display_.c_str(), 1);
  return true;
}

void XServer::stop() {
  // Makes a second call harmless, as when the destructor follows an explicit stop().
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitChild(pid_, Clock::now() + std::chrono::seconds(5));
  pid_ = -1;
  if (display_.empty()) return;
  if (hadDisplay_) setenv("DISPLAY", savedDisplay_.c_str(), 1);
  else unsetenv("DISPLAY");
  display_.clear();
}

ToolResult runTool(const std::vector<std::string>& argv, int timeoutMs) {
  ToolResult result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  std::vector<char*> args = argvOf(argv);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    close(fds[1]);
    execTool(args.data());
  }
  close(fds[1]);
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    // Ends at end of file or at the deadline. The same deadline then bounds waitChild, so reading
    // and waiting share one timeoutMs, and output read before a timeout is kept.
    if (poll(&p, 1, msLeft(deadline)) <= 0) break;
    char buf[256];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    result.out.append(buf, size_t(n));
  }
  close(fds[0]);
  result.status = waitChild(pid, deadline);
  return result;
}

pid_t startProgram(const std::vector<std::string>& argv, const std::string& dir,
                   const std::vector<std::string>& env) {
  std::vector<char*> args = argvOf(argv);
  // The environment, with `env` in place of entries of the same names; glyph tables are
  // cached in a folder of this test process's own unless `env` names one.
  static const std::string cacheHome = "XDG_CACHE_HOME=" + testing_support::makeTempDir("cache");
  std::vector<std::string> entries(env);
  bool cacheGiven = false, stateGiven = false;
  for (const auto& e : env) cacheGiven = cacheGiven || e.rfind("XDG_CACHE_HOME=", 0) == 0;
  for (const auto& e : env) stateGiven = stateGiven || e.rfind("XDG_STATE_HOME=", 0) == 0;
  if (!cacheGiven) entries.push_back(cacheHome);
  // Backups of the game files go to a folder of the test's own, never the user's.
  if (!stateGiven) entries.push_back("XDG_STATE_HOME=" + testing_support::makeTempDir("state"));
  for (char** e = environ; *e; ++e) {
    std::string entry = *e, name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& mine : env) replaced = replaced || mine.substr(0, mine.find('=')) == name;
    if (!replaced) entries.push_back(entry);
  }
  std::vector<char*> envp = argvOf(entries);
  std::string out = dir + "/stdout", err = dir + "/stderr";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (o < 0 || e < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  return pid;
}

int waitProgram(pid_t pid, int timeoutMs) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0) return -1;
    // Unlike waitChild this leaves the program running, so the caller may wait again or call
    // endProgram.
    if (msLeft(deadline) == 0) return -2;
    usleep(2000);
  }
}

int endProgram(pid_t pid, int timeoutMs) {
  kill(pid, SIGTERM);
  return waitChild(pid, Clock::now() + std::chrono::milliseconds(timeoutMs));
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
  return testing_support::waitUntil(done, timeoutMs);
}

std::string waitForWindow(pid_t pid, int timeoutMs) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    // The added millisecond keeps the timeout above 0 when the deadline is reached just before the
    // call.
    ToolResult r = runTool({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)},
                           msLeft(deadline) + 1);
    if (r.status == 0 && !r.out.empty()) return r.out.substr(0, r.out.find('\n'));
    usleep(20000);
  } while (msLeft(deadline) > 0);
  return {};
}

bool focusWindow(const std::string& window, int timeoutMs) {
  return waitUntil(
      [&] {
        runTool({"xdotool", "windowfocus", "--sync", window}, 5000);
        ToolResult r = runTool({"xdotool", "getwindowfocus"}, 5000);
        // The answer of getwindowfocus decides, whatever windowfocus returned; xdotool ends the id
        // with a line break.
        return r.status == 0 && r.out == window + "\n";
      },
      timeoutMs);
}

std::pair<int, int> windowSize(const std::string& window) {
  ToolResult r = runTool({"xdotool", "getwindowgeometry", "--shell", window});
  int width = 0, height = 0;
  std::istringstream out(r.out);
  std::string line;
  while (std::getline(out, line)) {
    // "WIDTH=640" without its first 6 characters is "640"; a missing line leaves 0.
    if (line.rfind("WIDTH=", 0) == 0) width = std::atoi(line.c_str() + 6);
    if (line.rfind("HEIGHT=", 0) == 0) height = std::atoi(line.c_str() + 7);
  }
  return {width, height};
}

}  // namespace host_test
