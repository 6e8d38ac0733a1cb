// Fuzz target "session": the whole program over a demo game folder, driven by a stream
// of keys, pointer moves and clicks decoded from the input, run until the program leaves.
//
// Checked while it runs, at every wait: outside the windows on the stack the screen is
// the title screen as it was first drawn (the pointer taken out of the picture); with
// no window open that is the whole screen.  So every window that closed gave back what
// it covered, and no drag outline, highlight or frame was left on the bare screen.
//
// Another writer (v2ptool, a second editor) may change bytes of a game file while the
// program waits.  Checked at each write-back the program makes (seen through its DOS
// calls): against its fresh read, only whole level entries of the form the editor writes
// (one per save-file write) and the five fields of unit records within their rows'
// limits changed, and no unit value was written back as the editor had loaded it over
// the other writer's change.  Checked at the end: each game file differs from what the
// other writer left only in such entries and fields; no window, chunk, EMS page or
// hotspot set is left; the key table, user character 765Dh, KCG mode, cursor and
// function-key row are as the program found them.
//
// Input: byte 0 chooses the machine (EMS pages, memory budget, mouse convention) and the
// game folder (the demo folder or one with a faulty file); when its bit 5 is set, byte 1
// is the number of the program's allocation that fails (from 1).  The rest is the stream
// (see decodeSteps); in it, FEh and the five or more bytes after it are another writer's
// change: file, offset (two bytes), length 1-4, the bytes.  V2P_FUZZ_TRACE=1 in the environment writes each step and each wait
// to stderr, to follow what an input does.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fuzz/driver.h"
#include "fuzz/files.h"
#include "input/events.h"
#include "machine/console/console.h"
#include "machine/cpu.h"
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
using Mask = std::vector<uint8_t>;    // 400 x 80: byte columns covered by windows

// The windows open, top first: record and geometry, enough to tell one stack from another.
using StackView = std::vector<std::array<intptr_t, 5>>;

struct Seen {
  StackView stack;
  Planes planes;
};
Planes title;                  // the title screen as first drawn
bool haveTitle = false;
std::vector<Seen> seenAtDepth;  // [d]: the screen at the last wait with d windows open
bool tracing = false;

// The planes as they would be without the pointer, into `p`: under its box, the driver's
// save-under holds what the planes had.
void planesWithoutPointer(Planes& p) {
  p.resize(4 * machine::PLANE_SIZE);
  for (int i = 0; i < 4; ++i)
    std::memcpy(&p[i * machine::PLANE_SIZE], machine::plane(i), machine::PLANE_SIZE);
  const auto& m = machine::mouse::state;
  if (!m.shown) return;
  for (int row = 0; row < machine::mouse::POINTER_HEIGHT; ++row) {
    int line = m.drawnY + row;
    for (int b = 0; b < machine::mouse::POINTER_SAVE_BYTES; ++b) {
      int column = (m.drawnX >> 3) + b;
      if (line < 0 || line >= LINES || column < 0 || column >= ROW_BYTES) continue;
      for (int i = 0; i < 4; ++i)
        p[i * machine::PLANE_SIZE + line * ROW_BYTES + column] = m.under[i][row][b];
    }
  }
}

StackView stackView() {
  StackView v;
  for (const Window* w = windowStackTop; w; w = w->next)
    v.push_back({intptr_t(w), w->x, w->y, w->pixelWidth, w->pixelHeight});
  return v;
}

// Windows are placed on byte columns and are whole bytes wide.
void cover(Mask& mask, const Window* w) {
  int left = std::max(0, w->x / 8), right = std::min(ROW_BYTES, (w->x + w->pixelWidth) / 8);
  int top = std::max(0, int(w->y)), bottom = std::min(LINES, w->y + w->pixelHeight);
  for (int line = top; line < bottom; ++line)
    for (int column = left; column < right; ++column) mask[line * ROW_BYTES + column] = 1;
}

