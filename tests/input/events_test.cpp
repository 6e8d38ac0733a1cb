// The event pump: key and button polling, hotspot sets, the highlight that follows the
// pointer during a wait, and the XOR run itself.  Waits are driven by a poll hook that
// applies one scripted step each time the program reads the mouse with no key waiting,
// as a person acts on what the screen shows.  A chained INT 33h handler watches that
// nothing is drawn while the driver's pointer is in the planes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "input/events.h"
#include "pc98/mouse.h"
#include "machine/console/console.h"
#include "machine/cpu.h"
#include "machine/crtbios.h"
#include "machine/dos/heap.h"
#include "machine/memory.h"
#include "machine/mouse_driver.h"
#include "pc98/console.h"
#include "pc98/dos.h"
#include "pc98/planes.h"
#include "text/textout.h"
#include "input/pointer_watch.h"
#include "support/support.h"
#include "wm/window.h"

namespace {

namespace mouse = machine::mouse;
namespace console = machine::console;
using input_test::Planes;
using input_test::cleanPlanes;
using input_test::colourIn;
using input_test::PointerWatch;
using input_test::Script;


// What invertHotspot must do to a copy of the planes.
Planes inverted(Planes v, const Window* w, const Hotspot& h, uint16_t mask) {
  // The expected picture is worked out here without calling the code under test. Plane p starts at
  // p * PLANE_BYTES, and a plane whose mask bit is clear is left as it was.
  for (int p = 0; p < 4; ++p) {
    if (!(mask & (1 << p))) continue;
    for (int line = 0; line < w->cellHeight; ++line) {
      int y = w->y + w->titleHeight + h.row * w->cellHeight + line;
      // The + 1 steps over the window's frame column, and x / 8 takes the window to start on a
      // byte boundary. For x 96, y 30, title 20, cells 18 high and a hotspot at column 3, row 2,
      // the first byte is 86 * 80 + 12 + 1 + 3 = 6896.
      for (int b = 0; b < h.width; ++b) v[p * PLANE_BYTES + y * 80 + w->x / 8 + 1 + h.column + b] ^= 0xFF;
    }
  }
  return v;
}



// Base of the fixtures that may install a poll hook. A hook holds references to a test's locals or
// fixture members, so it is taken out in TearDown, before the next test could call it.
class Pump : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::powerOn();
  }
  void TearDown() override { machine::setPollHook(nullptr); }
};

// --- polling once --------------------------------------------------------------------

struct ButtonCase {
  // The driver's convention and the program's mouseMode have to agree for the buttons to be read
  // rightly, so they travel as a pair.
  machine::MouseConvention convention;
  int16_t mode;
};
// GoogleTest finds this by argument type and uses it to name the parameter in failure messages, in
// place of a dump of its bytes.
void PrintTo(const ButtonCase& c, std::ostream* os) {
  machine::PrintTo(c.convention, os);
  *os << " driver, program mode " << c.mode;
}

// Runs the same button tests under both mouse conventions. mouseMode is set after powerOn so that
// the start-up cannot overwrite it.
class PollButtons : public ::testing::TestWithParam<ButtonCase> {
 protected:
  void SetUp() override {
    testing_support::powerOn({.mouse = GetParam().convention});
    mouseMode = GetParam().mode;
  }
};

TEST_P(PollButtons, HeldButtonClicksOnceAndReleaseGivesNothing) {
  for (bool left : {true, false}) {
    uint16_t click = left ? EV_LCLICK : EV_RCLICK;
    // Exactly one button is down in each pass: the left one first, then the right one.
    mouse::setHostButtons(left, !left);
    EXPECT_EQ(pollEvent(), click);
    EXPECT_EQ(pollEvent(), EV_NONE);
    EXPECT_EQ(pollEvent(), EV_NONE);
    mouse::setHostButtons(false, false);
    EXPECT_EQ(pollEvent(), EV_NONE);
    EXPECT_EQ(pollEvent(), EV_NONE);
    // A second press must click again, which shows that the poll after the release recorded the
    // button as up.
    mouse::setHostButtons(left, !left);
    EXPECT_EQ(pollEvent(), click);
    mouse::setHostButtons(false, false);
    EXPECT_EQ(pollEvent(), EV_NONE);
    EXPECT_EQ(lastLeftButton, BUTTON_UP);
    EXPECT_EQ(lastRightButton, BUTTON_UP);
  }
}

