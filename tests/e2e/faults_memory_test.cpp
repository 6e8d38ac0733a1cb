// Running out of conventional memory at each allocation in turn during one session: a
// level change in FLAG2 and a parameter edit of unit.dat, made by a stand-in for the
// user who looks at the screen before each key, as a person does, and tries again when a
// window did not come up.  Whatever allocation fails, the run must end with status 0,
// give the machine back, and leave each file either as it was or changed exactly as the
// completed edit changes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/rules.h"
#include "input/events.h"
#include "machine/console/console.h"
#include "machine/crtbios.h"
#include "machine/ems.h"
#include "machine/dos/heap.h"
#include "support/gamefolder.h"
#include "support/session.h"
#include "support/support.h"
#include "wm/window.h"

using namespace testing_support;
using machine::console::Key;
namespace fs = std::filesystem;

namespace {

enum class Screen {
  title, mainMenu, fileChooser, unitList, levelForSave, levelForUnit, characterList,
  parameterEditor, exitQuestion, saveQuestion, message, unknown
};

// The top window told by its shape, as the user tells the screens apart.
Screen screenOnTop() {
  const Window* w = windowStackTop;
  if (!w) return Screen::title;
  auto is = [w](int columns, int rows, int titleHeight) {
    return w->columns == columns && w->rows == rows && w->titleHeight == titleHeight;
  };
  if (is(26, 2, 20)) return Screen::mainMenu;
  if (is(26, 2, 5)) return Screen::exitQuestion;
  if (is(20, 4, 20)) return Screen::fileChooser;
  if (is(22, 15, 20)) return Screen::unitList;
  if (is(20, 3, 20))
    return w->next && w->next->columns == 22 ? Screen::levelForSave : Screen::levelForUnit;
  if (is(18, 15, 20)) return Screen::characterList;
  if (is(32, 5, 20)) return Screen::parameterEditor;
  if (is(30, 4, 5)) return Screen::saveQuestion;
  if (w->rows == 1 && w->titleHeight == 5) return Screen::message;
  return Screen::unknown;
}

// The marks pressed in the parameter editor (item k: the raise of row k, 5 + k: its
// lowering): attack twice up, defence down, range up, movement down, hit points up.
constexpr int16_t MARKS[] = {0, 0, 6, 2, 8, 4};
constexpr int UNIT = 4, LEVEL = 1, RECORD = unitRecordIndex(UNIT, LEVEL);

// One person at the keyboard with one plan: FLAG2's unit 4 to level 2, then record 13's
// parameters changed and saved, then leave.  Nothing is counted as done until the key
// that does it has gone to a menu that showed it highlighted.
struct Person {
  bool levelChanged = false;
  bool parametersSaved = false;
  bool saidGoodbye = false;
  size_t marksPressed = 0;
  Screen lastSeen = Screen::unknown;
  int unknownScreens = 0;
  std::vector<uint32_t> lastLook;  // the screen in the main menu with both edits done

  void press(Key k) { machine::console::pressKey(k); }

  // A menu that could not get its hotspots shows no highlight; Return makes it return
  // with no item, and the window asks again with a fresh one.
  static bool menuOnTopHasHotspots() {
    for (const HotspotSet* s = hotspotSets; s; s = s->next)
      if (s->window == windowStackTop) return true;
    return false;
  }

  // Moves the highlight a step towards `item`; chooses it once it is highlighted.
  bool choose(int16_t item, int16_t rows) {
    if (!menuOnTopHasHotspots()) {
      press(Key::RETURN);
      return false;
    }
    if (hoverIndex == item) {
      press(Key::RETURN);
      return true;
    }
    if (hoverIndex == -1) {
      press(Key::DOWN);  // the first item
      return false;
    }
    int16_t c = int16_t(hoverIndex / rows), r = int16_t(hoverIndex % rows);
    int16_t tc = int16_t(item / rows), tr = int16_t(item % rows);
    press(c != tc ? Key::RIGHT : tr > r ? Key::DOWN : Key::UP);
    return false;
  }