// Every byte outside the mask must be as in `was`.  This runs at every wait, so it works
// a line at a time, eight bytes a step: the mask, one byte per byte column, becomes 0xFF
// under every byte outside, and one AND keeps the differences that count.  The buffers
// are the target's own and sized, so the sanitizer's checks of each load are left out.
__attribute__((no_sanitize("address"))) void compareOutside(const Mask& mask, const Planes& now,
                                                            const Planes& was, const char* what) {
  constexpr size_t WORDS = machine::PLANE_SIZE / 8, LINE_WORDS = ROW_BYTES / 8;
  static_assert(ROW_BYTES % 8 == 0, "lines are whole words");
  static uint64_t outside[WORDS];
  for (size_t w = 0; w < WORDS; ++w) {
    uint64_t m;
    std::memcpy(&m, &mask[w * 8], 8);
    // Each byte of the mask is 0 or 1: 1 - byte is 1 outside, times 0xFF a whole byte.
    outside[w] = (0x0101010101010101ull - m) * 0xFF;
  }
  for (int i = 0; i < 4; ++i) {
    const uint8_t* n = &now[size_t(i) * machine::PLANE_SIZE];
    const uint8_t* o = &was[size_t(i) * machine::PLANE_SIZE];
    for (size_t line = 0; line < size_t(LINES); ++line) {
      uint64_t differ = 0;
      for (size_t k = 0; k < LINE_WORDS; ++k) {
        size_t w = line * LINE_WORDS + k;
        uint64_t x, y;
        std::memcpy(&x, n + w * 8, 8);
        std::memcpy(&y, o + w * 8, 8);
        differ |= (x ^ y) & outside[w];
      }
      if (differ == 0) continue;
      for (size_t c = 0; c < size_t(ROW_BYTES); ++c) {
        size_t b = line * ROW_BYTES + c;
        if (!mask[b] && n[b] != o[b]) fail(what, i, long(line), long(c));
      }
    }
  }
}

void traceWait() {
  const Window* t = windowStackTop;
  std::fprintf(stderr, "  wait: %zu windows, top at %d,%d (%dx%d), pointer %d,%d\n",
               stackView().size(), t ? t->x : -1, t ? t->y : -1, t ? t->pixelWidth : 0,
               t ? t->pixelHeight : 0, machine::mouse::state.x, machine::mouse::state.y);
}

// Two checks at each wait.  Outside every open window, the title screen.  Outside the
// top window, the screen as at the last wait with the same windows open: between two
// such waits only the top window may be drawn in, so whatever windows opened and closed
// over the others in the meantime gave back what they covered.
void checkScreenAtWait() {
  if (tracing) traceWait();
  static Planes now;
  static Mask all, top;
  planesWithoutPointer(now);
  if (!haveTitle) {
    title = now;
    haveTitle = true;
    seenAtDepth.clear();
  }
  StackView stack = stackView();
  all.assign(size_t(LINES) * ROW_BYTES, 0);
  for (const Window* w = windowStackTop; w; w = w->next) cover(all, w);
  compareOutside(all, now, title, "the bare screen changed at plane, line, byte");
  size_t depth = stack.size();
  if (depth > 0 && seenAtDepth.size() > depth && seenAtDepth[depth].stack == stack) {
    top.assign(size_t(LINES) * ROW_BYTES, 0);
    cover(top, windowStackTop);
    compareOutside(top, now, seenAtDepth[depth].planes,
                   "the windows beneath the top one changed at plane, line, byte");
  }
  seenAtDepth.resize(depth + 1);
  seenAtDepth[depth].stack = std::move(stack);
  seenAtDepth[depth].planes.assign(now.begin(), now.end());
}

// ---- Another writer, and what the program reads and writes ---------------------------

// The game folder as a run starts (the demo folder, or one with a fault the program must
// report and survive), and each file as the other writer left it.
std::vector<uint8_t> start[5];
std::vector<uint8_t> base[5];
bool present[5];

// The other writer changes bytes of a file in place, as a second program would, while
// the editor waits (steps take effect only then).
Step otherWriterStep(uint8_t file, uint16_t offset, std::vector<uint8_t> bytes) {
  int f = file % 5;
  return {[f, offset, bytes] {
            if (!present[f] || base[f].empty()) return;
            size_t at = offset % base[f].size();
            size_t n = std::min(bytes.size(), base[f].size() - at);
            int fd = open((folder + "/" + GAME_FILES[f]).c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) return;  // a read-only file: the other writer is refused too
            bool ok = pwrite(fd, bytes.data(), n, off_t(at)) == ssize_t(n);
            close(fd);
            if (ok) std::memcpy(base[f].data() + at, bytes.data(), n);
          },
          "another writer: " + std::string(GAME_FILES[f]) + " at " + std::to_string(offset)};
}

int gameFileOf(const char* path) {
  const char* name = std::strrchr(path, '/');
  name = name ? name + 1 : path;
  for (int f = 0; f < 5; ++f)
    if (strcasecmp(name, GAME_FILES[f]) == 0) return f;
  return -1;
}

// A game file open in the program: where it stands, what it read and what it wrote.
struct OpenFile {
  int file = -1;
  uint32_t position = 0;
  std::vector<uint8_t> read, written;
  bool wrote = false;
};
std::map<uint16_t, OpenFile> openFiles;
std::vector<uint8_t> lastSeen[5];  // the file as the program last had it, through a closed handle