TEST_P(PollButtons, BothPressedBetweenPollsGiveLeftThenRight) {
  mouse::setHostButtons(true, true);
  EXPECT_EQ(pollEvent(), EV_LCLICK);
  EXPECT_EQ(lastRightButton, BUTTON_UP);  // not looked at in the same poll
  EXPECT_EQ(pollEvent(), EV_RCLICK);
  EXPECT_EQ(pollEvent(), EV_NONE);
  mouse::setHostButtons(false, false);
  // Releases are taken one button per poll, as presses are. This poll notes only the left release
  // and the next one the right, though both return EV_NONE.
  EXPECT_EQ(pollEvent(), EV_NONE);
  EXPECT_EQ(lastLeftButton, BUTTON_UP);
  EXPECT_NE(lastRightButton, BUTTON_UP);
  EXPECT_EQ(pollEvent(), EV_NONE);
  EXPECT_EQ(lastRightButton, BUTTON_UP);
}

TEST_P(PollButtons, PositionIsReadWithTheButtons) {
  mouse::setHostPosition(123, 321);
  EXPECT_EQ(pollEvent(), EV_NONE);
  EXPECT_EQ(mouseX, 123);
  EXPECT_EQ(mouseY, 321);
}

INSTANTIATE_TEST_SUITE_P(Conventions, PollButtons,
                         ::testing::Values(ButtonCase{machine::MouseConvention::pc98, 0},
                                           ButtonCase{machine::MouseConvention::ms, 1}),
                         [](const auto& info) {
                           // Mode 1 goes with the Microsoft convention and mode 0 with the PC-98
                           // one, so the two instances get distinct names, as GoogleTest requires.
                           return info.param.mode ? std::string("ms") : std::string("pc98");
                         });

TEST_F(Pump, WaitingKeysKeepTheMouseUnread) {
  mouse::setHostPosition(40, 50);
  pollEvent();
  // Count of driver function 3, the read of position and buttons. Taken after one poll, it must
  // stand still for as long as keys are waiting.
  uint32_t reads = mouse::state.calls[3];
  console::typeChar('a');
  console::typeChar('b');
  mouse::setHostPosition(300, 200);
  mouse::setHostButtons(true, false);
  EXPECT_EQ(pollEvent(), 'a');
  mouse::setHostButtons(false, false);  // pressed and released while a key waits
  EXPECT_EQ(pollEvent(), 'b');
  EXPECT_EQ(mouse::state.calls[3], reads);
  EXPECT_EQ(mouseX, 40);
  EXPECT_EQ(mouseY, 50);
  EXPECT_EQ(pollEvent(), EV_NONE);  // the press was never seen
  EXPECT_EQ(mouseX, 300);
  EXPECT_EQ(lastLeftButton, BUTTON_UP);
}

TEST_F(Pump, PairAfter06hIsSwallowed) {
  // The second byte is dropped whatever it is: another 06h does not open a new pair, and a
  // carriage return does not become EV_ENTER.
  for (char second : {'x', '\x06', '\r'}) {
    console::typeChar('\x06');
    console::typeChar(second);
    console::typeChar('y');
    EXPECT_EQ(pollEvent(), EV_NONE);
    // Three bytes were typed and one is left, so a single poll took both bytes of the pair.
    EXPECT_EQ(console::state.input.size(), 1u);
    EXPECT_EQ(pollEvent(), 'y');
  }
}