  void act() {
    // Only a program waiting for an event is looked at; a drag reads the mouse too.
    if (machine::crtbios::state.kcgMode != 0) return;
    bool done = levelChanged && parametersSaved;
    lastSeen = screenOnTop();
    switch (lastSeen) {
      case Screen::title: press(Key::RETURN); break;
      case Screen::message: press(Key::RETURN); break;
      case Screen::mainMenu:
        if (!levelChanged) {
          choose(0, 2);
        } else if (!parametersSaved) {
          choose(1, 2);
        } else if (!menuOnTopHasHotspots()) {
          // Settled, the menu shows its highlight under the pointer; one without it
          // is asked again for a fresh one before the last look.
          press(Key::RETURN);
        } else {
          lastLook = screenPixels();
          press(Key::ESC);
        }
        break;
      case Screen::fileChooser:
        if (levelChanged) press(Key::ESC);
        else choose(2, 4);
        break;
      case Screen::unitList:
        if (levelChanged) press(Key::ESC);
        else choose(UNIT, UNIT_COUNT);
        break;
      case Screen::levelForSave:
        if (levelChanged) press(Key::ESC);
        else if (choose(LEVEL, LEVEL_COUNT)) levelChanged = true;
        break;
      case Screen::characterList:
        if (parametersSaved) press(Key::ESC);
        else choose(UNIT, UNIT_COUNT);
        break;
      case Screen::levelForUnit:
        if (parametersSaved) press(Key::ESC);
        else if (choose(LEVEL, LEVEL_COUNT)) marksPressed = 0;  // a fresh editor opens
        break;
      case Screen::parameterEditor:
        if (marksPressed < std::size(MARKS)) {
          if (choose(MARKS[marksPressed], UNIT_FIELD_COUNT)) ++marksPressed;
        } else {
          // The save follows, asked or (with no window for the question) not.
          press(Key::ESC);
          parametersSaved = true;
        }
        break;
      case Screen::saveQuestion: machine::console::typeChar(parametersSaved ? 'y' : 'n'); break;
      case Screen::exitQuestion:
        machine::console::typeChar(done ? 'y' : 'n');
        saidGoodbye = done;
        break;
      case Screen::unknown:
        ++unknownScreens;
        press(Key::ESC);
        break;
    }
  }
};

// The files after the completed edits.
std::vector<uint8_t> flag2Edited(const GameFolder& g) {
  return withUnitInLevel(g.flags[2], UNIT, LEVEL);
}
std::vector<uint8_t> unitEdited(const GameFolder& g) {
  std::vector<uint8_t> u = g.unit;
  const int change[UNIT_FIELD_COUNT] = {
      +20,  // attack 33 -> 43 -> 53
      -10,  // defence 28 -> 18
      +1,   // range 4 -> 5
      -1,   // movement 4 -> 3
      +10,  // hp 230 -> 240
  };
  for (int k = 0; k < UNIT_FIELD_COUNT; ++k)
    setUnitValue(u, RECORD, k, unitValue(u, RECORD, k) + change[k]);
  return u;
}

struct SessionRun {
  SessionResult result;
  Person person;
  uint32_t allocationsBeforeFirstStep = 0;
  uint32_t allocationsInSession = 0;
};

constexpr int MAX_STEPS = 600;

// One session with the n-th allocation after the first step failing (0: none fails).
SessionRun runWithFailure(uint32_t n, const machine::Config& config) {
  SessionRun run;
  std::vector<Step> steps = {check([&run, n] {
    run.allocationsBeforeFirstStep = machine::heap::allocationCount();
    machine::heap::failAllocation(n);
  })};
  for (int i = 0; i < MAX_STEPS; ++i)
    steps.push_back(check([&run] { run.person.act(); }, "person"));
  run.result = runSession({}, steps, config);
  run.allocationsInSession = machine::heap::allocationCount() - run.allocationsBeforeFirstStep;
  return run;
}

// Every file of the folder as it was made or as the completed edit makes it.
void expectFiles(const GameFolder& g, const SessionRun& run, const std::string& where) {
  const std::vector<uint8_t> want[] = {
      g.flags[0], g.flags[1], run.person.levelChanged ? flag2Edited(g) : g.flags[2],
      g.flags[3], run.person.parametersSaved ? unitEdited(g) : g.unit};
  const char* names[] = {"FLAG0", "FLAG1", "FLAG2", "FLAG3", "unit.dat"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(readFile(g.path(names[i])), want[i]) << names[i] << where;
  EXPECT_EQ(std::distance(fs::directory_iterator(g.dir), fs::directory_iterator()), 5) << where;
}

// At the end nothing of the program is left: no window, hotspot set, block of memory or
// EMS page, and the machine's key table, cursor and function-key row are back.
void expectMachineGivenBack(const std::string& where) {
  EXPECT_EQ(windowStackTop, nullptr) << where;
  EXPECT_EQ(hotspotSets, nullptr) << where;
  EXPECT_EQ(machine::heap::blocksInUse(), 0u) << where;
  EXPECT_EQ(machine::ems::handlesInUse(), 0u) << where;
  EXPECT_TRUE(std::equal(machine::console::DEFAULT_KEY_TABLE.begin(),
                         machine::console::DEFAULT_KEY_TABLE.end(), machine::console::keyTable()))
      << where;
  EXPECT_TRUE(machine::console::functionKeyRowShown()) << where;
  EXPECT_TRUE(machine::crtbios::state.cursorShown) << where;
}

// With an EMS driver, start-up reads its list of page frames into a block of its own
// before the program first waits; that one allocation comes before the first step, so
// it is not among those made to fail here (without it the program runs as without EMS).
struct MemoryCase {
  uint16_t emsPages;
  uint32_t allocationsBeforeFirstStep;
};
void PrintTo(const MemoryCase& c, std::ostream* os) {
  *os << c.emsPages << " EMS pages, " << c.allocationsBeforeFirstStep
      << " allocations before the first step";
}

class OutOfMemory : public ::testing::TestWithParam<MemoryCase> {};

}  // namespace

TEST_P(OutOfMemory, AtEachAllocationInTurn) {
  machine::Config config;
  config.emsPages = GetParam().emsPages;
  GameFolder g = makeGameFolder("fault-memory", 21);
  InFolder in(g.dir);

  // The session as planned, with nothing failing: both edits, then the end.
  SessionRun plain = runWithFailure(0, config);
  ASSERT_EQ(plain.result.status, 0);
  ASSERT_TRUE(plain.person.saidGoodbye);
  ASSERT_EQ(plain.person.unknownScreens, 0);
  ASSERT_FALSE(plain.person.lastLook.empty());
  EXPECT_EQ(plain.allocationsBeforeFirstStep, GetParam().allocationsBeforeFirstStep);
  expectFiles(g, plain, " with no failure");
  expectMachineGivenBack(" with no failure");
  uint32_t total = plain.allocationsInSession;
  ASSERT_GT(total, 20u);

  for (uint32_t n = 1; n <= total + 1; ++n) {
    g.write();
    SessionRun run = runWithFailure(n, config);
    std::string where =
        " when allocation " + std::to_string(n) + " of " + std::to_string(total) + " fails";
    EXPECT_EQ(run.result.status, 0) << where;
    EXPECT_FALSE(run.result.stuck) << where;
    EXPECT_FALSE(run.result.scriptEnded) << where;
    EXPECT_EQ(run.person.unknownScreens, 0) << where;
    if (n <= total) {
      EXPECT_GE(run.allocationsInSession, n) << where;  // the failure did happen
    }
    EXPECT_EQ(run.result.output, "") << where;  // no message of the files
    // A window that came up late, a menu without its highlight or a drag that could not
    // move leave no trace: the main menu looks as it does after the plain session.
    if (!run.person.lastLook.empty()) {
      EXPECT_TRUE(run.person.lastLook == plain.person.lastLook) << where;
    }
    expectFiles(g, run, where);
    expectMachineGivenBack(where);
    // The program gives up before the plan is through only when it has no main menu
    // (asked for on the title screen) or no buffer for the save file (asked for in the
    // main menu); everything else it survives, and the person gets both edits done.
    if (!run.person.levelChanged || !run.person.parametersSaved) {
      EXPECT_FALSE(run.person.levelChanged) << where;
      EXPECT_TRUE(run.person.lastSeen == Screen::title || run.person.lastSeen == Screen::mainMenu)
          << where << ": last saw screen " << int(run.person.lastSeen);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, OutOfMemory,
                         ::testing::Values(MemoryCase{32, 1}, MemoryCase{0, 0}),
                         [](const auto& info) {
                           return std::string(info.param.emsPages ? "WithEms" : "WithoutEms");
                         });
