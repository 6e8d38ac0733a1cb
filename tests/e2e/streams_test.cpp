// The two programs' standard streams and pictures when the other end fails: output lost
// to a full device or to a reader gone away is a failure with a message, never status 0
// or a silent death by SIGPIPE.  Every file of the game folder is checked afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/gamefolder.h"
#include "support/support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Every regular file of a folder and its bytes.
std::map<std::string, std::vector<uint8_t>> snapshot(const std::string& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) files[e.path().filename().string()] = readFile(e.path().string());
  return files;
}

struct Outcome {
  int status = -1;  // 128 + N for a death by signal N
  std::string err;
  bool signalled = false;  // ended by the signal, not by exit
};

// Runs a program of the build tree in `dir` with standard input from `in` (a descriptor
// of this process, or -1 for /dev/null) and standard output into `out` (a path).
pid_t spawn(const std::string& program, const std::string& dir, std::vector<std::string> env,
            const std::vector<std::string>& args, int in, const std::string& out,
            const std::string& errPath) {
  static const std::string home = makeTempDir("streams-home");
  env.push_back("XDG_CONFIG_HOME=" + home);
  env.push_back("XDG_CACHE_HOME=" + home);
  env.push_back("XDG_STATE_HOME=" + home);
  std::string exe = binaryDir() + "/" + program;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    // Whatever this process was started with, the child's stop signals do what they do.
    for (int s : {SIGTERM, SIGINT, SIGHUP}) std::signal(s, SIG_DFL);
    int input = in >= 0 ? in : open("/dev/null", O_RDONLY);
    int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int error = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input < 0 || output < 0 || error < 0) _exit(127);
    dup2(input, 0);
    dup2(output, 1);
    dup2(error, 2);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    std::vector<char*> argv{strdup(exe.c_str())};
    for (const std::string& a : args) argv.push_back(strdup(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

Outcome finish(pid_t pid, const std::string& errPath) {
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome o;
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  o.signalled = WIFSIGNALED(status);
  std::vector<uint8_t> err = readFile(errPath);
  o.err.assign(err.begin(), err.end());
  return o;
}

Outcome run(const std::string& program, const std::string& dir,
            const std::vector<std::string>& env, const std::vector<std::string>& args,
            const std::string& out, int in = -1) {
  std::string errPath = makeTempDir("streams-err") + "/stderr";
  return finish(spawn(program, dir, env, args, in, out, errPath), errPath);
}

const std::string FULL = "/dev/full";

// To FLAG0 in the file chooser; its read fails: the message on stdout, the dialog, the end.
const char* const TO_FLAG0 =
    "key RETURN\nkey DOWN\nkey RETURN\nkey RETURN\nkey RETURN\nkey ESC\ntype y\n";

// Writes `head`, then `filler` again and again into a pipe until its reader has gone
// (true) or `quota` bytes are written (false), then closes it.
bool feed(int fd, const std::string& head, const std::string& filler, size_t quota) {
  auto put = [fd](const std::string& text) {
    for (size_t at = 0; at < text.size();) {
      ssize_t n = write(fd, text.data() + at, text.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      at += size_t(n);
    }
    return true;
  };
  bool gone = !put(head);
  std::string block;
  while (!filler.empty() && block.size() < 4096) block += filler;
  for (size_t written = head.size(); !gone && !block.empty() && written < quota;
       written += block.size())
    gone = !put(block);
  close(fd);
  return gone;
}

// A headless run whose script comes through a pipe fed by `feed` as it runs.
struct Piped {
  Outcome outcome;
  bool readerWent = false;
};
Piped runPiped(const std::string& dir, const std::string& head, const std::string& filler,
               size_t quota, std::vector<std::string> env = {}) {
  // The writer is told of the reader's end by EPIPE, as a shell's `yes` would be by SIGPIPE.
  auto oldHandler = std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  env.push_back("V2PEDIT_FRONTEND=headless");
  env.push_back("V2PEDIT_SCRIPT=-");
  std::string scratch = makeTempDir("streams-piped");
  pid_t pid = spawn("v2pedit", dir, env, {}, fds[0], scratch + "/stdout", scratch + "/stderr");
  close(fds[0]);
  Piped p;
  p.readerWent = feed(fds[1], head, filler, quota);
  p.outcome = finish(pid, scratch + "/stderr");
  std::signal(SIGPIPE, oldHandler);
  return p;
}

// Under AddressSanitizer freed blocks are held back for a while; what the program holds
// is what is measured.
std::vector<std::string> withoutQuarantine() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {"ASAN_OPTIONS=" + std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
          "quarantine_size_mb=0"};
}

}  // namespace

// v2ptool's output into a full device: status 1 and a message, whatever the command; a
// command that changed a file says that the change stands, and it does: the folder is
// byte for byte that of the same command whose output arrived.
TEST(Streams, ToolOutputToAFullDeviceFails) {
  struct Case {
    std::vector<std::string> args;
    const char* says;  // after "v2ptool: cannot write the standard output"
  } cases[] = {
      {{"--version"}, ": No space left on device\n"},
      {{"--help"}, ": No space left on device\n"},
      {{"help"}, ": No space left on device\n"},
      {{"show", "--help"}, ": No space left on device\n"},
      // The table is flushed before the end, and the write that failed there is not told.
      {{"show"}, "\n"},
      {{"show", "--json"}, "\n"},
      {{"set-level", "FLAG2", "5", "3"}, ": No space left on device; the change was made\n"},
      {{"set-param", "4", "2", "hp", "77"}, ": No space left on device; the change was made\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    GameFolder g = makeGameFolder("streams-full", 7);
    GameFolder twin = makeGameFolder("streams-twin", 7);
    std::string out = makeTempDir("streams-out") + "/stdout";
    Outcome good = run("v2ptool", twin.dir, {}, c.args, out);
    ASSERT_EQ(good.status, 0) << good.err;
    ASSERT_FALSE(readFile(out).empty());
    Outcome full = run("v2ptool", g.dir, {}, c.args, FULL);
    EXPECT_EQ(full.status, 1);
    std::string message = "v2ptool: cannot write the standard output";
    EXPECT_EQ(full.err, message + c.says) << full.err;
    EXPECT_EQ(snapshot(g.dir), snapshot(twin.dir));
  }
}

// A pipe whose reader has gone: the same failure, not a death by SIGPIPE.
TEST(Streams, ToolOutputIntoAPipeWithoutReaderFails) {
  GameFolder g = makeGameFolder("streams-pipe", 8);
  auto before = snapshot(g.dir);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  close(pipeFds[0]);
  // The child opens the pipe's end it inherited as its standard output.
  std::string out = "/proc/self/fd/" + std::to_string(pipeFds[1]);
  Outcome version = run("v2ptool", g.dir, {}, {"--version"}, out);
  EXPECT_EQ(version.status, 1);
  EXPECT_EQ(version.err, "v2ptool: cannot write the standard output: Broken pipe\n");
  Outcome shown = run("v2ptool", g.dir, {}, {"show"}, out);
  EXPECT_EQ(shown.status, 1);
  EXPECT_EQ(shown.err, "v2ptool: cannot write the standard output\n");
  close(pipeFds[1]);
  EXPECT_EQ(snapshot(g.dir), before);
}

// The editor's console output (a save file's message) into a full device: the run
// ends as it would, then status 1 and a message.
TEST(Streams, EditorOutputToAFullDeviceFails) {
  GameFolder g = makeGameFolder("streams-editor-full", 9);
  writeFile(g.path("FLAG0"), std::vector<uint8_t>{});
  auto before = snapshot(g.dir);
  std::string scratch = makeTempDir("streams-script");
  writeFile(scratch + "/script", std::string(TO_FLAG0));
  std::vector<std::string> env = {"PATH=/nonexistent-v2pedit-path", "V2PEDIT_FRONTEND=headless",
                                  "V2PEDIT_SCRIPT=" + scratch + "/script"};
  Outcome o = run("v2pedit", g.dir, env, {}, FULL);
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(o.err, "v2pedit: " + g.path("FLAG0") +
                       ": cannot read: the file is empty\n"
                       "v2pedit: cannot write the standard output: No space left on device\n");
  auto after = snapshot(g.dir);
  after.erase("script");
  EXPECT_EQ(after, before);
}

// A `shot` or `vram` into a FIFO whose reader opens it and goes away at once: status 2
// and the message, not a death by SIGPIPE.
TEST(Streams, PictureIntoAFifoWhoseReaderLeavesFails) {
  for (const char* kind : {"shot", "vram"}) {
    SCOPED_TRACE(kind);
    GameFolder g = makeGameFolder("streams-fifo", 10);
    auto before = snapshot(g.dir);
    std::string scratch = makeTempDir("streams-fifo");
    std::string fifo = scratch + "/picture";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    writeFile(scratch + "/script", std::string(kind) + " " + fifo + "\nkey ESC\ntype y\n");
    // The reader is there first, holding one page at most and reading nothing, so that
    // neither picture fits; it goes away once the editor has opened the FIFO (inotify
    // says so), before or while the editor writes.
    int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fcntl(fd, F_SETPIPE_SZ, 4096), 4096);
    int opens = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(opens, fifo.c_str(), IN_OPEN), 0);
    std::thread reader([fd, opens] {
      alignas(inotify_event) char event[sizeof(inotify_event) + NAME_MAX + 1];
      while (read(opens, event, sizeof event) < 0 && errno == EINTR) {
      }
      close(fd);
      close(opens);
    });
    Outcome o = run("v2pedit", g.dir,
                    {"V2PEDIT_FRONTEND=headless", "V2PEDIT_SCRIPT=" + scratch + "/script"}, {},
                    scratch + "/stdout");
    reader.join();
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_EQ(o.err, "v2pedit: input script line 1: cannot write " + fifo + ": Broken pipe\n");
    EXPECT_EQ(snapshot(g.dir), before);
    EXPECT_TRUE(fs::is_fifo(fifo));
  }
}