TEST_F(Pump, PairAfter06hWaitsForItsSecondByte) {
  console::typeChar('\x06');
  int waits = 0;
  // pollEvent does not return between the two bytes, so the second can only come from this hook,
  // which types it on the third wait. Without it the call would go on waiting.
  machine::setPollHook([&](machine::Poll) {
    if (++waits == 3) console::typeChar('z');
  });
  EXPECT_EQ(pollEvent(), EV_NONE);
  EXPECT_GE(waits, 3);
  EXPECT_TRUE(console::inputEmpty());
  // The hook refers to the local `waits`, which is gone by the time TearDown runs, so it is
  // removed here.
  machine::setPollHook(nullptr);
}

TEST_F(Pump, KeyBytesComeThroughAsTheyAre) {
  // Special keys send the bytes held in the key table, so the program's own table must be in place
  // before pressKey can give the EV_ codes.
  writeKeyTable(programKeyTable);
  struct Case {
    console::Key key;
    uint16_t event;
  };
  for (Case c : {Case{console::Key::RETURN, EV_ENTER}, Case{console::Key::ESC, EV_ESC},
                 Case{console::Key::RIGHT, EV_RIGHT}, Case{console::Key::LEFT, EV_LEFT},
                 Case{console::Key::UP, EV_UP}, Case{console::Key::DOWN, EV_DOWN}}) {
    console::pressKey(c.key);
    EXPECT_EQ(pollEvent(), c.event);
  }
  for (char ch : {'A', 'z', '0', '\x7f', '\xff'}) {
    console::typeChar(ch);
    // The cast through uint8_t stops sign extension: where char is signed, '\xff' would otherwise
    // become 0xFFFF instead of 0x00FF.
    EXPECT_EQ(pollEvent(), uint16_t(uint8_t(ch)));
  }
  // A zero byte is taken from the queue, yet its event cannot be told from no event at all.
  console::typeChar('\0');
  EXPECT_EQ(pollEvent(), EV_NONE);
  EXPECT_TRUE(console::inputEmpty());
}

// --- hotspot sets ----------------------------------------------------------------------

class Sets : public Pump {
 protected:
  // A window and two arrays of one hotspot each. The fields are column, row and width first, and
  // an entry of width 0 ends the array.
  Window* w = nullptr;
  Hotspot* a = nullptr;
  Hotspot* b = nullptr;
  void SetUp() override {
    Pump::SetUp();
    w = createWindow(80, 40, 20, 6, 8, 18, 20, 0);
    ASSERT_NE(w, nullptr);
    a = static_cast<Hotspot*>(dosAlloc(2 * sizeof(Hotspot)));
    b = static_cast<Hotspot*>(dosAlloc(2 * sizeof(Hotspot)));
    a[0] = {0, 0, 3, 0};
    a[1] = {0, 0, 0, 0};
    b[0] = {0, 1, 3, 0};
    b[1] = {0, 0, 0, 0};
  }
};

TEST_F(Sets, PlaneMaskIsHighlightXorBackground) {
  struct Case {
    int16_t highlight, background;
    uint16_t mask;
  };
  // 4 over 1 gives 4 ^ 1 = 5, so inverting planes 0 and 2 turns the background colour into the
  // highlight. Equal colours give 0. A negative highlight must give 0 as well, where a plain XOR
  // would leave many bits set.
  for (Case c : {Case{4, 1, 5}, Case{1, 1, 0}, Case{7, 7, 0}, Case{-1, 1, 0}, Case{-5, 3, 0},
                 Case{15, 0, 15}, Case{0, 7, 7}}) {
    w->bgColor = c.background;
    addHotspotSet(w, a, c.highlight);
    ASSERT_NE(hotspotSets, nullptr);
    EXPECT_EQ(hotspotSets->planeMask, c.mask) << c.highlight << " over " << c.background;
    EXPECT_EQ(hotspotSets->window, w);
    EXPECT_EQ(hotspotSets->hotspots, a);
    // A set is found again by its hotspot array, not by its window.
    removeHotspotSet(a);
    EXPECT_EQ(hotspotSets, nullptr);
  }
}

