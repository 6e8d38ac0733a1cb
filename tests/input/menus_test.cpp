// The menu loops on a framed window over a set-up display: where the items are written
// and cut, the hotspots they get, where the pointer is put at the start and after each
// cursor key, what each event returns, and what a shortage of memory does.  Input comes
// from a poll hook that applies one scripted step per mouse read with no key waiting; a
// chained INT 33h handler checks that nothing is drawn while the pointer is up.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "input/events.h"
#include "input/menus.h"
#include "pc98/mouse.h"
#include "machine/console/console.h"
#include "machine/cpu.h"
#include "machine/crtbios.h"
#include "machine/dos/heap.h"
#include "machine/lio/lio.h"
#include "machine/memory.h"
#include "machine/mouse_driver.h"
#include "pc98/console.h"
#include "pc98/dos.h"
#include "pc98/planes.h"
#include "input/pointer_watch.h"
#include "support/support.h"
#include "text/draw.h"
#include "text/glyphs.h"
#include "text/textout.h"
#include "wm/frames.h"
#include "wm/window.h"

namespace {

namespace mouse = machine::mouse;
namespace console = machine::console;
using console::Key;
using input_test::Planes;
using input_test::cleanPlanes;
using input_test::colourIn;
using input_test::PointerWatch;
using input_test::Script;

constexpr int16_t BODY = 6;  // the frame's body colour: the items' background
constexpr int16_t INK = 0;   // the frame's text colour





struct Cell {
  int16_t c, r;
};

class Menu : public ::testing::Test {
 protected:
  Window* w = nullptr;
  PointerWatch watch;
  Script script;

  void SetUp() override {
    testing_support::powerOn();
    script = Script{};
    watch = PointerWatch{};
    writeKeyTable(programKeyTable);
    loadAnkGlyphs(nullptr);
    testing_support::setUpDisplay();
    watch.install();
    script.watch = &watch;
    script.install();
  }
  void TearDown() override { machine::setPollHook(nullptr); }

  Window* open(int16_t x, int16_t y, int16_t columns, int16_t rows, int16_t shadow = 0) {
    Window* v = createWindow(x, y, columns, rows, 8, 18, 20, shadow);
    EXPECT_NE(v, nullptr);
    if (v) drawTitledFrame(v, "menu", 7, INK, BODY, 0);
    return v;
  }

  // Where a list item's pointer goes (the same at the start and after a key).
  static int16_t listWidth(const Window* v, int16_t itemColumns) {
    return int16_t((v->columns - 2 - v->shadow / 8) / itemColumns);
  }
  static int16_t listX(const Window* v, int16_t itemColumns, int16_t c) {
    int16_t iw = listWidth(v, itemColumns);
    return int16_t((c * iw + iw * 3 / 4) * 8 + v->x);
  }
  static int16_t rowY(const Window* v, int16_t r) { return int16_t(v->y + 20 + r * 18 + 9); }
  // A pixel of text cell (column, row) that is not any placement point.
  static int16_t cellX(const Window* v, int column) { return int16_t(v->x + (column + 1) * 8 + 1); }
  static int16_t cellY(const Window* v, int row) { return int16_t(v->y + 20 + row * 18 + 2); }

  // Pixels of text cell (column, row) that are not the window's background.
  int ink(int column, int row) const {
    Planes v = cleanPlanes();
    int n = 0;
    for (int y = 0; y < 18; ++y)
      for (int x = 0; x < 8; ++x)
        if (colourIn(v, w->x + (column + 1) * 8 + x, w->y + 20 + row * 18 + y) != w->bgColor) ++n;
    return n;
  }

