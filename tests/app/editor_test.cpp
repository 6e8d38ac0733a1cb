// The main menu, its dialogs and the two editors, driven step by step in-process.
#include <gtest/gtest.h>

#include <cstring>

#include "app/chareditor.h"
#include "app/datafiles.h"
#include "app/mainmenu.h"
#include "app/names.h"
#include "app/rules.h"
#include "app/savedata.h"
#include "input/events.h"
#include "input/menus.h"
#include "machine/console/console.h"
#include "machine/dos/heap.h"
#include "machine/mouse_driver.h"
#include "support/gamefolder.h"
#include "support/session.h"
#include "support/support.h"
#include "wm/window.h"

using namespace testing_support;
using machine::console::Key;

namespace {

// Where the menus put the pointer on their items (window corner, item width, rows).
// Windows are placed on byte columns: the file chooser asked at x 210 stands at 208, the
// unit list asked at 220 at 216.
constexpr int MAIN_ITEM_X = 344, MAIN_ITEM_Y = 95;  // main menu at (200, 66)
// The pitch from one menu item to the next: main menu item 1 is at y 95 + 18 = 113.
constexpr int ROW = 18;

// A copy of the top window's numbers, taken during the session because the expectations run after
// it. The defaults, -1 and depth 0, mean no window was open or the recording step never ran.
struct TopWindow {
  int16_t x = -1, y = -1, columns = -1, rows = -1;
  int depth = 0;
};

TopWindow topWindow() {
  TopWindow t;
  if (windowStackTop) {
    t.x = windowStackTop->x;
    t.y = windowStackTop->y;
    t.columns = windowStackTop->columns;
    t.rows = windowStackTop->rows;
  }
  for (Window* w = windowStackTop; w; w = w->next) ++t.depth;
  return t;
}

// Building the step reads nothing; the lambda keeps a reference and fills it when the session gets
// there, so the TopWindow passed in must outlive runSession.
Step recordTop(TopWindow& into) {
  return check([&into] { into = topWindow(); });
}

// From the title to the file chooser, then file f (0 to 3).
std::vector<Step> openSaveFile(int f) {
  // The main menu needs one DOWN before RETURN can choose its first item. The file chooser starts
  // on file 0, so f presses reach file f.
  std::vector<Step> s = {key(Key::RETURN), key(Key::DOWN), key(Key::RETURN)};
  for (int i = 0; i < f; ++i) s.push_back(key(Key::DOWN));
  s.push_back(key(Key::RETURN));
  return s;
}

// For choosers that open with item 0 selected, such as the unit list: index 4 is four DOWNs and a
// RETURN. In a fresh main menu the same index would land one item short.
std::vector<Step> chooseItem(int index) {
  std::vector<Step> s;
  for (int i = 0; i < index; ++i) s.push_back(key(Key::DOWN));
  s.push_back(key(Key::RETURN));
  return s;
}

// Leaves whatever is open by ESC until the exit question, then answers yes.
std::vector<Step> leave(int escapes) {
  // The count covers every window still open, main menu included, as the last ESC raises the
  // question. With the file chooser over the main menu it is 2.
  std::vector<Step> s;
  for (int i = 0; i < escapes; ++i) s.push_back(key(Key::ESC));
  s.push_back(type("y"));
  return s;
}

// Each test gets its own game folder. The bytes held in game are the ones expected on disk at the
// start, while file() reads the disk afresh, so comparing them shows what a session wrote.
class Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    game = makeGameFolder("editor");
    in = std::make_unique<InFolder>(game.dir);
  }
  void TearDown() override { in.reset(); }
  std::vector<uint8_t> file(const std::string& name) { return readFile(game.path(name)); }

  GameFolder game;
  std::unique_ptr<InFolder> in;
};

}  // namespace