TEST_F(Sets, NewestFirstAndRemovalUnlinksOnlyItsOwn) {
  Hotspot* c = static_cast<Hotspot*>(dosAlloc(sizeof(Hotspot)));
  c[0] = {0, 0, 0, 0};
  // Counted after the three arrays are allocated, so that the differences below are the list's own
  // blocks, one per set.
  uint32_t blocks = machine::heap::blocksInUse();
  addHotspotSet(w, a, 1);
  addHotspotSet(w, b, 2);
  addHotspotSet(w, c, 3);
  EXPECT_EQ(machine::heap::blocksInUse(), blocks + 3);
  ASSERT_NE(hotspotSets, nullptr);
  EXPECT_EQ(hotspotSets->hotspots, c);
  // The list is c, b, a. Taking b from the middle must join c to a and leave the head alone.
  removeHotspotSet(b);
  EXPECT_EQ(hotspotSets->hotspots, c);
  ASSERT_NE(hotspotSets->next, nullptr);
  EXPECT_EQ(hotspotSets->next->hotspots, a);
  EXPECT_EQ(hotspotSets->next->next, nullptr);
  removeHotspotSet(b);        // no set refers to it any more
  removeHotspotSet(nullptr);
  EXPECT_EQ(machine::heap::blocksInUse(), blocks + 2);
  removeHotspotSet(c);
  EXPECT_EQ(hotspotSets->hotspots, a);
  removeHotspotSet(a);
  EXPECT_EQ(hotspotSets, nullptr);
  EXPECT_EQ(machine::heap::blocksInUse(), blocks);
}

TEST_F(Sets, NullArrayOrNoMemoryAddsNothing) {
  addHotspotSet(w, nullptr, 4);
  EXPECT_EQ(hotspotSets, nullptr);
  // Makes the allocation for the new set fail. The arrays came from the heap in SetUp and are not
  // affected.
  machine::heap::failAllocation(1);
  addHotspotSet(w, a, 4);
  EXPECT_EQ(hotspotSets, nullptr);
}

// --- inverting a run -------------------------------------------------------------------

class Invert : public Pump {
 protected:
  // Filled in by hand rather than by createWindow, so nothing is drawn: only the geometry matters
  // for the run.
  Window w{};
  Planes before;
  void SetUp() override {
    Pump::SetUp();
    w.x = 96;
    w.y = 30;
    w.cellWidth = 8;
    w.cellHeight = 18;
    w.titleHeight = 20;
    // A fixed seed gives the same picture in every run, and on random contents a byte changed
    // outside the run shows up in the comparison.
    std::mt19937 rng(7);
    testing_support::fillPlanes(rng);
    before = cleanPlanes();
  }
};

TEST_F(Invert, XorsTheRunInTheSelectedPlanes) {
  for (uint16_t mask : {1, 2, 4, 8, 5, 10, 15}) {
    Hotspot h{3, 2, 6, 0};
    invertHotspot(&w, h.column, h.row, h.width, mask);
    EXPECT_EQ(cleanPlanes(), inverted(before, &w, h, mask)) << "mask " << mask;
    // The first byte of the run: the line of text row 2, after the frame column.
    uint32_t first = uint32_t((30 + 20 + 2 * 18) * 80 + 96 / 8 + 3 + 1);
    // Checks one byte directly, so that a mistake shared by `inverted` and the program would not
    // pass unseen.
    EXPECT_EQ(machine::plane(0)[first], (mask & 1) ? uint8_t(~before[first]) : before[first]);
    // XOR with the same mask undoes itself. The loop depends on this, as the next mask starts from
    // `before` again.
    invertHotspot(&w, h.column, h.row, h.width, mask);
    EXPECT_EQ(cleanPlanes(), before);
  }
}

