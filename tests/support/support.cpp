/*
 * Lets tests call the emulated machine's drivers and look into its graphics planes, handle files
 * and scratch folders, and run built programs as child processes. The machine helpers work on
 * shared machine state, so powerOn comes before them. A child's standard streams are files in a
 * scratch folder: startProgramInFolder forks and returns at once, and finishProgram waits and
 * reads the files back. The run helpers are layers over that pair.
 */
#include "support/support.h"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "app/program.h"
#include "pc98/lio.h"

namespace fs = std::filesystem;

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the enum's own
// namespace.
void machine::PrintTo(MouseConvention convention, std::ostream* os) {
  *os << (convention == MouseConvention::pc98 ? "pc98"
          : convention == MouseConvention::ms ? "ms"
                                               : "none");
}

namespace testing_support {

void powerOn(const machine::Config& config) {
  machine::powerOn(config);
  loadProgram();  // the program's data segment as the loader leaves it
}

void setUpDisplay() {
  lioInit();
  lioScreen(3, 0, 0, 1);
  lioColor1(0, 0, 7, 2);
  setPalette16();
  clearGraphicsScreen();
}

machine::Registers int33(uint16_t ax, uint16_t cx, uint16_t dx) {
  machine::Registers r;
  r.ax = ax;
  r.cx = cx;
  r.dx = dx;
  machine::raiseInterrupt(0x33, r);
  return r;
}

// The leftmost pixel is a byte's top bit. For x = 10, y = 2 the byte is 2 * PLANE_ROW_BYTES + 1
// and the mask 0x20; found set in planes 0 and 2, the pixel has colour 5. Coordinates are not
// checked.
int colourAt(int x, int y, int planes) {
  int c = 0;
  for (int p = 0; p < planes; ++p)
    if (machine::plane(p)[y * machine::PLANE_ROW_BYTES + x / 8] & (0x80 >> (x % 8))) c |= 1 << p;
  return c;
}

// Byte i of plane p lands at index p * bytes + i.
std::vector<uint8_t> planeBytes(uint32_t bytes) {
  std::vector<uint8_t> v;
  for (int p = 0; p < 4; ++p) v.insert(v.end(), machine::plane(p), machine::plane(p) + bytes);
  return v;
}

// Takes one draw from rng per byte, so a seed repeats the same picture only with the same `bytes`.
void fillPlanes(std::mt19937& rng, uint32_t bytes) {
  for (int p = 0; p < 4; ++p)
    for (uint32_t i = 0; i < bytes; ++i) machine::plane(p)[i] = uint8_t(rng());
}

machine::Registers int67(uint16_t ax, uint16_t bx, uint16_t dx) {
  machine::Registers r;
  r.ax = ax;
  r.bx = bx;
  r.dx = dx;
  machine::raiseInterrupt(0x67, r);
  return r;
}

machine::Registers int21(uint16_t ax, uint16_t bx, uint16_t es) {
  machine::Registers r;
  r.ax = ax;
  r.bx = bx;
  r.es = es;
  machine::raiseInterrupt(0x21, r);
  return r;
}

// The condition is tested before the deadline, so it is asked at least once even with a timeout of
// 0, and once more after the last sleep.
bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

long syscallOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  // A failed parse stores 0, itself a valid system call number, so the stream's state decides and
  // not the value.
  return in >> number ? number : -1;  // "running" is no number
}

bool sleeping(int pid) {
  long number = syscallOf(pid);
  // A sleep can enter the kernel by either call, depending on the C library.
  return number == SYS_clock_nanosleep || number == SYS_nanosleep;
}

std::string sourceDir() { return V2P_SOURCE_DIR; }
std::string binaryDir() { return V2P_BINARY_DIR; }

std::string makeTempDir(const std::string& tag) {
  static std::atomic<int> counter{0};
  fs::path base = fs::path(binaryDir()) / "test-tmp";
  fs::create_directories(base);
  for (;;) {
    fs::path p = base / (tag + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    // create_directory returns false for a folder that exists, such as one left by an earlier
    // process with the same pid; the loop then tries the next number, run-4321-1 after run-4321-0.
    // Other errors throw.
    if (fs::create_directory(p)) return p.string();
  }
}

// An empty line in the middle is kept: "a\n\nb\n" gives "a", "" and "b". Empty text gives no
// lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
  }
  return out;
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void writeFile(const std::string& path, const std::string& text) {
  writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

namespace {
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

Started startProgramInFolder(const std::string& program, const std::string& dir,
                             const std::vector<std::string>& env,
                             const std::vector<std::string>& args, const std::string& stdinText) {
  std::string scratch = makeTempDir("run");
  static const std::string cacheHome = makeTempDir("cache");
  Started started;
  std::string inPath = scratch + "/stdin";
  started.outPath = scratch + "/stdout";
  started.errPath = scratch + "/stderr";
  writeFile(inPath, stdinText);
  std::string exe = fs::path(program).is_absolute() ? program : binaryDir() + "/" + program;
  // What this process has buffered must not be written again by the child.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // The child leaves by _exit, which skips the exit handlers and stream flushing inherited from
    // the test process. A failure here or in execv shows up as status 127.
    if (chdir(dir.c_str()) != 0) _exit(127);
    // Settings come only from what the test gives, never from the user's own file.
    setenv("XDG_CONFIG_HOME", scratch.c_str(), 1);
    // Glyph tables are cached in a folder of this test process's own, shared by its runs.
    setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
    // Backups of the game files go to the run's own folder, never the user's.
    setenv("XDG_STATE_HOME", (scratch + "/state").c_str(), 1);
    // Applied after the XDG settings, so an entry of the test's can replace them. putenv keeps the
    // pointer it is given, hence the copy.
    for (const auto& e : env) putenv(strdup(e.c_str()));
    // The folder has already changed by now, so these paths, like exe, depend on binaryDir() being
    // absolute.
    freopen(inPath.c_str(), "rb", stdin);
    freopen(started.outPath.c_str(), "wb", stdout);
    freopen(started.errPath.c_str(), "wb", stderr);
    std::vector<char*> argv;
    argv.push_back(strdup(exe.c_str()));
    for (const auto& a : args) argv.push_back(strdup(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  started.pid = pid;
  return started;
}

// Call this once per Started, since the wait reaps the child. The output files are read only after
// it has ended, when they are complete.
RunResult finishProgram(const Started& started) {
  int status = 0;
  waitpid(started.pid, &status, 0);
  RunResult r;
  // A child killed by a signal gets 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = slurp(started.outPath);
  r.err = slurp(started.errPath);
  return r;
}

RunResult runProgram(const std::string& program, const std::string& dir,
                     const std::vector<std::string>& env, const std::vector<std::string>& args,
                     const std::string& stdinText) {
  return finishProgram(startProgramInFolder(program, dir, env, args, stdinText));
}

RunResult runEditor(const std::string& dir, const std::vector<std::string>& env,
                    const std::vector<std::string>& args, const std::string& stdinText) {
  return runProgram("v2pedit", dir, env, args, stdinText);
}

// The two settings go in last, so they win over entries of the same name in env. The script's name
// can be relative because the child runs in dir, where the file stays afterwards.
RunResult runHeadless(const std::string& dir, const std::string& script,
                      std::vector<std::string> env) {
  writeFile(dir + "/script.txt", script);
  env.push_back("V2PEDIT_FRONTEND=headless");
  env.push_back("V2PEDIT_SCRIPT=script.txt");
  return runEditor(dir, env, {});
}

}  // namespace testing_support