  void then(std::function<void()> f) { script.steps.push_back(std::move(f)); }
  void moveTo(int16_t x, int16_t y) {
    then([=] { mouse::setHostPosition(x, y); });
  }
  void press(Key k) {
    then([=] { console::pressKey(k); });
  }
  void typed(char c) {
    then([=] { console::typeChar(c); });
  }
  void clickAt(int16_t x, int16_t y, bool left = true) {
    moveTo(x, y);
    then([=] { mouse::setHostButtons(left, !left); });
    then([] { mouse::setHostButtons(false, false); });
  }
  void restart() {
    script.steps.clear();
    script.next = 0;
  }
  void finish() {
    EXPECT_FALSE(script.ranOut);
    EXPECT_EQ(watch.drewWhileShown, 0);
    EXPECT_FALSE(mouse::state.shown);
    EXPECT_EQ(hotspotSets, nullptr);
    EXPECT_EQ(machine::crtbios::state.kcgMode, KCG_DOT_ACCESS);
  }
};

const char* const SIX[6] = {"W0", "W1", "W2", "W3", "W4", "W5"};
const char* const TEN[10] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"};

// --- the start -------------------------------------------------------------------------

TEST_F(Menu, PointerGoesOnTheInitialItem) {
  struct Case {
    int16_t columns, shadow, itemColumns, itemRows, initial;
    int16_t x, y;  // the pointer from the window's corner; x < 0: left where it was
  };
  const Case cases[] = {
      {26, 0, 1, 2, 1, 18 * 8, 20 + 18 + 9},            // 24 columns a row, 3/4 in
      {26, 8, 1, 2, 0, 18 * 8, 20 + 9},                 // the shadow's column is not shared
      {30, 0, 2, 3, 4, (14 + 10) * 8, 20 + 18 + 9},     // column 1 of 14-wide items
      {31, 0, 3, 2, 5, (2 * 9 + 6) * 8, 20 + 18 + 9},   // 29 / 3 and 27 / 4 truncate
      {30, 0, 2, 3, -1, -1, 0},
      {30, 0, 2, 3, -2, -1, 0},
      {30, 0, 2, 3, 6, -1, 0},                          // one past the last item
  };
  for (const Case& t : cases) {
    SetUp();
    w = open(40, 60, t.columns, 4, t.shadow);
    mouse::setHostPosition(600, 380);
    mouseX = 5;
    mouseY = 6;
    uint32_t sets = mouse::state.positionSetCount;
    bool first = true;
    script.eachPoll = [&](machine::Poll) {
      if (!first) return;
      first = false;
      // Before the first mouse read: the driver has moved, mouseX and mouseY not yet.
      EXPECT_EQ(mouseX, 5);
      EXPECT_EQ(mouseY, 6);
    };
    then([] {});
    typed('\r');
    int16_t result = listMenu(w, SIX, t.itemColumns, t.itemRows, t.initial, -1, 3);
    if (t.x < 0) {
      EXPECT_EQ(mouse::state.positionSetCount, sets) << t.initial;
      EXPECT_EQ(mouse::state.x, 600);
      EXPECT_EQ(result, MENU_NO_ITEM);
    } else {
      EXPECT_EQ(mouse::state.positionSetCount, sets + 1);
      EXPECT_EQ(mouse::state.x, w->x + t.x) << t.initial;
      EXPECT_EQ(mouse::state.y, w->y + t.y) << t.initial;
      EXPECT_EQ(result, t.initial);  // the pointer lies inside the item it was put on
    }
    EXPECT_FALSE(first);
    finish();
  }
}

TEST_F(Menu, GridPointerStartsOnTheCellsSecondColumn) {
  w = open(40, 60, 20, 5);
  then([] {});
  typed('\r');
  int16_t result = gridMenu(w, TEN, 2, 5, 7, -1, 3);
  EXPECT_EQ(w->fgColor, INK);  // -1 keeps the window's colour
  EXPECT_EQ(mouse::state.x, w->x + (2 * 1 + 2) * 8);
  EXPECT_EQ(mouse::state.y, w->y + 20 + 2 * 18 + 9);
  EXPECT_EQ(result, 7);
  finish();
}

TEST_F(Menu, ItemsGetOneHotspotEachAndTheWindowComesUp) {
  w = open(40, 60, 31, 3);
  Window* cover = open(100, 80, 20, 3);
  ASSERT_NE(cover, nullptr);
  // Leave garbage in the memory the array will be given.
  void* junk = dosAlloc(256);
  ASSERT_NE(junk, nullptr);
  std::memset(junk, 0x5A, 256);
  dosFree(junk);
  // The pointer is up over the covering window when the menu starts.
  mouse::setHostPosition(110, 90);
  mouseShow();
  then([this] {
    EXPECT_EQ(windowStackTop, w);
    ASSERT_NE(hotspotSets, nullptr);
    EXPECT_EQ(hotspotSets->next, nullptr);
    EXPECT_EQ(hotspotSets->window, w);
    EXPECT_EQ(hotspotSets->planeMask, 3 ^ BODY);
    const Hotspot* h = hotspotSets->hotspots;
    for (int16_t k = 0; k < 6; ++k) {
      EXPECT_EQ(h[k].column, k / 2 * 9) << k;
      EXPECT_EQ(h[k].row, k % 2) << k;
      EXPECT_EQ(h[k].width, 9) << k;
      EXPECT_EQ(h[k].code, 0) << k;
    }
    EXPECT_EQ(h[6].width, 0);
    EXPECT_EQ(w->fgColor, 2);
  });
  typed('\x1b');
  EXPECT_EQ(listMenu(w, SIX, 3, 2, -1, 2, 3), MENU_CANCEL);
  EXPECT_EQ(w->fgColor, 2);  // the loop does not put the colours back
  finish();
}

TEST_F(Menu, GridCellsAreTwoColumnsWide) {
  w = open(40, 60, 20, 5);
  then([] {
    ASSERT_NE(hotspotSets, nullptr);
    const Hotspot* h = hotspotSets->hotspots;
    for (int16_t k = 0; k < 10; ++k) {
      EXPECT_EQ(h[k].column, k / 5 * 2) << k;
      EXPECT_EQ(h[k].row, k % 5) << k;
      EXPECT_EQ(h[k].width, 2) << k;
    }
    EXPECT_EQ(h[10].width, 0);
  });
  typed('\x1b');
  EXPECT_EQ(gridMenu(w, TEN, 2, 5, -1, -1, 3), MENU_CANCEL);
  finish();
}

// --- the items as drawn ----------------------------------------------------------------

TEST_F(Menu, ListItemsStartOneColumnIntoTheirHotspot) {
  w = open(40, 60, 31, 3);
  // The pointer is up over the items when the menu starts; it must go before they are drawn.
  mouse::setHostPosition(cellX(w, 1), cellY(w, 0));
  mouseShow();
  typed('\x1b');
  listMenu(w, SIX, 3, 2, -1, INK, 3);
  for (int16_t k = 0; k < 6; ++k) {
    int16_t column = int16_t(k / 2 * 9), row = int16_t(k % 2);
    EXPECT_EQ(ink(column, row), 0) << k;
    EXPECT_GT(ink(column + 1, row), 0) << k;
    EXPECT_GT(ink(column + 2, row), 0) << k;
    EXPECT_EQ(ink(column + 3, row), 0) << k;
  }
  finish();
}

TEST_F(Menu, GridStringsAreWholeRows) {
  // Rows of text with the cells' marks, then empty strings for the other cells.
  // △▽ 1, △▽ 2, △▽ 3; a stray string of cell (1, 1) shows where further strings go.
  const char* const rows[6] = {"\x81\xA2\x81\xA4 1", "\x81\xA2\x81\xA4 2", "\x81\xA2\x81\xA4 3",
                               "", "Z", ""};
  w = open(40, 60, 12, 5);
  typed('\x1b');
  gridMenu(w, rows, 2, 3, -1, -1, 3);
  for (int row = 0; row < 3; ++row)
    for (int column : {0, 1, 2, 3, 5}) EXPECT_GT(ink(column, row), 0) << column << "," << row;
  EXPECT_EQ(ink(0, 3), 0);
  EXPECT_GT(ink(0, 4), 0);  // string 4 at row 4
  for (int column = 1; column < 10; ++column) {
    EXPECT_EQ(ink(column, 3), 0);
    EXPECT_EQ(ink(column, 4), 0);
  }
  finish();
}

// Labels longer than the window: each is cut on a character boundary so that it ends
// inside the text area; the frame and everything outside keep their pixels.
TEST_F(Menu, LongLabelsStopAtTheTextAreaEdge) {
  struct Case {
    bool grid;
    int16_t shadow;
    const char* label;
    int16_t firstColumn, lastInked;
  };
  // 12 columns (13 with a shadow) leave text columns 0 to 9.
  const Case cases[] = {
      {false, 0, "ABCDEFGHIJKLMNOP", 1, 9},
      {false, 8, "ABCDEFGHIJKLMNOP", 1, 9},
      {false, 0, "\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8\x82\xA9\x82\xAB", 1, 8},  // あいうえおかき
      {false, 0, "A\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8", 1, 9},  // Aあいうえお
      {true, 0, "ABCDEFGHIJKLMNOP", 0, 9},
      {true, 0, "A\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8\x82\xA9", 0, 8},  // Aあいうえおか
  };
  for (const Case& t : cases) {
    SetUp();
    w = open(40, 60, 12, 2, t.shadow);
    Planes before = cleanPlanes();
    const char* const items[2] = {t.label, ""};
    typed('\x1b');
    if (t.grid)
      gridMenu(w, items, 1, 2, -1, -1, 3);
    else
      listMenu(w, items, 1, 2, -1, -1, 3);
    for (int column = t.firstColumn; column <= t.lastInked; ++column)
      EXPECT_GT(ink(column, 0), 0) << t.label << " column " << column;
    EXPECT_EQ(pendingLeadByte, 0) << t.label;
    // Nothing changed outside the inked columns of row 0: not the last text column,
    // not the frame, not the shadow.
    Planes after = cleanPlanes();
    int16_t left = int16_t(w->x + (t.firstColumn + 1) * 8);
    int16_t right = int16_t(w->x + (t.lastInked + 2) * 8);
    int changed = 0;
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 640; ++x) {
        bool inked = x >= left && x < right && y >= w->y + 20 && y < w->y + 38;
        if (!inked && colourIn(before, x, y) != colourIn(after, x, y)) ++changed;
      }
    EXPECT_EQ(changed, 0) << t.label;
    finish();
  }
}