// An endless script on standard input: its first steps act at once (a plane dump is
// written, the program is asked to end and ends) while the writer is still writing.
TEST(Streams, EndlessScriptOnAPipeActsAsItIsWritten) {
  GameFolder g = makeGameFolder("streams-endless", 11);
  auto before = snapshot(g.dir);
  std::string dump = makeTempDir("streams-endless") + "/first.vram";
  Piped p = runPiped(g.dir, "vram " + dump + "\nkey RETURN\nkey ESC\ntype y\n", "key DOWN\n",
                     size_t(8) << 20);
  EXPECT_TRUE(p.readerWent) << "the whole script was read before the run ended";
  EXPECT_EQ(p.outcome.status, 0) << p.outcome.err;  // the program's own end
  EXPECT_EQ(p.outcome.err, "");
  EXPECT_EQ(readFile(dump).size(), 4u * 32000u);
  EXPECT_EQ(snapshot(g.dir), before);
}

// The largest resident set of a running process since its start (exec), in kilobytes.
// A child's figure after its end (wait4) would count the pages of this process that
// the fork shared with it, and those grow with what this test builds.
long peakKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A headless run of `script`, through a pipe or from a file, whose last step is a plane
// dump into a FIFO: when the editor opens the FIFO every step before has acted, and its
// peak so far is read while it waits there.
long peakAtTheEnd(const std::string& dir, const std::string& script, bool piped) {
  std::string scratch = makeTempDir("streams-memory");
  std::string fifo = scratch + "/end.vram";
  EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string text = script + "vram " + fifo + "\n";
  std::vector<std::string> env = withoutQuarantine();
  env.push_back("V2PEDIT_FRONTEND=headless");
  int fds[2] = {-1, -1};
  if (piped) {
    EXPECT_EQ(pipe(fds), 0);
    env.push_back("V2PEDIT_SCRIPT=-");
  } else {
    writeFile(scratch + "/script", text);
    env.push_back("V2PEDIT_SCRIPT=" + scratch + "/script");
  }
  pid_t pid = spawn("v2pedit", dir, env, {}, fds[0], scratch + "/stdout", scratch + "/stderr");
  std::thread writer;
  if (piped) {
    close(fds[0]);
    writer = std::thread([&] { feed(fds[1], text, "", 0); });
  }
  int end = open(fifo.c_str(), O_RDONLY);
  long peak = peakKilobytes(pid);
  char buffer[4096];
  while (end >= 0 && read(end, buffer, sizeof buffer) > 0) {
  }
  if (end >= 0) close(end);
  if (writer.joinable()) writer.join();
  Outcome o = finish(pid, scratch + "/stderr");
  EXPECT_EQ(o.status, 3) << o.err;
  EXPECT_EQ(o.err, "input script ended\n");
  return peak;
}