void overlay(std::vector<uint8_t>& image, uint32_t at, const uint8_t* bytes, size_t n) {
  if (n == 0) return;
  if (image.size() < at + n) image.resize(at + n);
  std::memcpy(image.data() + at, bytes, n);
}

constexpr uint16_t OBSERVER_SEGMENT = 0x0040;  // below the drivers

// Sees the program's DOS file calls on their way to the DOS: each write-back is checked
// when its file is closed.
void observeFiles() {
  openFiles.clear();
  for (auto& l : lastSeen) l.clear();
  machine::FarAddress dos = machine::getVector(0x21);
  machine::installHandler(OBSERVER_SEGMENT, 0, [dos](machine::Registers& r) {
    const machine::Registers in = r;
    auto it = openFiles.find(in.bx);
    bool ours = in.ah() >= 0x3E && in.ah() <= 0x42 && it != openFiles.end();
    if (ours && in.ah() == 0x40) {
      OpenFile& o = it->second;
      if (!o.wrote) o.written = o.read;
      o.wrote = true;
      overlay(o.written, o.position, machine::at(in.ds, in.dx), in.cx);
    }
    machine::setVector(0x21, dos.segment, dos.offset);
    machine::raiseInterrupt(0x21, r);
    machine::setVector(0x21, OBSERVER_SEGMENT, 0);
    if (r.carry) return;
    if (in.ah() == 0x3D) {
      int f = gameFileOf(reinterpret_cast<const char*>(machine::at(in.ds, in.dx)));
      if (f >= 0) openFiles[r.ax] = OpenFile{f, 0, {}, {}, false};
      return;
    }
    if (!ours) return;
    OpenFile& o = it->second;
    switch (in.ah()) {
      case 0x3F:
        overlay(o.read, o.position, machine::at(in.ds, in.dx), r.ax);
        o.position += r.ax;
        break;
      case 0x40: o.position += r.ax; break;
      case 0x42: o.position = uint32_t(r.dx) << 16 | r.ax; break;
      case 0x3E:
        if (o.wrote) {
          fuzzing::checkWriteBack(o.file == 4, lastSeen[o.file], o.read, o.written, fail);
          lastSeen[o.file] = o.written;
        } else if (!o.read.empty()) {
          lastSeen[o.file] = o.read;
        }
        openFiles.erase(it);
        break;
    }
  });
  machine::setVector(0x21, OBSERVER_SEGMENT, 0);
}

// ---- The stream ---------------------------------------------------------------------

struct Reader {
  const uint8_t* data;
  size_t size, at = 0;
  bool more() const { return at < size; }
  uint8_t next() { return at < size ? data[at++] : 0; }
};