TEST_F(Invert, MaskZeroTouchesNothing) {
  invertHotspot(&w, 0, 0, 10, 0);
  EXPECT_EQ(cleanPlanes(), before);
}

TEST_F(Invert, ThreePlanesIgnoreBitThree) {
  planeCount = 3;
  Hotspot h{0, 0, 4, 0};
  invertHotspot(&w, h.column, h.row, h.width, 0xF);
  EXPECT_EQ(cleanPlanes(), inverted(before, &w, h, 0x7));
  // Mask 8 selects only the fourth plane, which is not in use here, so the picture stays as the
  // first call left it, with planes 0 to 2 inverted.
  invertHotspot(&w, h.column, h.row, h.width, 0x8);
  EXPECT_EQ(cleanPlanes(), inverted(before, &w, h, 0x7));
}

// --- waiting ---------------------------------------------------------------------------

// A window with three sets of hotspots on a random background, and the means to drive a
// wait in it.
class Wait : public Pump {
 protected:
  Window* w = nullptr;
  Hotspot* spots = nullptr;
  Planes before;
  PointerWatch watch;
  Script script;
  static constexpr int16_t HIGHLIGHT = 4;
  static constexpr int16_t BACKGROUND = 1;
  // 4 ^ 1 = 5: the highlight inverts planes 0 and 2.
  static constexpr uint16_t MASK = HIGHLIGHT ^ BACKGROUND;

  void SetUp() override {
    Pump::SetUp();
    std::mt19937 rng(11);
    testing_support::fillPlanes(rng);
    w = createWindow(80, 40, 24, 6, 8, 18, 20, 0);
    ASSERT_NE(w, nullptr);
    w->bgColor = BACKGROUND;
    spots = static_cast<Hotspot*>(dosAlloc(6 * sizeof(Hotspot)));
    spots[0] = {0, 0, 5, 0};
    spots[1] = {5, 0, 5, 0};   // right next to 0 on the same row
    spots[2] = {0, 2, 10, 0};
    spots[3] = {12, 3, 4, 0};
    spots[4] = {0, 5, 22, 0};
    spots[5] = {0, 0, 0, 0};
    // Taken once the window is drawn, so this is what the planes must show when nothing is
    // highlighted. A test that opens another window has to take it again.
    before = cleanPlanes();
    watch.install();
    script.watch = &watch;
    script.install();
  }

  // A pixel inside text cell (column, row) of w.
  static int16_t cellX(const Window* v, int column) { return int16_t(v->x + (column + 1) * v->cellWidth + 3); }
  // Together with cellX this lands inside the cell, clear of its edges. For a window at 80, 40,
  // cell (13, 3) gives x 80 + 14 * 8 + 3 = 195 and y 40 + 20 + 54 + 5 = 119.
  static int16_t cellY(const Window* v, int row) {
    return int16_t(v->y + v->titleHeight + row * v->cellHeight + 5);
  }
  // The step runs later, inside the wait, so the coordinates are captured by value.
  void moveTo(int16_t x, int16_t y) {
    script.steps.push_back([=] { mouse::setHostPosition(x, y); });
  }
  void moveToCell(int column, int row) { moveTo(cellX(w, column), cellY(w, row)); }
  void then(std::function<void()> f) { script.steps.push_back(std::move(f)); }
  void key(char c) { then([c] { console::typeChar(c); }); }
  // The planes must show exactly the given hotspot highlighted (or none: -1).
  void expectHighlight(int index, uint16_t mask = MASK) {
    // The check is a step of its own, so it runs at a later mouse read than the move before it,
    // when the program has had a pass to redraw. `before` is read when the step runs, not when it
    // is queued.
    then([this, index, mask] {
      Planes want = index < 0 ? before : inverted(before, w, spots[index], mask);
      EXPECT_TRUE(cleanPlanes() == want) << "highlight of " << index;
      EXPECT_EQ(hoverIndex, index);
    });
  }
  // What must hold after a wait: the script did not run dry, nothing was drawn under the visible
  // pointer, the pointer is hidden for both driver and program, and the character generator is
  // back in dot access.
  void finish() {
    EXPECT_FALSE(script.ranOut);
    EXPECT_EQ(watch.drewWhileShown, 0);
    EXPECT_FALSE(mouse::state.shown);
    EXPECT_EQ(mouseShown, 0);
    EXPECT_EQ(machine::crtbios::state.kcgMode, KCG_DOT_ACCESS);
  }
};