// --- cursor keys -----------------------------------------------------------------------

TEST_F(Menu, CursorKeysMoveThePointerToTheNextItem) {
  struct Case {
    bool grid;
    int16_t itemColumns, itemRows, from;  // from: the item under the pointer, -1 none
    std::vector<Key> keys;
    Cell to;
  };
  const Case cases[] = {
      {false, 2, 3, -1, {Key::UP}, {0, 0}},
      {false, 2, 3, -1, {Key::DOWN}, {0, 0}},
      {false, 2, 3, -1, {Key::LEFT}, {0, 0}},
      {false, 2, 3, -1, {Key::RIGHT}, {0, 0}},
      {false, 1, 3, 1, {Key::LEFT}, {0, 1}},   // one column: back on the same item
      {false, 1, 3, 1, {Key::RIGHT}, {0, 1}},
      {false, 1, 3, 2, {Key::DOWN}, {0, 0}},   // wraps both ways
      {false, 1, 3, 0, {Key::UP}, {0, 2}},
      {false, 1, 3, 0, {Key::DOWN, Key::DOWN}, {0, 2}},
      {false, 2, 3, 1, {Key::RIGHT}, {1, 1}},
      {false, 2, 3, 4, {Key::RIGHT}, {0, 1}},
      {false, 2, 3, 1, {Key::LEFT}, {1, 1}},
      {false, 2, 3, 4, {Key::LEFT}, {0, 1}},
      {false, 2, 3, 3, {Key::UP}, {1, 2}},
      {false, 2, 3, 5, {Key::DOWN}, {1, 0}},
      {false, 3, 2, 0, {Key::RIGHT, Key::DOWN, Key::DOWN, Key::DOWN}, {1, 1}},
      {true, 2, 5, -1, {Key::DOWN}, {0, 0}},
      {true, 2, 5, 0, {Key::RIGHT}, {1, 0}},
      {true, 2, 5, 9, {Key::DOWN}, {1, 0}},
      {true, 2, 5, 4, {Key::UP}, {0, 3}},
      {true, 2, 5, 5, {Key::LEFT, Key::UP}, {0, 4}},
  };
  for (const Case& t : cases) {
    SetUp();
    w = open(40, 60, 31, 5);
    // A corner of the starting item, away from its placement point.
    int16_t startColumn = 0, row = 0;
    if (t.from >= 0) {
      int16_t c = int16_t(t.from / t.itemRows);
      startColumn = t.grid ? int16_t(2 * c) : int16_t(c * listWidth(w, t.itemColumns));
      row = int16_t(t.from % t.itemRows);
      moveTo(cellX(w, startColumn), cellY(w, row));
    } else {
      moveTo(cellX(w, 0), int16_t(w->y + 5));  // the title bar
    }
    then([] {});
    for (Key k : t.keys) press(k);
    int16_t wantX = t.grid ? int16_t((2 * t.to.c + 1) * 8 + w->x) : listX(w, t.itemColumns, t.to.c);
    int16_t wantY = rowY(w, t.to.r);
    then([=] {
      EXPECT_EQ(mouseX, wantX);
      EXPECT_EQ(mouseY, wantY);
      EXPECT_EQ(mouse::state.x, wantX);
      EXPECT_EQ(mouse::state.y, wantY);
    });
    press(Key::RETURN);
    int16_t result = t.grid ? gridMenu(w, TEN, t.itemColumns, t.itemRows, -1, -1, 3)
                            : listMenu(w, SIX, t.itemColumns, t.itemRows, -1, -1, 3);
    EXPECT_EQ(result, t.to.c * t.itemRows + t.to.r) << "from " << t.from;
    finish();
  }
}

