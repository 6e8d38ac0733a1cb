// Fuzz target "session": the whole program over a demo game folder, driven by a stream
// of keys, pointer moves and clicks decoded from the input, run until the program leaves.
//
// Checked while it runs, at every wait: outside the windows on the stack the screen is
// the title screen as it was first drawn (the pointer taken out of the picture); with
// no window open that is the whole screen.  So every window that closed gave back what
// it covered, and no drag outline, highlight or frame was left on the bare screen.
//
// Checked at the end: each game file differs from the demo folder only in whole unit
// level entries of the form the editor writes and in the five edited fields of unit
// records, within their rows' limits; no window, chunk, EMS page or hotspot set is left;
// the key table, user character 765Dh, KCG mode, cursor and function-key row are as the
// program found them.
//
// Input: byte 0 chooses the machine (EMS pages, memory budget, mouse convention); the
// rest is the stream (see decodeSteps).  V2P_FUZZ_TRACE=1 in the environment writes each
// step and each wait to stderr, to follow what an input does.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/driver.h"
#include "fuzz/files.h"
#include "input/events.h"
#include "machine/console.h"
#include "machine/ems.h"
#include "machine/memory.h"
#include "machine/mouse_driver.h"
#include "wm/window.h"

namespace {

using fuzzing::Step;
using machine::console::Key;
namespace fs = std::filesystem;

constexpr int ROW_BYTES = 80, LINES = 400;
constexpr size_t MAX_STEPS = 300;
const char* const GAME_FILES[5] = {"FLAG0", "FLAG1", "FLAG2", "FLAG3", "unit.dat"};

std::vector<uint8_t> demo[5];  // the demo folder as v2pdemo wrote it
std::string folder;            // where each run works, reset before it

[[noreturn]] void fail(const char* what, long a = 0, long b = 0, long c = 0) {
  std::fprintf(stderr, "session: %s (%ld, %ld, %ld)\n", what, a, b, c);
  std::abort();
}

// ---- The screen -------------------------------------------------------------------

using Planes = std::vector<uint8_t>;  // 4 x 32000 bytes
Planes title;                         // the title screen as first drawn
bool haveTitle = false;

// The plane byte at (plane, line, column) as it would be without the pointer: under the
// pointer's box, the driver's save-under holds it.
uint8_t byteWithoutPointer(int i, int line, int column) {
  const auto& m = machine::mouse::state;
  int row = line - m.drawnY, b = column - (m.drawnX >> 3);
  if (m.shown && row >= 0 && row < machine::mouse::POINTER_HEIGHT && b >= 0 &&
      b < machine::mouse::POINTER_SAVE_BYTES)
    return m.under[i][row][b];
  return machine::plane(i)[line * ROW_BYTES + column];
}

Planes planesWithoutPointer() {
  Planes p(4 * machine::PLANE_SIZE);
  for (int i = 0; i < 4; ++i)
    for (int line = 0; line < LINES; ++line)
      for (int column = 0; column < ROW_BYTES; ++column)
        p[i * machine::PLANE_SIZE + line * ROW_BYTES + column] = byteWithoutPointer(i, line, column);
  return p;
}

bool tracing = false;

void traceWait() {
  int depth = 0;
  for (Window* w = windowStackTop; w; w = w->next) ++depth;
  const Window* t = windowStackTop;
  std::fprintf(stderr, "  wait: %d windows, top at %d,%d (%dx%d), pointer %d,%d\n", depth,
               t ? t->x : -1, t ? t->y : -1, t ? t->pixelWidth : 0, t ? t->pixelHeight : 0,
               machine::mouse::state.x, machine::mouse::state.y);
}

// Compares one run of bytes of a line with the title screen: the whole run at once, and
// byte by byte (the pointer taken out) only where it differs.
void compareRun(int line, int first, int last) {
  for (int i = 0; i < 4; ++i) {
    size_t at = size_t(line) * ROW_BYTES + size_t(first);
    const uint8_t* shown = machine::plane(i) + at;
    const uint8_t* was = &title[i * machine::PLANE_SIZE + at];
    if (std::memcmp(shown, was, size_t(last - first)) == 0) continue;
    for (int column = first; column < last; ++column)
      if (byteWithoutPointer(i, line, column) != was[column - first])
        fail("the bare screen changed at plane, line, byte", i, line, column);
  }
}

void checkScreenAtWait() {
  if (tracing) traceWait();
  if (!haveTitle) {
    title = planesWithoutPointer();
    haveTitle = true;
    return;
  }
  // Byte columns covered by an open window on each line: left edges are byte-aligned and
  // widths whole bytes.
  static bool covered[LINES][ROW_BYTES];
  std::memset(covered, 0, sizeof covered);
  for (Window* w = windowStackTop; w; w = w->next) {
    int left = std::max(0, w->x / 8), right = std::min(ROW_BYTES, (w->x + w->pixelWidth) / 8);
    int top = std::max(0, int(w->y)), bottom = std::min(LINES, w->y + w->pixelHeight);
    for (int line = top; line < bottom; ++line)
      for (int column = left; column < right; ++column) covered[line][column] = true;
  }
  for (int line = 0; line < LINES; ++line) {
    int column = 0;
    while (column < ROW_BYTES) {
      while (column < ROW_BYTES && covered[line][column]) ++column;
      int first = column;
      while (column < ROW_BYTES && !covered[line][column]) ++column;
      if (column > first) compareRun(line, first, column);
    }
  }
}

// ---- The stream ---------------------------------------------------------------------

struct Reader {
  const uint8_t* data;
  size_t size, at = 0;
  bool more() const { return at < size; }
  uint8_t next() { return at < size ? data[at++] : 0; }
};

Step keyStep(Key k) {
  return {true, [k] { machine::console::pressKey(k); }, "key " + std::to_string(int(k))};
}
Step charStep(char c) {
  return {true, [c] { machine::console::typeChar(c); }, std::string("type ") + c};
}
Step moveStep(int16_t x, int16_t y) {
  return {false, [x, y] { machine::mouse::setHostPosition(x, y); },
          "move " + std::to_string(x) + " " + std::to_string(y)};
}
Step buttonStep(bool left, bool down) {
  return {false,
          [left, down] {
            auto& m = machine::mouse::state;
            machine::mouse::setHostButtons(left ? down : m.left, left ? m.right : down);
          },
          std::string(down ? "press " : "release ") + (left ? "left" : "right")};
}
// A point of the top window (the bare screen when none is open) on an 8 x 9 grid that
// runs one cell past each edge: items, marks, title bars and the space just outside.
Step windowPointStep(uint8_t a, uint8_t b) {
  return {false,
          [a, b] {
            const Window* w = windowStackTop;
            int x0 = w ? w->x : 0, y0 = w ? w->y : 0;
            int width = w ? w->pixelWidth : 640, height = w ? w->pixelHeight : 400;
            int x = x0 - 8 + (a % (width / 8 + 2)) * 8 + 3;
            int y = y0 - 9 + (b % (height / 9 + 2)) * 9 + 4;
            machine::mouse::setHostPosition(int16_t(x), int16_t(y));
          },
          "move to the top window's point " + std::to_string(a) + " " + std::to_string(b)};
}
Step nudgeStep(uint8_t d) {
  int dx = ((d & 15) - 8) * 3, dy = ((d >> 4) - 8) * 3;
  return {false,
          [dx, dy] {
            const auto& m = machine::mouse::state;
            machine::mouse::setHostPosition(int16_t(m.x + dx), int16_t(m.y + dy));
          },
          "nudge " + std::to_string(dx) + " " + std::to_string(dy)};
}

const char TYPED[] = "yYnN a0";

std::vector<Step> decodeSteps(Reader& in) {
  std::vector<Step> s;
  while (in.more() && s.size() < MAX_STEPS) {
    uint8_t op = in.next();
    switch (op % 16) {
      case 0: s.push_back(keyStep(Key::RETURN)); break;
      case 1: s.push_back(keyStep(Key::ESC)); break;
      case 2: s.push_back(keyStep(Key::UP)); break;
      case 3: s.push_back(keyStep(Key::DOWN)); break;
      case 4: s.push_back(keyStep(Key::LEFT)); break;
      case 5: s.push_back(keyStep(Key::RIGHT)); break;
      case 6: s.push_back(charStep(TYPED[in.next() % (sizeof TYPED - 1)])); break;
      case 7: s.push_back(keyStep(Key(in.next() % (int(Key::SHIFT_HOME) + 1)))); break;
      case 8: {
        uint8_t x = in.next(), y = in.next();
        s.push_back(moveStep(int16_t(x * 5 / 2), int16_t(y * 25 / 16)));
        break;
      }
      case 9: {
        uint8_t a = in.next(), b = in.next();
        s.push_back(windowPointStep(a, b));
        break;
      }
      case 10: s.push_back(nudgeStep(in.next())); break;
      case 11: s.push_back(buttonStep(true, true)); break;
      case 12: s.push_back(buttonStep(true, false)); break;
      case 13:
        s.push_back(buttonStep(true, true));
        s.push_back(buttonStep(true, false));
        break;
      case 14:
        s.push_back(buttonStep(false, true));
        s.push_back(buttonStep(false, false));
        break;
      case 15: {
        // A click on a point of the top window: the quickest way onto an item.
        uint8_t a = in.next(), b = in.next();
        s.push_back(windowPointStep(a, b));
        s.push_back(buttonStep(true, true));
        s.push_back(buttonStep(true, false));
        break;
      }
    }
  }
  // Then leave: buttons up, and ESC with a yes until the program has gone, which takes
  // at most one pair per window open and one for the exit question.
  s.push_back(buttonStep(true, false));
  s.push_back(buttonStep(false, false));
  for (int i = 0; i < 6; ++i) {
    s.push_back(keyStep(Key::ESC));
    s.push_back(charStep('y'));
  }
  return s;
}

machine::Config machineFor(uint8_t b, std::vector<std::string>& args) {
  static const uint16_t EMS_PAGES[4] = {32, 0, 1, 2};
  static const uint32_t HEAP[4] = {400000, 100000, 50000, 20000};
  machine::Config c;
  c.emsPages = EMS_PAGES[b & 3];
  c.heapBytes = HEAP[(b >> 2) & 3];
  if (b & 16) {
    c.mouse = machine::MouseConvention::ms;
    args = {"1"};
  }
  return c;
}

// ---- The end ------------------------------------------------------------------------

void checkFiles() {
  for (int f = 0; f < 5; ++f) {
    std::vector<uint8_t> now = fuzzing::readWhole(folder + "/" + GAME_FILES[f]);
    const std::vector<uint8_t>& was = demo[f];
    if (now.size() != was.size()) fail("a game file changed its length", f, long(now.size()));
    if (f < 4) {
      fuzzing::checkSaveFileEdits(was, now, fail);
    } else {
      fuzzing::checkUnitFileEdits(was, now, fail);
    }
  }
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string name = e.path().filename().string();
    bool known = false;
    for (const char* g : GAME_FILES) known = known || name == g;
    if (!known) fail("the program left a file in the game folder");
  }
}