TEST_F(Wait, EventTakesTheHighlightAwayAndKeepsHoverIndex) {
  addHotspotSet(w, spots, HIGHLIGHT);
  moveToCell(13, 3);
  expectHighlight(3);
  // Pointer shown and code access are the state during the wait only; finish() checks that both
  // are undone.
  then([] {
    EXPECT_TRUE(mouse::state.shown);
    EXPECT_EQ(machine::crtbios::state.kcgMode, KCG_CODE_ACCESS);
  });
  key('\r');
  EXPECT_EQ(waitEvent(w), EV_ENTER);
  // The highlight is gone from the planes, but the index stays, so the caller can still tell which
  // hotspot the event belongs to.
  EXPECT_EQ(hoverIndex, 3);
  EXPECT_TRUE(cleanPlanes() == before);
  finish();
}

TEST_F(Wait, NoSetsGivesTheFirstEventAndNoHover) {
  moveToCell(1, 0);
  expectHighlight(-1);
  then([] { mouse::setHostButtons(true, false); });
  EXPECT_EQ(waitEvent(w), EV_LCLICK);
  EXPECT_EQ(hoverIndex, -1);
  EXPECT_TRUE(cleanPlanes() == before);
  finish();
}

TEST_F(Wait, TitleBarAndFrameColumnMatchNothing) {
  addHotspotSet(w, spots, HIGHLIGHT);
  // Title bar over column 0, the frame column left of row 0, the pixel left of the window.
  moveTo(cellX(w, 0), int16_t(w->y + 3));
  expectHighlight(-1);
  moveTo(int16_t(w->x + 3), cellY(w, 0));
  expectHighlight(-1);
  moveTo(int16_t(w->x - 3), cellY(w, 0));
  expectHighlight(-1);
  // From here the points sit on the exact borders: x + 8 and y + titleHeight are the first pixels
  // that count, and one line higher still belongs to the title bar.
  moveTo(int16_t(w->x + 8), cellY(w, 0));  // the first pixel of column 0
  expectHighlight(0);
  moveTo(cellX(w, 0), int16_t(w->y + w->titleHeight));  // the first line of row 0
  expectHighlight(0);
  moveTo(cellX(w, 0), int16_t(w->y + w->titleHeight - 1));
  expectHighlight(-1);
  key('q');
  EXPECT_EQ(waitEvent(w), 'q');
  EXPECT_EQ(hoverIndex, -1);
  finish();
}

TEST_F(Wait, CoveredHotspotHighlightsNothing) {
  addHotspotSet(w, spots, HIGHLIGHT);
  // A second window over the right part of row 5 and over hotspot 3.
  Window* v = createWindow(int16_t(w->x + 12 * 8), int16_t(w->y + 60), 10, 4, 8, 18, 20, 0);
  ASSERT_NE(v, nullptr);
  before = cleanPlanes();
  // Cell (13, 3) is 115 pixels right of w's corner and 79 below it. The second window starts at 96
  // and 60, so it owns that pixel.
  moveToCell(13, 3);
  expectHighlight(-1);
  moveToCell(20, 5);
  expectHighlight(-1);
  moveToCell(2, 5);  // the same hotspot where nothing covers it
  // Only the pixel under the pointer decides whether the hotspot is hit. The expected picture has
  // the whole run of 22 columns inverted, including the part that crosses the second window.
  expectHighlight(4);
  moveToCell(13, 3);
  expectHighlight(-1);
  then([] { mouse::setHostButtons(true, false); });
  EXPECT_EQ(waitEvent(w), EV_LCLICK);
  EXPECT_EQ(hoverIndex, -1);
  EXPECT_TRUE(cleanPlanes() == before);
  finish();
}