TEST_F(Editor, EscAndRightClickInTheMainMenuAskBeforeLeaving) {
  for (auto asker : {std::vector<Step>{key(Key::ESC)}, click(MAIN_ITEM_X, MAIN_ITEM_Y, false),
                     click(600, 380, true)}) {
    TopWindow question, back;
    // The two pairs start out different, so the comparison below fails if the checking steps never
    // ran.
    int16_t pointerX = -1, pointerY = -1, pointerAfterX = -2, pointerAfterY = -2;
    std::vector<Step> s = {key(Key::RETURN)};
    append(s, asker);
    s.push_back(recordTop(question));
    s.push_back(check([&] { pointerX = machine::mouse::state.x; pointerY = machine::mouse::state.y; }));
    s.push_back(type("n"));
    s.push_back(recordTop(back));
    s.push_back(check([&] { pointerAfterX = machine::mouse::state.x; pointerAfterY = machine::mouse::state.y; }));
    append(s, leave(1));
    SessionResult r = runSession({}, s);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(question.x, 376);
    EXPECT_EQ(question.y, 301);
    EXPECT_EQ(question.columns, 26);
    EXPECT_EQ(question.depth, 2);
    EXPECT_EQ(back.x, 200);
    EXPECT_EQ(back.depth, 1);
    EXPECT_EQ(pointerAfterX, pointerX);
    EXPECT_EQ(pointerAfterY, pointerY);
  }
}

TEST_F(Editor, TheExitQuestionTakesOnlyItsAnswers) {
  struct Case {
    std::vector<Step> answer;
    bool leaves;
  };
  std::vector<Case> cases = {{{type("y")}, true}, {{type("Y")}, true}, {{key(Key::RETURN)}, true},
                             {click(10, 10, true), true}, {{type("n")}, false}, {{type("N")}, false},
                             {{key(Key::ESC)}, false}, {click(10, 10, false), false}};
  for (auto& c : cases) {
    TopWindow still, after;
    std::vector<Step> s = {key(Key::RETURN), key(Key::ESC), type("a"), key(Key::UP), key(Key::F1),
                           recordTop(still)};
    append(s, c.answer);
    // An answer that leaves ends the program before this step, so after is looked at only in the
    // other cases. There the program still waits when the steps run out, which scriptEnded
    // reports.
    s.push_back(recordTop(after));
    SessionResult r = runSession({}, s);
    EXPECT_EQ(still.x, 376);  // other keys left the question up
    if (c.leaves) {
      EXPECT_EQ(r.status, 0);
      EXPECT_FALSE(r.scriptEnded);
    } else {
      EXPECT_TRUE(r.scriptEnded);
      EXPECT_EQ(after.x, 200);
    }
  }
}

TEST_F(Editor, ADraggedMainMenuIsRemembered) {
  TopWindow after;
  int16_t selection = 0;
  // From press to release the pointer moves by (103, 104). So x 200 + 103 = 303 falls to 296,
  // while y 66 + 104 = 170 stays exact.
  std::vector<Step> s = {key(Key::RETURN), moveTo(260, 70), press(), moveTo(300, 120),
                         moveTo(363, 174), release(), recordTop(after),
                         check([&] { selection = mainMenuSelection; })};
  append(s, leave(1));
  SessionResult r = runSession({}, s);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(after.x, 296);  // 200 + 103, down to a multiple of 8
  EXPECT_EQ(after.y, 170);
  EXPECT_EQ(mainMenuPosition.x, 296);
  EXPECT_EQ(mainMenuPosition.y, 170);
  // -1 is no item: releasing the button after a drag must not leave one selected.
  EXPECT_EQ(selection, -1);
}

TEST_F(Editor, BackFromTheCharacterEditorThePointerIsOnItemOne) {
  int16_t x = 0, y = 0;
  std::vector<Step> s = {key(Key::RETURN), key(Key::DOWN), key(Key::DOWN), key(Key::RETURN),
                         key(Key::ESC),
                         check([&] { x = machine::mouse::state.x; y = machine::mouse::state.y; })};
  append(s, leave(1));
  SessionResult r = runSession({}, s);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(x, MAIN_ITEM_X);
  EXPECT_EQ(y, MAIN_ITEM_Y + ROW);
}