// Memory stays flat for any length of script: 300000 steps through a pipe, or in a
// file, take no more than one step does.
TEST(Streams, ALongScriptTakesNoMoreMemoryThanAShortOne) {
  GameFolder g = makeGameFolder("streams-memory", 12);
  auto before = snapshot(g.dir);
  std::string steps;
  for (int i = 0; i < 100000; ++i) steps += "key DOWN\nmove 5 7\ntype x\n";
  long shortRun = peakAtTheEnd(g.dir, "key DOWN\n", true);
  long longRun = peakAtTheEnd(g.dir, steps, true);
  long fromFile = peakAtTheEnd(g.dir, steps, false);
  ASSERT_GT(shortRun, 0);
  // 300000 steps held would take tens of megabytes; a step read at a time, a few pages.
  const long slackKilobytes = 4096;
  EXPECT_LT(longRun, shortRun + slackKilobytes);
  EXPECT_LT(fromFile, shortRun + slackKilobytes);
  EXPECT_EQ(snapshot(g.dir), before);
}

// Standard input is read once: a malformed line there ends the run where it stands, with
// the line's number and status 2, after the steps before it acted.  Standard input that
// is a file is checked whole first, as a script file is: nothing acts.
TEST(Streams, AMalformedLineOnStandardInputEndsTheRunWhenReached) {
  GameFolder g = makeGameFolder("streams-malformed", 13);
  auto before = snapshot(g.dir);
  std::string scratch = makeTempDir("streams-malformed");
  std::string script = "key DOWN\nvram " + scratch + "/dump\njump 3\nvram " + scratch + "/late\n";
  const std::string refusal =
      "v2pedit: line 3: unknown command \"jump\"; the commands are key, type, move, press, "
      "release, click, shot, vram\n";
  Piped p = runPiped(g.dir, script, "", 0);
  EXPECT_EQ(p.outcome.status, 2);
  EXPECT_EQ(p.outcome.err, refusal);
  EXPECT_EQ(readFile(scratch + "/dump").size(), 4u * 32000u);
  EXPECT_FALSE(fs::exists(scratch + "/late"));
  fs::remove(scratch + "/dump");
  writeFile(scratch + "/script", script);
  int in = open((scratch + "/script").c_str(), O_RDONLY);
  ASSERT_GE(in, 0);
  std::string errPath = scratch + "/stderr";
  Outcome o = finish(spawn("v2pedit", g.dir, {"V2PEDIT_FRONTEND=headless", "V2PEDIT_SCRIPT=-"}, {},
                           in, scratch + "/stdout", errPath),
                     errPath);
  close(in);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, refusal);
  EXPECT_FALSE(fs::exists(scratch + "/dump"));
  EXPECT_EQ(snapshot(g.dir), before);
}