TEST_F(Menu, OtherKeysAreIgnored) {
  w = open(40, 60, 30, 3);
  moveTo(cellX(w, 16), cellY(w, 1));
  uint32_t sets = 0;
  then([&] { sets = mouse::state.positionSetCount; });
  for (char c : {'a', 'Z', '1', '\t', ' ', '\x7f', '\x08', '\x81'}) typed(c);
  press(Key::F1);
  then([&] {
    EXPECT_EQ(mouse::state.positionSetCount, sets);
    EXPECT_EQ(hoverIndex, 4);
  });
  press(Key::RETURN);
  EXPECT_EQ(listMenu(w, SIX, 2, 3, -1, -1, 3), 4);
  finish();
}

// --- results ---------------------------------------------------------------------------

TEST_F(Menu, ClickAndReturnChooseColumnMajor) {
  struct Case {
    bool grid, click;
    int16_t column, row;  // the text cell under the pointer
    int16_t result;
  };
  const Case cases[] = {
      {true, true, 2, 0, 5},     // cell (1, 0) of a 2 x 5 grid
      {true, true, 1, 4, 4},
      {true, false, 3, 4, 9},
      {true, true, 4, 0, MENU_NO_ITEM},  // right of the cells
      {false, true, 15, 0, 5},   // list of 2 x 5, 14 columns an item
      {false, false, 13, 4, 4},
      {false, true, 28, 2, MENU_NO_ITEM},  // the text area ends at 28 columns
      {false, false, -1, 2, MENU_NO_ITEM}, // the frame column
  };
  for (const Case& t : cases) {
    SetUp();
    w = open(40, 60, 30, 5);
    if (t.click) {
      clickAt(cellX(w, t.column), cellY(w, t.row));
    } else {
      moveTo(cellX(w, t.column), cellY(w, t.row));
      press(Key::RETURN);
    }
    int16_t result = t.grid ? gridMenu(w, TEN, 2, 5, -1, -1, 3) : listMenu(w, TEN, 2, 5, -1, -1, 3);
    EXPECT_EQ(result, t.result) << t.column << "," << t.row;
    finish();
  }
}