void checkEndState(const fuzzing::RunResult& r) {
  if (windowStackTop != nullptr) fail("a window is left on the stack");
  if (hotspotSets != nullptr) fail("a hotspot set is left");
  if (machine::ems::handlesInUse() != 0) fail("EMS handles are left", machine::ems::handlesInUse());
  fuzzing::MachineState now = fuzzing::machineState();
  const fuzzing::MachineState& was = r.atPowerOn;
  if (now.heapBytesInUse != was.heapBytesInUse)
    fail("memory is left allocated", long(now.heapBytesInUse), long(was.heapBytesInUse));
  if (now.keyTable != was.keyTable) fail("the key table was not given back");
  if (now.userChar != was.userChar) fail("user character 765Dh was not given back");
  if (now.kcgMode != was.kcgMode) fail("the KCG mode was not given back", now.kcgMode);
  if (now.cursorShown != was.cursorShown) fail("the text cursor was not given back");
  if (now.functionKeyRowShown != was.functionKeyRowShown)
    fail("the function-key row was not given back");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (int f = 0; f < 5; ++f) {
    demo[f] = fuzzing::readWhole(std::string(V2P_DEMO_DIR) + "/" + GAME_FILES[f]);
    if (demo[f].empty()) fail("the demo folder is missing; build the fuzz_session target", f);
  }
  folder = fuzzing::makeScratchFolder("v2p-fuzz-session");
  tracing = std::getenv("V2P_FUZZ_TRACE") != nullptr;
  if (folder.empty()) fail("cannot make the scratch folder");
  // The files are found in the current folder only, never along the caller's PATH.
  unsetenv("PATH");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Reader in{data, size, 1};
  std::vector<std::string> args;
  machine::Config config = machineFor(data[0], args);
  std::vector<Step> steps = decodeSteps(in);

  fuzzing::InFolder here(folder);
  fuzzing::clearFolder(folder);
  for (int f = 0; f < 5; ++f) fuzzing::writeWhole(folder + "/" + GAME_FILES[f], demo[f]);
  haveTitle = false;
  fuzzing::RunResult r = fuzzing::runProgram(args, steps, config, checkScreenAtWait, tracing);
  if (r.stuck) fail("a step waited too long: the program stopped reading its input");
  if (!r.ended) fail("the program did not leave after ESC and yes");
  if (r.status != 0) fail("the program ended with a status other than 0", r.status);
  checkFiles();
  checkEndState(r);
  return 0;
}
