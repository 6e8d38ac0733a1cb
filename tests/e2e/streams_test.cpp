// The two programs' standard streams and pictures when the other end fails: output lost
// to a full device or to a reader gone away is a failure with a message, never status 0
// or a silent death by SIGPIPE.  Every file of the game folder is checked afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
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
    std::thread reader([&] {
      int fd = open(fifo.c_str(), O_RDONLY);
      if (fd >= 0) close(fd);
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