TEST_F(Menu, EscapeAndRightClickCancelEvenOverAnItem) {
  w = open(40, 60, 30, 3);
  // The same menu left with nothing under the pointer: what the screen must be after.
  moveTo(600, 380);
  press(Key::ESC);
  ASSERT_EQ(listMenu(w, SIX, 2, 3, -1, -1, 3), MENU_CANCEL);
  Planes drawn = cleanPlanes();
  uint32_t blocks = machine::heap::blocksInUse();
  for (bool rightClick : {false, true}) {
    restart();
    moveTo(cellX(w, 3), cellY(w, 2));
    then([] { EXPECT_EQ(hoverIndex, 2); });
    if (rightClick) {
      clickAt(cellX(w, 3), cellY(w, 2), false);
    } else {
      press(Key::ESC);
    }
    EXPECT_EQ(listMenu(w, SIX, 2, 3, -1, -1, 3), MENU_CANCEL);
    EXPECT_EQ(hoverIndex, 2);
    EXPECT_TRUE(cleanPlanes() == drawn);  // no highlight left behind
    EXPECT_EQ(machine::heap::blocksInUse(), blocks);
    finish();
  }
}

TEST_F(Menu, NoMemoryForTheArrayDrawsNothing) {
  for (bool grid : {false, true}) {
    SetUp();
    w = open(40, 60, 30, 5);
    Window* cover = open(120, 90, 10, 2);
    ASSERT_NE(cover, nullptr);
    Planes before = cleanPlanes();
    int16_t fg = w->fgColor;
    mouse::State driver = mouse::state;
    script.polls = 0;
    machine::heap::failAllocation(1);
    int16_t result = grid ? gridMenu(w, TEN, 2, 5, 3, 5, 3) : listMenu(w, TEN, 2, 5, 3, 5, 3);
    EXPECT_EQ(result, MENU_NO_MEMORY);
    EXPECT_TRUE(cleanPlanes() == before);
    EXPECT_EQ(w->fgColor, fg);
    EXPECT_EQ(windowStackTop, cover);
    EXPECT_EQ(script.polls, 0);
    for (int f = 0; f < 0x20; ++f) EXPECT_EQ(mouse::state.calls[f], driver.calls[f]) << f;
    // With memory again the next call runs.
    press(Key::ESC);
    EXPECT_EQ(grid ? gridMenu(w, TEN, 2, 5, -1, -1, 3) : listMenu(w, TEN, 2, 5, -1, -1, 3),
              MENU_CANCEL);
    finish();
  }
}