namespace {

// What happened to names in a folder while inotify watched it: "CREATE a.png", ...
struct FolderWatch {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  explicit FolderWatch(const std::string& dir) {
    inotify_add_watch(fd, dir.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
  }
  ~FolderWatch() { close(fd); }
  std::vector<std::string> events() {
    std::vector<std::string> seen;
    alignas(inotify_event) char buffer[1 << 16];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return seen;
      for (char* p = buffer; p < buffer + n;) {
        const inotify_event* e = reinterpret_cast<const inotify_event*>(p);
        std::string what = e->mask & IN_CREATE      ? "CREATE"
                           : e->mask & IN_MODIFY    ? "MODIFY"
                           : e->mask & IN_MOVED_TO  ? "MOVED_TO"
                                                    : "CLOSE_WRITE";
        seen.push_back(what + " " + (e->len ? e->name : ""));
        p += sizeof(inotify_event) + e->len;
      }
    }
  }
};

}  // namespace

// A picture is written where it has no name and is named only once complete: no write
// ever lands in a named file of the folder, so no signal (SIGKILL included) can leave
// a half-written file or a temporary one.  A new target is linked into place; an old
// one is replaced through a complete file linked beside it and renamed over it.
TEST(Streams, PicturesAreWrittenWithoutAName) {
  GameFolder g = makeGameFolder("streams-unnamed", 14);
  auto before = snapshot(g.dir);
  std::string dir = makeTempDir("streams-unnamed");
  int unnamed = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed < 0) GTEST_SKIP() << "the file system of " << dir << " has no unnamed files";
  close(unnamed);
  std::string scratch = makeTempDir("streams-unnamed-script");
  writeFile(scratch + "/script",
            "shot " + dir + "/a.png\nvram " + dir + "/b.vram\nkey RETURN\nshot " + dir + "/a.png\n");
  FolderWatch watch(dir);
  Outcome o = run("v2pedit", g.dir,
                  {"V2PEDIT_FRONTEND=headless", "V2PEDIT_SCRIPT=" + scratch + "/script"}, {},
                  scratch + "/stdout");
  EXPECT_EQ(o.status, 3) << o.err;
  // The kernel calls a file without a name "#INODE"; it alone is written to.
  std::vector<std::string> named;
  for (const std::string& e : watch.events()) {
    if (e.find(" #") != std::string::npos) continue;
    named.push_back(e);
  }
  ASSERT_EQ(named.size(), 4u) << ::testing::PrintToString(named);
  EXPECT_EQ(named[0], "CREATE a.png");
  EXPECT_EQ(named[1], "CREATE b.vram");
  EXPECT_EQ(named[2].rfind("CREATE .a.png.", 0), 0u) << named[2];
  EXPECT_EQ(named[3], "MOVED_TO a.png");
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"a.png", "b.vram"}));
  EXPECT_EQ(readFile(dir + "/b.vram").size(), 4u * 32000u);
  EXPECT_EQ(snapshot(g.dir), before);
}