TEST_F(Wait, NoHighlightColourIsHitTestedOnly) {
  // Both values lead to a mask of 0: -1 because it is negative, BACKGROUND because 1 ^ 1 is 0.
  for (int16_t highlight : {int16_t(-1), BACKGROUND}) {
    addHotspotSet(w, spots, highlight);
    moveToCell(7, 0);
    // With mask 0 the planes must equal `before`, while hoverIndex must still be 1.
    expectHighlight(1, 0);
    then([] { mouse::setHostButtons(false, true); });
    EXPECT_EQ(waitEvent(w), EV_RCLICK);
    EXPECT_EQ(hoverIndex, 1);
    EXPECT_TRUE(cleanPlanes() == before);
    // The set, the buttons and the script are put back, so the second value starts from the same
    // state as the first.
    removeHotspotSet(spots);
    mouse::setHostButtons(false, false);
    script.steps.clear();
    script.next = 0;
  }
  finish();
}

TEST_F(Wait, NextHotspotOnlyAfterTheOldOneIsBack) {
  addHotspotSet(w, spots, HIGHLIGHT);
  moveToCell(1, 0);
  expectHighlight(0);
  // Forgets the pictures recorded so far, leaving only those taken when the pointer reappears
  // after the next move.
  then([this] { watch.atShow.clear(); });
  moveToCell(6, 0);  // straight into hotspot 1
  expectHighlight(1);
  then([this] {
    // Pointer up after taking 0 away, then after drawing 1: never both at once.
    ASSERT_EQ(watch.atShow.size(), 2u);
    EXPECT_TRUE(watch.atShow[0] == before);
    EXPECT_TRUE(watch.atShow[1] == inverted(before, w, spots[1], MASK));
    watch.atShow.clear();
  });
  // Hotspot 1 covers columns 5 to 9, so this move stays inside it. The pointer must not be hidden
  // and shown again for it, which the empty atShow below proves.
  moveToCell(9, 0);  // within hotspot 1
  expectHighlight(1);
  then([this] { EXPECT_TRUE(watch.atShow.empty()); });
  key('x');
  EXPECT_EQ(waitEvent(w), 'x');
  EXPECT_EQ(hoverIndex, 1);
  finish();
}

TEST_F(Wait, FirstPassUsesThePositionKnownWhenTheWaitBegins) {
  addHotspotSet(w, spots, HIGHLIGHT);
  // The host's pointer is over hotspot 3 while the program's mouseX and mouseY still say hotspot
  // 2. The first pass has to go by the program's values, as the mouse has not been read yet.
  mouse::setHostPosition(cellX(w, 14), cellY(w, 3));
  mouseX = cellX(w, 1);  // known from before: over hotspot 2
  mouseY = cellY(w, 2);
  bool first = true;
  script.eachPoll = [&](machine::Poll) {
    if (!first) return;
    first = false;
    EXPECT_EQ(hoverIndex, 2);
    EXPECT_TRUE(cleanPlanes() == inverted(before, w, spots[2], MASK));
  };
  then([] {});  // the first mouse read brings the real position in
  expectHighlight(3);
  key('\x1b');
  EXPECT_EQ(waitEvent(w), EV_ESC);
  // Shows that the check in the hook really ran.
  EXPECT_FALSE(first);
  EXPECT_EQ(hoverIndex, 3);
  finish();
}