TEST_F(Editor, OneEditOfASaveFileChangesOnlyThatEntry) {
  // Read before the session, since the expected result is this content with one entry replaced.
  // Levels count from 0 here, so item 1 is level 2.
  auto before = file("FLAG2");
  std::vector<Step> s = openSaveFile(2);
  append(s, chooseItem(4));  // unit 4
  append(s, chooseItem(1));  // レベル２
  append(s, leave(2));
  SessionResult r = runSession({}, s);
  ASSERT_EQ(r.status, 0);
  auto after = file("FLAG2");
  ASSERT_EQ(after.size(), SAVE_FILE_SIZE);
  // Unit 4's entry in the form the editor writes, and no other byte.
  EXPECT_EQ(differingBytes(withUnitInLevel(before, 4, 1), after), std::vector<size_t>{});
  for (int f : {0, 1, 3}) EXPECT_EQ(file("FLAG" + std::to_string(f)), game.flags[f]);
  EXPECT_EQ(file("unit.dat"), game.unit);
}

TEST_F(Editor, LevelOneIsWrittenAsZeroThenAbsentAbsent) {
  // Puts unit 3 in level 2: of the three words only the middle one is present. This changes the
  // copy in memory, so game.write() must follow before the session reads the disk.
  setLevelEntry(game.flags[0], 3, LEVEL_ABSENT, 0x0003, 0x0000);
  game.write();
  char label[128];
  buildUnitLabel(label, game.flags[0].data(), game.unit.data(), 3);
  EXPECT_EQ(std::string(label, 8), "Level 2 ");
  std::vector<Step> s = openSaveFile(0);
  append(s, chooseItem(3));
  append(s, chooseItem(0));
  append(s, leave(2));
  ASSERT_EQ(runSession({}, s).status, 0);
  // Choosing level 1 makes its word 0 and the other two absent; the old 3 is not carried over.
  EXPECT_EQ(levelEntry(file("FLAG0"), 3), (std::vector<uint8_t>{0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(Editor, AUnitInNoLevelOpensNoLevelChooser) {
  char label[128];
  buildUnitLabel(label, game.flags[1].data(), game.unit.data(), 6);
  EXPECT_EQ(std::string(label), std::string("\x95\x73\x96\xBE\x81\x40\x81\x40") + TEST_UNIT_NAMES[6]);
  TopWindow after;
  std::vector<Step> s = openSaveFile(1);
  append(s, chooseItem(6));
  s.push_back(recordTop(after));
  append(s, leave(2));
  ASSERT_EQ(runSession({}, s).status, 0);
  EXPECT_EQ(after.x, 208);  // the file chooser waits again
  EXPECT_EQ(after.depth, 2);
  EXPECT_EQ(file("FLAG1"), game.flags[1]);
}

TEST_F(Editor, EscInTheLevelChooserWritesNothing) {
  TopWindow after;
  std::vector<Step> s = openSaveFile(1);
  append(s, chooseItem(2));
  s.push_back(key(Key::ESC));
  s.push_back(recordTop(after));
  // ESC has closed the unit list along with the level chooser, so two windows remain to leave.
  append(s, leave(2));
  ASSERT_EQ(runSession({}, s).status, 0);
  EXPECT_EQ(after.x, 208);
  EXPECT_EQ(file("FLAG1"), game.flags[1]);
}

TEST_F(Editor, ChangesMadeOnDiskBeforeTheWriteAreKept) {
  std::vector<Step> s = openSaveFile(3);
  append(s, chooseItem(5));
  // Runs between choosing the unit and choosing the level. If the editor wrote back the whole file
  // as it stood when the list was built, both flipped bytes would be lost.
  s.push_back(check([&] {
    auto bytes = file("FLAG3");
    bytes[10] ^= 0xFF;
    bytes[900] ^= 0xFF;
    writeFile(game.path("FLAG3"), bytes);
  }));
  append(s, chooseItem(2));
  append(s, leave(2));
  ASSERT_EQ(runSession({}, s).status, 0);
  auto after = file("FLAG3");
  EXPECT_EQ(after[10], uint8_t(game.flags[3][10] ^ 0xFF));
  EXPECT_EQ(after[900], uint8_t(game.flags[3][900] ^ 0xFF));
  EXPECT_EQ(levelEntry(after, 5), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));
}

TEST_F(Editor, AMissingSaveFileSaysSoAndGoesBackToTheMainMenu) {
  std::remove(game.path("FLAG3").c_str());
  TopWindow message, after;
  std::vector<Step> s = openSaveFile(3);
  s.push_back(recordTop(message));
  // One RETURN takes away the message and the file chooser with it, hence depth 1 and a single
  // escape afterwards.
  s.push_back(key(Key::RETURN));
  s.push_back(recordTop(after));
  append(s, leave(1));
  ASSERT_EQ(runSession({}, s).status, 0);
  EXPECT_EQ(message.x, 376);
  EXPECT_EQ(message.y, 302);
  EXPECT_EQ(message.columns, 20);  // "データがありません" is 18 bytes
  EXPECT_EQ(after.x, 200);
  EXPECT_EQ(after.depth, 1);
}

TEST_F(Editor, ClicksOffTheUnitList) {
  TopWindow afterChooserClick, afterScreenClick, afterSecond;
  std::vector<Step> s = openSaveFile(0);
  append(s, click(210, 150));  // the file chooser's uncovered column: ignored
  s.push_back(recordTop(afterChooserClick));
  append(s, click(600, 20));   // the bare screen closes the list
  s.push_back(recordTop(afterScreenClick));
  append(s, click(600, 20));   // and then the file chooser
  s.push_back(recordTop(afterSecond));
  append(s, leave(1));
  ASSERT_EQ(runSession({}, s).status, 0);
  EXPECT_EQ(afterChooserClick.x, 216);
  EXPECT_EQ(afterChooserClick.depth, 3);
  EXPECT_EQ(afterScreenClick.depth, 2);
  EXPECT_EQ(afterSecond.depth, 1);
}

TEST(EditorRules, IncreaseAndDecrease) {
  // The step is ten from 10 to 989 and one outside that: 9 gives 10, 10 gives 20, 990 gives 991.
  // The result is then held to the row's limit, so in row 0 the value 245 becomes 250, not 255.
  struct Case {
    int row;
    int32_t value, increased;
  } increases[] = {{4, 0, 1},     {4, 9, 10},     {4, 10, 20},   {4, 985, 995}, {4, 989, 999},
                   {4, 990, 991}, {0, 245, 250},  {0, 250, 250}, {0, 255, 250}, {2, 115, 120},
                   {4, 998, 999}, {4, 999, 999},  {4, 40000, 999}, {3, 119, 120}};
  for (auto c : increases) EXPECT_EQ(increaseValue(c.row, c.value), c.increased) << c.value;
  // Tens come off from 20 to 990, ones elsewhere, with a floor of 1 that lifts 0 to 1. Values over
  // the limit are not pulled down to it: 1200 gives 1199.
  struct Down {
    int32_t value, decreased;
  } decreases[] = {{1, 1}, {10, 9}, {15, 14}, {20, 10}, {990, 980}, {991, 990}, {0, 1}, {1200, 1199},
                   {40000, 39999}};
  for (auto c : decreases) EXPECT_EQ(decreaseValue(c.value), c.decreased) << c.value;
}

TEST(EditorNames, CutsFallOnCharacterBoundaries) {
  // Bytes 83 41 are one character. A limit of 2 would split the first pair, so only "A" stays; 3
  // ends on a boundary. The trail byte 41 is also the letter A, so the bytes must be read from the
  // start.
  EXPECT_EQ(cutOnCharacter("A\x83\x41\x83\x41", 2), "A");
  EXPECT_EQ(cutOnCharacter("A\x83\x41\x83\x41", 3), "A\x83\x41");
  EXPECT_EQ(cutOnCharacter("ABC", 18), "ABC");
  uint8_t record[UNIT_RECORD_SIZE] = {};
  std::memset(record + UnitRecord::NAME, 'Z', UnitRecord::NAME_BYTES);
  // A name that fills its field has no terminator, so this nonzero byte would show in the result
  // if the reading ran past NAME_BYTES.
  record[UnitRecord::HP] = 'H';  // the byte after a full name
  EXPECT_EQ(unitRecordName(record), std::string(UnitRecord::NAME_BYTES, 'Z'));
}