// A drag ends with the pointer up; a loop that then finds no memory must still hand it
// back hidden, since its caller goes on to close the window.
TEST_F(Menu, NoMemoryForTheArrayLeavesThePointerHidden) {
  for (bool grid : {false, true}) {
    SetUp();
    Planes before = cleanPlanes();
    w = open(40, 60, 30, 5);
    mouse::setHostPosition(100, 100);  // over the window
    mouseShow();
    machine::heap::failAllocation(1);
    int16_t result = grid ? gridMenu(w, TEN, 2, 5, 3, 5, 3) : listMenu(w, TEN, 2, 5, 3, 5, 3);
    EXPECT_EQ(result, MENU_NO_MEMORY);
    EXPECT_FALSE(mouse::state.shown);
    closeWindow(w);
    mouseHide();
    EXPECT_TRUE(cleanPlanes() == before);
    EXPECT_EQ(watch.drewWhileShown, 0);
  }
}

TEST_F(Menu, NoMemoryForTheSetRunsWithoutHotspots) {
  w = open(40, 60, 30, 3);
  moveTo(cellX(w, 16), cellY(w, 2));
  Planes drawn;
  then([&] {
    EXPECT_EQ(hoverIndex, -1);
    drawn = cleanPlanes();
  });
  press(Key::RETURN);
  machine::heap::failAllocation(2);
  EXPECT_EQ(listMenu(w, SIX, 2, 3, -1, -1, 3), MENU_NO_ITEM);  // the menu ran
  // Every cursor key then leads to cell (0, 0), and nothing lights up there.
  restart();
  press(Key::UP);
  then([&] {
    EXPECT_EQ(mouse::state.x, listX(w, 2, 0));
    EXPECT_EQ(mouse::state.y, rowY(w, 0));
    EXPECT_TRUE(cleanPlanes() == drawn);
  });
  press(Key::RETURN);
  machine::heap::failAllocation(2);
  EXPECT_EQ(listMenu(w, SIX, 2, 3, -1, -1, 3), MENU_NO_ITEM);
  finish();
}

