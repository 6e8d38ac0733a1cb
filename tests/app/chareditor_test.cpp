// The character parameter editor and the editor's answers to a shortage of memory.
#include <gtest/gtest.h>

#include <cstring>

#include "app/chareditor.h"
#include "app/mainmenu.h"
#include "app/savedata.h"
#include "machine/console/console.h"
#include "machine/dos/heap.h"
#include "support/gamefolder.h"
#include "support/session.h"
#include "support/support.h"
#include "wm/window.h"

using namespace testing_support;
using machine::console::Key;

namespace {

// The parameter editor's rows, the values in their order.
constexpr int ATTACK = 0, RANGE = 2, HP = 4;

// The parameter editor stands at (240, 106): the "△" of row k is at x 248-263 and the
// "▽" at 264-279, on the row's middle line.
Step noop() { return check([] {}); }
std::vector<Step> clickUp(int row) { return click(252, 135 + 18 * row); }
std::vector<Step> clickDown(int row) { return click(268, 135 + 18 * row); }

// From the title into the parameter editor of unit u at level l (0 to 2).
std::vector<Step> openParameterEditor(int u, int l) {
  std::vector<Step> s = {key(Key::RETURN), key(Key::DOWN), key(Key::DOWN), key(Key::RETURN)};
  for (int i = 0; i < u; ++i) s.push_back(key(Key::DOWN));
  s.push_back(key(Key::RETURN));
  for (int i = 0; i < l; ++i) s.push_back(key(Key::DOWN));
  s.push_back(key(Key::RETURN));
  return s;
}

class CharacterEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    game = makeGameFolder("chareditor", 7);
    in = std::make_unique<InFolder>(game.dir);
  }
  void TearDown() override { in.reset(); }
  std::vector<uint8_t> unitFile() { return readFile(game.path("unit.dat")); }
  void setRecord(int r, uint8_t attack, uint16_t hp) {
    setUnitValue(game.unit, r, ATTACK, attack);
    setUnitValue(game.unit, r, HP, hp);
    game.write();
  }

  GameFolder game;
  std::unique_ptr<InFolder> in;
};

}  // namespace

TEST_F(CharacterEditor, UnitFourAtLevelThreeEditsRecordFourteen) {
  setRecord(14, 245, 1000);
  std::vector<Step> s = openParameterEditor(4, 2);
  append(s, clickUp(0));    // 245 -> 250
  append(s, clickUp(0));    // stays 250
  append(s, clickDown(4));  // 1000 -> 999
  append(s, clickDown(4));  // 999 -> 998
  append(s, clickUp(2));
  s.push_back(key(Key::ESC));
  s.push_back(type("y"));
  s.push_back(key(Key::ESC));
  s.push_back(type("y"));
  SessionResult r = runSession({}, s);
  ASSERT_EQ(r.status, 0);
  // Record 14's three values, and no other byte.
  std::vector<uint8_t> want = game.unit;
  setUnitValue(want, 14, ATTACK, 250);
  setUnitValue(want, 14, HP, 998);
  setUnitValue(want, 14, RANGE, unitValue(game.unit, 14, RANGE) + 1);
  EXPECT_EQ(differingBytes(want, unitFile()), std::vector<size_t>{});
}

TEST_F(CharacterEditor, ReturnRepeatsTheIncreaseOnTheSameMark) {
  setRecord(0, 5, 100);
  // A cursor key puts the pointer on row 0's "△"; each Return raises the value again.
  std::vector<Step> s = openParameterEditor(0, 0);
  append(s, {key(Key::DOWN), key(Key::RETURN), key(Key::RETURN), key(Key::RETURN),
             key(Key::ESC), type("y"), key(Key::ESC), type("y")});
  ASSERT_EQ(runSession({}, s).status, 0);
  EXPECT_EQ(unitValue(unitFile(), 0, ATTACK), 8);
}

TEST_F(CharacterEditor, ANoToTheSaveQuestionLeavesTheFileAlone) {
  for (auto answer : {std::vector<Step>{type("n")}, {type("N")}, {key(Key::ESC)}, click(10, 10, false)}) {
    std::vector<Step> s = openParameterEditor(2, 1);
    append(s, clickUp(0));
    append(s, clickUp(4));
    s.push_back(key(Key::ESC));
    append(s, answer);
    append(s, {key(Key::ESC), type("y")});
    ASSERT_EQ(runSession({}, s).status, 0);
    EXPECT_EQ(unitFile(), game.unit);
  }
}