Step keyStep(Key k) {
  return {[k] { machine::console::pressKey(k); }, "key " + std::to_string(int(k))};
}
Step charStep(char c) {
  return {[c] { machine::console::typeChar(c); }, std::string("type ") + c};
}
Step moveStep(int16_t x, int16_t y) {
  return {[x, y] { machine::mouse::setHostPosition(x, y); },
          "move " + std::to_string(x) + " " + std::to_string(y)};
}
Step buttonStep(bool left, bool down) {
  return {[left, down] {
            auto& m = machine::mouse::state;
            machine::mouse::setHostButtons(left ? down : m.left, left ? m.right : down);
          },
          std::string(down ? "press " : "release ") + (left ? "left" : "right")};
}
// A point of the top window (the bare screen when none is open) on an 8 x 9 grid that
// runs one cell past each edge: items, marks, title bars and the space just outside.
Step windowPointStep(uint8_t a, uint8_t b) {
  return {[a, b] {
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
  return {[dx, dy] {
            const auto& m = machine::mouse::state;
            machine::mouse::setHostPosition(int16_t(m.x + dx), int16_t(m.y + dy));
          },
          "nudge " + std::to_string(dx) + " " + std::to_string(dy)};
}

const char TYPED[] = "yYnN a0";

// A key is only ever given with the left button up: a drag reads nothing but the mouse,
// so a key typed during one would stay unread and hold back every later step (the rule
// ends such a run as one whose program stopped reading its input).
struct Stream {
  std::vector<Step> steps;
  bool leftHeld = false;
  void key(Step s) {
    if (leftHeld) left(false);
    steps.push_back(std::move(s));
  }
  void left(bool down) {
    leftHeld = down;
    steps.push_back(buttonStep(true, down));
  }
  void other(Step s) { steps.push_back(std::move(s)); }
};

std::vector<Step> decodeSteps(Reader& in) {
  Stream st;
  std::vector<Step>& s = st.steps;
  while (in.more() && s.size() < MAX_STEPS) {
    uint8_t op = in.next();
    if (op == 0xFE) {
      uint8_t file = in.next();
      uint16_t offset = uint16_t(in.next() | in.next() << 8);
      std::vector<uint8_t> bytes(1 + in.next() % 4);
      for (uint8_t& b : bytes) b = in.next();
      st.other(otherWriterStep(file, offset, std::move(bytes)));
      continue;
    }
    switch (op % 16) {
      case 0: st.key(keyStep(Key::RETURN)); break;
      case 1: st.key(keyStep(Key::ESC)); break;
      case 2: st.key(keyStep(Key::UP)); break;
      case 3: st.key(keyStep(Key::DOWN)); break;
      case 4: st.key(keyStep(Key::LEFT)); break;
      case 5: st.key(keyStep(Key::RIGHT)); break;
      case 6: st.key(charStep(TYPED[in.next() % (sizeof TYPED - 1)])); break;
      case 7: st.key(keyStep(Key(in.next() % (int(Key::SHIFT_HOME) + 1)))); break;
      case 8: {
        uint8_t x = in.next(), y = in.next();
        st.other(moveStep(int16_t(x * 5 / 2), int16_t(y * 25 / 16)));
        break;
      }
      case 9: {
        uint8_t a = in.next(), b = in.next();
        st.other(windowPointStep(a, b));
        break;
      }
      case 10: st.other(nudgeStep(in.next())); break;
      case 11: st.left(true); break;
      case 12: st.left(false); break;
      case 13:
        st.left(true);
        st.left(false);
        break;
      case 14:
        st.other(buttonStep(false, true));
        st.other(buttonStep(false, false));
        break;
      case 15: {
        // A click on a point of the top window: the quickest way onto an item.
        uint8_t a = in.next(), b = in.next();
        st.other(windowPointStep(a, b));
        st.left(true);
        st.left(false);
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
  return std::move(st.steps);
}

machine::Config machineFor(uint8_t b, std::vector<std::string>& args) {
  static const uint16_t EMS_PAGES[4] = {32, 0, 1, 2};
  static const uint32_t HEAP[4] = {400000, 100000, 50000, 20000};
  machine::Config c;  // no environment: the files are found in the current folder only
  c.emsPages = EMS_PAGES[b & 3];
  c.heapBytes = HEAP[(b >> 2) & 3];
  if (b & 16) {
    c.mouse = machine::MouseConvention::ms;
    args = {"1"};
  }
  return c;
}

// ---- The end ------------------------------------------------------------------------

// The faults: FLAG2 missing, unit.dat empty, or FLAG0 read-only.
void writeStartFolder(uint8_t variant) {
  fuzzing::clearFolder(folder);
  for (int f = 0; f < 5; ++f) {
    start[f] = demo[f];
    present[f] = true;
  }
  if (variant == 1) present[2] = false;
  if (variant == 2) start[4].clear();
  for (int f = 0; f < 5; ++f) base[f] = start[f];
  for (int f = 0; f < 5; ++f)
    if (present[f]) fuzzing::writeWhole(folder + "/" + GAME_FILES[f], start[f]);
  if (variant == 3)
    fs::permissions(folder + "/FLAG0",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

void checkFiles() {
  for (int f = 0; f < 5; ++f) {
    std::string path = folder + "/" + GAME_FILES[f];
    if (fs::exists(path) != present[f]) fail("a game file came or went", f);
    if (!present[f]) continue;
    std::vector<uint8_t> now = fuzzing::readWhole(path);
    const std::vector<uint8_t>& was = base[f];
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
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Reader in{data, size, 1};
  std::vector<std::string> args;
  machine::Config config = machineFor(data[0], args);
  uint32_t failAllocation = (data[0] & 32) ? uint32_t(in.next()) + 1 : 0;
  std::vector<Step> steps = decodeSteps(in);

  fuzzing::InFolder here(folder);
  writeStartFolder(uint8_t(data[0] >> 6));
  haveTitle = false;
  fuzzing::RunResult r =
      fuzzing::runProgram(args, steps, config, checkScreenAtWait, failAllocation, tracing,
                          observeFiles);
  if (r.stuck) fail("a step waited too long: the program stopped reading its input");
  if (!r.ended) fail("the program did not leave after ESC and yes");
  if (r.status != 0) fail("the program ended with a status other than 0", r.status);
  checkFiles();
  checkEndState(r);
  return 0;
}