// --- the highlight as shown --------------------------------------------------------------

// Writes the clean planes through the palette as a PPM picture.
void writePpm(const std::string& path) {
  Planes v = cleanPlanes();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "P6\n640 400\n255\n");
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x) {
      uint16_t code = machine::lio::state.palette[colourIn(v, x, y)];
      uint8_t rgb[3] = {uint8_t(((code >> 4) & 15) * 17), uint8_t(((code >> 8) & 15) * 17),
                        uint8_t((code & 15) * 17)};
      std::fwrite(rgb, 1, 3, f);
    }
  std::fclose(f);
}

TEST_F(Menu, HighlightedItemTurnsItsBackgroundIntoTheHighlightColour) {
  const char* const items[3] = {"   First item", "   Second item", "   \x83\x81\x83j\x83\x85\x81["};
  w = open(40, 60, 26, 3);
  constexpr int16_t HIGHLIGHT = 1;
  moveTo(cellX(w, 5), cellY(w, 1));
  int checked = 0;
  then([&] {
    Planes v = cleanPlanes();
    int top = w->y + 20 + 18, left = w->x + 8;
    for (int y = top; y < top + 18; ++y)
      for (int x = left; x < left + 24 * 8; ++x) {
        int c = colourIn(v, x, y);
        // Background turns to the highlight, ink to ink ^ body ^ highlight.
        EXPECT_TRUE(c == HIGHLIGHT || c == (INK ^ BODY ^ HIGHLIGHT)) << x << "," << y;
        if (x < left + 4 * 8) {
          EXPECT_EQ(c, HIGHLIGHT);  // the spaces before the text
        }
        ++checked;
      }
    // The rows above and below and the frame column keep the body colour.
    for (int x = left; x < left + 24 * 8; ++x) {
      EXPECT_EQ(colourIn(v, x, top - 1), BODY);
      EXPECT_EQ(colourIn(v, x, top + 18), BODY);
    }
    EXPECT_EQ(colourIn(v, left - 1, top + 5), BODY);
    if (const char* dir = std::getenv("V2P_INPUT_SHOT_DIR")) writePpm(std::string(dir) + "/menu-highlight.ppm");
  });
  press(Key::RETURN);
  EXPECT_EQ(listMenu(w, items, 1, 3, -1, INK, HIGHLIGHT), 1);
  EXPECT_EQ(checked, 18 * 24 * 8);
  finish();
}

}  // namespace
