// The built editor run headless with scripts over small game folders: the two
// walk-throughs of a save edit and a unit-table edit, the bytes of the files afterwards,
// and the screens on the way compared with the kept pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/rules.h"
#include "support/gamefolder.h"
#include "support/session.h"
#include "support/support.h"
#include "support/walkthroughs.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Compares a shot with the kept picture of the same name.  V2P_UPDATE_GOLDENS=1 keeps
// the new one instead (after looking at it).
void expectGolden(const GameFolder& g, const std::string& name) {
  std::string shot = g.path(name), golden = sourceDir() + "/tests/e2e/golden/" + name;
  int w = 0, h = 0;
  std::vector<uint32_t> actual;
  ASSERT_TRUE(readPng(shot, w, h, actual)) << shot;
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 400);
  if (const char* u = std::getenv("V2P_UPDATE_GOLDENS"); u && std::string(u) == "1") {
    fs::copy_file(shot, golden, fs::copy_options::overwrite_existing);
    return;
  }
  int gw = 0, gh = 0;
  std::vector<uint32_t> expected;
  ASSERT_TRUE(readPng(golden, gw, gh, expected)) << "no kept picture " << golden;
  // A kept picture of another size (cut short, say) matches no shot, however its first
  // pixels compare.
  ASSERT_EQ(gw, w) << golden;
  ASSERT_EQ(gh, h) << golden;
  ASSERT_EQ(expected.size(), actual.size()) << golden;
  size_t differing = 0;
  for (size_t i = 0; i < actual.size(); ++i) differing += actual[i] != expected[i];
  EXPECT_EQ(differing, 0u) << name << " differs from " << golden << "; see " << shot;
}

}  // namespace

TEST(Walkthrough, OneEditOfASaveFile) {
  GameFolder g = makeGameFolder("walk-save", 3);
  RunResult r = runHeadless(g.dir, SAVE_EDIT_WALKTHROUGH);
  EXPECT_EQ(r.status, 0) << r.err;
  // Unit 4's entry in the form the editor writes, and no other byte.
  EXPECT_EQ(differingBytes(withUnitInLevel(g.flags[2], 4, 1), readFile(g.path("FLAG2"))),
            std::vector<size_t>{});
  for (int f : {0, 1, 3}) EXPECT_EQ(readFile(g.path("FLAG" + std::to_string(f))), g.flags[f]);
  EXPECT_EQ(readFile(g.path("unit.dat")), g.unit);
  for (auto name : {"01-title.png", "02-main-menu.png", "03-file-chooser.png", "04-unit-list.png",
                    "05-level-chooser.png", "06-back-in-the-file-chooser.png",
                    "07-updated-label.png", "08-exit-question.png"})
    expectGolden(g, name);
}

TEST(Walkthrough, OneEditOfTheUnitTable) {
  GameFolder g = makeGameFolder("walk-unit", 4);
  // Record 3 x 4 + 2 = 14 has a name of its own, which the editor's title shows.
  const char* other = "\x83\x4A\x83\x43\x83\x93\x89\xA4";  // カイン王
  uint8_t* own = g.unit.data() + unitRecordOffset(14) + UnitRecord::NAME;
  std::fill(own, own + UnitRecord::NAME_BYTES, 0);
  std::copy(other, other + 8, own);
  g.write();
  RunResult r = runHeadless(g.dir, UNIT_EDIT_WALKTHROUGH);
  EXPECT_EQ(r.status, 0) << r.err;
  // Record 14 held attack 34, defence 29, range 5, movement 5, hp 240: two increases of
  // ten, one decrease of ten, below ten one more, below twenty one less, one increase.
  const int was[UNIT_FIELD_COUNT] = {34, 29, 5, 5, 240}, now[UNIT_FIELD_COUNT] = {54, 19, 6, 4, 250};
  std::vector<uint8_t> want = g.unit;
  for (int k = 0; k < UNIT_FIELD_COUNT; ++k) {
    EXPECT_EQ(unitValue(g.unit, 14, k), was[k]) << UNIT_FIELDS[k].name;
    setUnitValue(want, 14, k, now[k]);
  }
  EXPECT_EQ(differingBytes(want, readFile(g.path("unit.dat"))), std::vector<size_t>{});
  for (auto name : {"11-character-list.png", "12-parameter-editor.png", "13-after-clicks.png",
                    "14-save-question.png"})
    expectGolden(g, name);
}

TEST(Headless, AShotThenEscEndsNormallyAndAnEmptyScriptEndsWithThree) {
  GameFolder g = makeGameFolder("headless");
  RunResult r = runHeadless(g.dir, "shot a.png\nkey ESC\n");
  EXPECT_EQ(r.status, 0) << r.err;
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  ASSERT_TRUE(readPng(g.path("a.png"), w, h, px));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 400);
  r = runHeadless(g.dir, "# nothing\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("input script ended"), std::string::npos);
}

TEST(Headless, MessagesReachTheTerminalInUtf8) {
  GameFolder g = makeGameFolder("messages");
  RunResult r = runHeadless(g.dir, "", {"V2PEDIT_MOUSE=none"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "マウスドライバが組み込まれていません。\n");
  r = runEditor(g.dir, {"V2PEDIT_FRONTEND=headless"}, {"0", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "パラメータの数が違います。\n");
}

TEST(Headless, TooLittleMemoryForAMenuEndsCleanly) {
  GameFolder g = makeGameFolder("small-heap");
  // Enough for the main menu's window, not for its hotspots: the menu answers as on a
  // cancel, and the exit question, with no memory left for its window, counts as yes.
  RunResult r = runHeadless(g.dir, "key RETURN\n", {"V2PEDIT_EMS_PAGES=0", "V2PEDIT_HEAP=6800"});
  EXPECT_EQ(r.status, 0) << r.err;
}