TEST_F(Wait, OnlyTheWindowsOwnSetsTakePart) {
  Window* v = createWindow(400, 250, 10, 4, 8, 18, 20, 0);
  ASSERT_NE(v, nullptr);
  Hotspot* other = static_cast<Hotspot*>(dosAlloc(2 * sizeof(Hotspot)));
  other[0] = {0, 0, 8, 0};
  other[1] = {0, 0, 0, 0};
  addHotspotSet(v, other, 2);
  before = cleanPlanes();
  // The pointer is over a live hotspot of v, but the wait is for w, so nothing may light up.
  moveTo(cellX(v, 2), cellY(v, 0));
  expectHighlight(-1);
  key('\r');
  EXPECT_EQ(waitEvent(w), EV_ENTER);
  EXPECT_EQ(hoverIndex, -1);
  finish();
}

TEST_F(Wait, InWindowPutsTheCursorAtItsCorner) {
  key('\r');
  EXPECT_EQ(waitEventInWindow(w), EV_ENTER);
  EXPECT_EQ(currentWindow, w);
  EXPECT_EQ(w->cursorX, w->x + 8);
  EXPECT_EQ(w->cursorY, w->y + w->titleHeight + 1);  // a 16-line glyph centred in 18 lines
  finish();
}

// Random walks: during a wait the planes always show exactly the hovered run, and every
// wait ends with the planes as they were and the pointer out of them.
TEST_F(Wait, HighlightAlwaysMatchesHoverIndex) {
  Window* v = createWindow(int16_t(w->x + 100), int16_t(w->y + 70), 8, 3, 8, 18, 20, 0);
  ASSERT_NE(v, nullptr);
  before = cleanPlanes();
  addHotspotSet(w, spots, HIGHLIGHT);
  Hotspot* more = static_cast<Hotspot*>(dosAlloc(3 * sizeof(Hotspot)));
  more[0] = {16, 1, 6, 0};
  more[1] = {2, 4, 3, 0};
  more[2] = {0, 0, 0, 0};
  // 14 ^ 1 = 15, so this set inverts all four planes, while `spots` inverts only two.
  addHotspotSet(w, more, 14);
  std::mt19937 rng(3);
  int checks = 0;
  script.eachPoll = [&](machine::Poll) {
    Planes want = before;
    if (hoverIndex >= 0) {
      // Which set is lit is not public; one of the two runs must be exactly there.
      Planes a = spots[hoverIndex].width ? inverted(before, w, spots[hoverIndex], MASK) : before;
      // hoverIndex counts within its own set, so 0 and 1 can mean either array. `more` has just
      // two real entries, and the guard keeps larger values from reading past them.
      Planes b = hoverIndex < 2 ? inverted(before, w, more[hoverIndex], 14 ^ BACKGROUND) : before;
      Planes now = cleanPlanes();
      EXPECT_TRUE(now == a || now == b);
    } else {
      EXPECT_TRUE(cleanPlanes() == want);
    }
    ++checks;
  };
  for (int round = 0; round < 12; ++round) {
    script.steps.clear();
    script.next = 0;
    for (int s = 0; s < 15; ++s) {
      // Reaches from 20 pixels left of the window to 19 past its right edge, so the walk also
      // leaves and re-enters it. The width is made unsigned to match rng().
      int16_t x = int16_t(w->x - 20 + int(rng() % uint32_t(w->pixelWidth + 40)));
      int16_t y = int16_t(w->y - 20 + int(rng() % uint32_t(w->pixelHeight + 40)));
      moveTo(x, y);
    }
    key('k');
    EXPECT_EQ(waitEvent(w), 'k');
    EXPECT_TRUE(cleanPlanes() == before);
    EXPECT_FALSE(mouse::state.shown);
  }
  // Twelve rounds of 16 steps make 192 in all, so a count of 100 or less would mean that the hook
  // was not watching the waits.
  EXPECT_GT(checks, 100);
  finish();
}

}  // namespace
