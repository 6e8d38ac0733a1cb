// Shared test helpers: a freshly powered machine, temporary folders, running the binary.
#pragma once
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <random>
#include <string>
#include <vector>

#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/memory.h"

namespace machine {
// Test names and failure messages name the convention ("pc98", "ms", "none").
void PrintTo(MouseConvention convention, std::ostream* os);
}  // namespace machine

namespace testing_support {

// Powers the machine on with the given configuration (fonts as installed); a test names
// only what it changes: powerOn({.mouse = MouseConvention::ms}), powerOn({.emsPages = 0}).
void powerOn(const machine::Config& config = machine::Config{});

// The display as start-up leaves it with four planes: LIO initialised, 640x400 in colour
// with the 16-colour palette, the graphics screen cleared.
void setUpDisplay();

// A test's call of the mouse driver (INT 33h: AX, CX, DX), the EMS driver (INT 67h:
// AX, BX, DX) or DOS (INT 21h: AX, BX, ES); every register as the driver left it.
machine::Registers int33(uint16_t ax, uint16_t cx = 0, uint16_t dx = 0);
machine::Registers int67(uint16_t ax, uint16_t bx = 0, uint16_t dx = 0);
machine::Registers int21(uint16_t ax, uint16_t bx = 0, uint16_t es = 0);

// A plane's segment runs on past the screen's bytes to 8000h: a test that reads or fills
// that far sees a write past the last line.
constexpr uint32_t PLANE_SEGMENT_BYTES = 0x8000;

// The first `bytes` of each graphics plane, plane after plane.
std::vector<uint8_t> planeBytes(uint32_t bytes = machine::PLANE_SIZE);
// Random bytes from `rng` into the first `bytes` of each plane, plane after plane.
void fillPlanes(std::mt19937& rng, uint32_t bytes = machine::PLANE_SIZE);

// The colour of pixel (x, y) in the graphics planes: bit p from plane p, for the first
// `planes` planes.
int colourAt(int x, int y, int planes = 4);

// A new empty folder under the build tree's test area, removed by nothing (left for
// inspection); each call gives a different folder.
std::string makeTempDir(const std::string& tag);

// The lines of `text` without their '\n': a last line without one is still a line, and
// a trailing '\n' adds no empty line after it.
std::vector<std::string> lines(const std::string& text);

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
void writeFile(const std::string& path, const std::string& text);

struct RunResult {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};
// Runs the built v2pedit in `dir` with the environment `env` added (NAME=value entries),
// the given arguments and `stdinText` on standard input.
RunResult runEditor(const std::string& dir, const std::vector<std::string>& env,
                    const std::vector<std::string>& args, const std::string& stdinText = "");
// The same headless, with `script` as its input (written to dir/script.txt).
RunResult runHeadless(const std::string& dir, const std::string& script,
                      std::vector<std::string> env = {});
// The same for any program of the build tree (v2ptool, ...).
RunResult runProgram(const std::string& program, const std::string& dir,
                     const std::vector<std::string>& env, const std::vector<std::string>& args,
                     const std::string& stdinText = "");

// The same, started and left running; finishProgram waits for its end.
struct Started {
  int pid = -1;
  std::string outPath, errPath;
};
Started startProgramInFolder(const std::string& program, const std::string& dir,
                             const std::vector<std::string>& env,
                             const std::vector<std::string>& args,
                             const std::string& stdinText = "");
RunResult finishProgram(const Started& started);

// Polls `done` every 10 ms until it holds or `timeoutMs` has passed; whether it held.  A
// test waits so for the state it needs, with a generous deadline, never for a fixed time.
bool waitUntil(const std::function<bool()>& done, int timeoutMs);

// The number of the system call that process `pid` is in (the first field of
// /proc/PID/syscall), or -1 while it runs or when it cannot be read.
long syscallOf(int pid);
// Whether process `pid` sleeps (nanosleep or clock_nanosleep), as a lock's wait does
// between its tries.
bool sleeping(int pid);

std::string sourceDir();
std::string binaryDir();

}  // namespace testing_support