// A stop signal ends a run cleanly: where the program waits (here for the script's next
// line on a pipe that stays open), with status 128 + N and a message, the picture it
// wrote complete and no other name beside it.
TEST(Streams, StopSignalsEndTheRunCleanly) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    GameFolder g = makeGameFolder("streams-signal", 15);
    auto before = snapshot(g.dir);
    std::string dir = makeTempDir("streams-signal");
    std::string scratch = makeTempDir("streams-signal-run");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = spawn("v2pedit", g.dir, {"V2PEDIT_FRONTEND=headless", "V2PEDIT_SCRIPT=-"}, {},
                      fds[0], scratch + "/stdout", scratch + "/stderr");
    close(fds[0]);
    std::string script = "vram " + dir + "/first.vram\nkey RETURN\n";
    ASSERT_EQ(write(fds[1], script.data(), script.size()), ssize_t(script.size()));
    // Waited for with a generous deadline: the dump is there once its step has acted.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(dir + "/first.vram"); }, 60000));
    kill(pid, signal);
    Outcome o = finish(pid, scratch + "/stderr");
    close(fds[1]);
    EXPECT_FALSE(o.signalled);
    EXPECT_EQ(o.status, 128 + signal);
    const char* name = signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP";
    EXPECT_EQ(o.err, std::string("v2pedit: stopped by ") + name + "\n");
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"first.vram"});
    EXPECT_EQ(readFile(dir + "/first.vram").size(), 4u * 32000u);
    EXPECT_EQ(snapshot(g.dir), before);
  }
}

// A picture into a FIFO that no one opens waits for a reader, as any writer of a FIFO
// does; a stop signal then ends the run with its status and its one line, not with a
// line about a picture that could not be written ("Interrupted system call") before it.
TEST(Streams, AStopSignalWhileAPictureWaitsForItsReaderSaysOnlyThat) {
  for (const char* step : {"shot", "vram"}) {
    SCOPED_TRACE(step);
    GameFolder g = makeGameFolder("streams-signal-fifo", 16);
    auto before = snapshot(g.dir);
    std::string dir = makeTempDir("streams-signal-fifo");
    std::string fifo = dir + "/picture";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string scratch = makeTempDir("streams-signal-fifo-run");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = spawn("v2pedit", g.dir, {"V2PEDIT_FRONTEND=headless", "V2PEDIT_SCRIPT=-"}, {},
                      fds[0], scratch + "/stdout", scratch + "/stderr");
    close(fds[0]);
    std::string script = std::string(step) + " " + fifo + "\n";
    ASSERT_EQ(write(fds[1], script.data(), script.size()), ssize_t(script.size()));
    // Waited for with a generous deadline: the editor waits in its open of the FIFO.
    ASSERT_TRUE(waitUntil([pid] { return syscallOf(pid) == SYS_openat; }, 60000));
    kill(pid, SIGTERM);
    Outcome o = finish(pid, scratch + "/stderr");
    close(fds[1]);
    EXPECT_FALSE(o.signalled);
    EXPECT_EQ(o.status, 128 + SIGTERM);
    EXPECT_EQ(o.err, "v2pedit: stopped by SIGTERM\n");
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"picture"});
    EXPECT_EQ(snapshot(g.dir), before);
  }
}