TEST_F(CharacterEditor, AHighHitPointValueStepsDownByOne) {
  setRecord(3, 10, 40000);
  std::vector<Step> s = openParameterEditor(1, 0);
  append(s, clickDown(4));
  append(s, {key(Key::ESC), type("y"), key(Key::ESC), type("y")});
  ASSERT_EQ(runSession({}, s).status, 0);
  EXPECT_EQ(unitValue(unitFile(), 3, HP), 39999);
}

TEST_F(CharacterEditor, AMissingUnitTableSaysSo) {
  std::remove(game.path("unit.dat").c_str());
  Window top{};
  int depth = 0;
  std::vector<Step> s = {key(Key::RETURN), key(Key::DOWN), key(Key::DOWN), key(Key::RETURN),
                         check([&] {
                           top = *windowStackTop;
                           for (Window* w = windowStackTop; w; w = w->next) ++depth;
                         }),
                         key(Key::RETURN), key(Key::ESC), type("y")};
  ASSERT_EQ(runSession({}, s).status, 0);
  EXPECT_EQ(top.columns, 28);  // "ユニットデータがありません" is 26 bytes
  EXPECT_EQ(depth, 2);
}

TEST_F(CharacterEditor, NothingIsDrawnOutsideTheLists) {
  // The longest name (20 bytes) in an 18-column list and the longest label (26 bytes) in
  // a 22-column list: the panel's right outline and the frame beyond stay intact.
  bool charListIntact = false, unitListIntact = false;
  auto intact = [](int16_t left, int16_t width, int16_t top, int16_t height) {
    int16_t right = int16_t(left + width - 1);
    for (int y = top + 20; y < top + height - 5; ++y) {
      if (colourAt(right - 4, y) != 0) return false;  // the panel's outline, shade colour 0
      if (colourAt(right, y) != 0) return false;      // the body's outline
    }
    return true;
  };
  std::vector<Step> s = {key(Key::RETURN), key(Key::DOWN), key(Key::DOWN), key(Key::RETURN),
                         check([&] {
                           Window* w = windowStackTop;
                           charListIntact = intact(w->x, w->pixelWidth, w->y, w->pixelHeight);
                         }),
                         key(Key::ESC), key(Key::DOWN), key(Key::RETURN), key(Key::RETURN),
                         check([&] {
                           Window* w = windowStackTop;
                           unitListIntact = intact(w->x, w->pixelWidth, w->y, w->pixelHeight);
                         }),
                         key(Key::ESC), key(Key::ESC), key(Key::ESC), type("y")};
  ASSERT_EQ(runSession({}, s).status, 0);
  EXPECT_TRUE(charListIntact);
  EXPECT_TRUE(unitListIntact);
}

TEST_F(CharacterEditor, AMenuWithoutMemoryForItsHotspotsLeavesAsOnACancel) {
  int16_t questionX = -1;
  // The main menu's window takes its record and one chunk; its hotspot array is the
  // third allocation from here.
  std::vector<Step> s = {check([] { machine::heap::failAllocation(3); }), key(Key::RETURN), noop(),
                         check([&] { questionX = windowStackTop ? windowStackTop->x : -1; }),
                         type("y")};
  SessionResult r = runSession({}, s, {.emsPages = 0});
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.stuck);
  EXPECT_EQ(questionX, 376);
}

TEST_F(CharacterEditor, NoMemoryForTheSaveBufferEndsTheProgramCleanly) {
  machine::Config config;
  config.emsPages = 0;
  machine::powerOn(config);
  std::vector<uint8_t> keys(machine::console::keyTable(),
                            machine::console::keyTable() + machine::console::KEY_TABLE_BYTES);
  // The file chooser's record and chunk come first, then the save buffer.
  std::vector<Step> s = {key(Key::RETURN), key(Key::DOWN),
                         check([] { machine::heap::failAllocation(3); }), key(Key::RETURN)};
  SessionResult r = runSession({}, s, config);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.scriptEnded);
  EXPECT_EQ(std::vector<uint8_t>(machine::console::keyTable(),
                                 machine::console::keyTable() + machine::console::KEY_TABLE_BYTES),
            keys);
}
