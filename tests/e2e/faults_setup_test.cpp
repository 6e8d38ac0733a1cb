// The built editor, headless, on a machine set up short of something: no EMS driver, a
// font file of the character generator missing, or an ank.fnt that cannot be read.  One
// walk-through (a level change and a parameter edit, with pictures on the way) runs in
// each, and its files, pictures and messages are set against the same walk-through on a
// machine with everything.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/rules.h"
#include "support/gamefolder.h"
#include "support/session.h"
#include "support/support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const char* const SHOTS[] = {
    "01-title.png",      "02-main-menu.png",   "03-file-chooser.png",   "04-unit-list.png",
    "05-level.png",      "06-back.png",        "07-updated.png",        "08-character-list.png",
    "09-parameters.png", "10-after-marks.png", "11-save-question.png", "12-exit-question.png"};

// FLAG2's unit 4 to level 2, then record 13 (unit 4, level 2): attack raised twice,
// defence lowered once, and saved.
const char* const SCRIPT = R"(shot 01-title.png
key RETURN
shot 02-main-menu.png
key DOWN
key RETURN
shot 03-file-chooser.png
key DOWN 2
key RETURN
shot 04-unit-list.png
key DOWN 4
key RETURN
shot 05-level.png
key DOWN
key RETURN
shot 06-back.png
key RETURN
shot 07-updated.png
key ESC
key ESC
key DOWN
key RETURN
shot 08-character-list.png
key DOWN 4
key RETURN
key DOWN
key RETURN
shot 09-parameters.png
key DOWN
key RETURN 2
key RIGHT
key DOWN
key RETURN
shot 10-after-marks.png
key ESC
shot 11-save-question.png
type y
key ESC
shot 12-exit-question.png
type y
)";

struct Walk {
  GameFolder game;
  RunResult run;
};

Walk walk(const std::string& tag, const std::vector<std::string>& env,
          void (*prepare)(const std::string& dir) = nullptr) {
  Walk w{makeGameFolder(tag, 31), {}};
  if (prepare) prepare(w.game.dir);
  w.run = runHeadless(w.game.dir, SCRIPT, env);
  return w;
}

// The walk-through on a machine with everything, run once.
const Walk& plainWalk() {
  static const Walk plain = walk("setup-plain", {});
  return plain;
}

std::vector<uint32_t> picture(const Walk& w, const std::string& name) {
  int width = 0, height = 0;
  std::vector<uint32_t> rgba;
  EXPECT_TRUE(readPng(w.game.path(name), width, height, rgba)) << w.game.path(name);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 400);
  return rgba;
}

// The files the walk-through leaves: FLAG2's unit 4 at level 2, and the attack and
// defence of its record at level 2 changed.
void expectEdited(const Walk& w) {
  const GameFolder& g = w.game;
  std::vector<uint8_t> flag2 = withUnitInLevel(g.flags[2], 4, 1);
  std::vector<uint8_t> unit = g.unit;
  const int record = unitRecordIndex(4, 1);
  setUnitValue(unit, record, 0, unitValue(unit, record, 0) + 20);  // attack
  setUnitValue(unit, record, 1, unitValue(unit, record, 1) - 10);  // defence
  const std::vector<uint8_t>* want[] = {&g.flags[0], &g.flags[1], &flag2, &g.flags[3], &unit};
  const char* names[] = {"FLAG0", "FLAG1", "FLAG2", "FLAG3", "unit.dat"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(readFile(g.path(names[i])), *want[i]) << names[i];
}

void ankFolder(const std::string& dir) { fs::create_directory(dir + "/ank.fnt"); }
// Nobody ever writes into it: opened and read as a file, it would hold the start up.
void ankFifo(const std::string& dir) { mkfifo((dir + "/ank.fnt").c_str(), 0644); }
void ankDanglingLink(const std::string& dir) {
  fs::create_symlink(dir + "/no-such-font", dir + "/ank.fnt");
}
// Every glyph solid, so that a table read from it shows at once.
void ankWithoutPermissions(const std::string& dir) {
  writeFile(dir + "/ank.fnt", std::vector<uint8_t>(4096, 0xFF));
  chmod((dir + "/ank.fnt").c_str(), 0);
}

// Whether this process could read the folder's ank.fnt (root reads a file of mode 000).
bool ankReadable(const std::string& dir) {
  std::ifstream in(dir + "/ank.fnt", std::ios::binary);
  char c;
  return in && in.read(&c, 1);
}

// A font setting that points nowhere.
struct MissingFont {
  const char* setting;
  const char* path;
};
constexpr MissingFont NO_KANJI = {"V2PEDIT_KANJI_FONT", "/nonexistent/v2pedit/kanji16.pcf.gz"};
constexpr MissingFont NO_ANK = {"V2PEDIT_ANK_FONT", "/nonexistent/v2pedit/ank8x16.pcf.gz"};
// Font settings that name no regular file: opening or reading them would block for ever
// (a FIFO nobody writes, made in the game folder, named relative to it) or never end.
constexpr MissingFont FIFO_KANJI = {"V2PEDIT_KANJI_FONT", "kanji-fifo.pcf"};
constexpr MissingFont DEVICE_ANK = {"V2PEDIT_ANK_FONT", "/dev/zero"};
void kanjiFifo(const std::string& dir) { ASSERT_EQ(mkfifo((dir + "/kanji-fifo.pcf").c_str(), 0600), 0); }

enum class Screens { same, differ, sameUnlessReadable };

struct SetupFault {
  const char* name;
  std::vector<std::string> env;
  std::vector<MissingFont> missingFonts;  // each set, and each warned about once
  void (*prepare)(const std::string& dir);
  Screens screens;
};
void PrintTo(const SetupFault& f, std::ostream* os) { *os << f.name; }

const SetupFault SETUP_FAULTS[] = {
    {"NoEms", {"V2PEDIT_EMS_PAGES=0"}, {}, nullptr, Screens::same},
    {"NoKanjiFont", {}, {NO_KANJI}, nullptr, Screens::differ},
    {"NoAnkFont", {}, {NO_ANK}, nullptr, Screens::differ},
    {"NoFontAtAll", {}, {NO_KANJI, NO_ANK}, nullptr, Screens::differ},
    {"KanjiFontIsAFifo", {}, {FIFO_KANJI}, kanjiFifo, Screens::differ},
    {"AnkFontIsADevice", {}, {DEVICE_ANK}, nullptr, Screens::differ},
    {"AnkFntIsAFolder", {}, {}, ankFolder, Screens::same},
    {"AnkFntIsAFifo", {}, {}, ankFifo, Screens::same},
    {"AnkFntIsADanglingLink", {}, {}, ankDanglingLink, Screens::same},
    {"AnkFntHasNoPermissions", {}, {}, ankWithoutPermissions, Screens::sameUnlessReadable},
};

class SetupFaultTest : public ::testing::TestWithParam<SetupFault> {};

}  // namespace

// The editor works and edits as on a full machine; the only word about what is missing
// is one warning on stderr for each font that did not open, and nothing for the rest.
TEST_P(SetupFaultTest, TheWalkThroughStillEdits) {
  const SetupFault& fault = GetParam();
  const Walk& plain = plainWalk();
  ASSERT_EQ(plain.run.status, 0) << plain.run.err;
  ASSERT_EQ(plain.run.err, "");
  std::vector<std::string> env = fault.env;
  for (const MissingFont& m : fault.missingFonts)
    env.push_back(std::string(m.setting) + "=" + m.path);
  Walk w = walk(std::string("setup-") + fault.name, env, fault.prepare);

  EXPECT_EQ(w.run.status, 0) << w.run.err;
  EXPECT_EQ(w.run.out, plain.run.out);
  EXPECT_EQ(w.run.out, "");  // no message on the console
  std::vector<std::string> err = lines(w.run.err);
  EXPECT_EQ(err.size(), fault.missingFonts.size()) << w.run.err;
  for (const MissingFont& m : fault.missingFonts) {
    int naming = 0;
    for (const std::string& line : err)
      naming += line.find(m.setting) != std::string::npos && line.find(m.path) != std::string::npos;
    EXPECT_EQ(naming, 1) << m.setting << " in " << w.run.err;
  }
  expectEdited(w);

  bool same = fault.screens == Screens::same ||
              (fault.screens == Screens::sameUnlessReadable && !ankReadable(w.game.dir));
  int differing = 0;
  for (const char* shot : SHOTS) {
    bool equal = picture(w, shot) == picture(plain, shot);
    if (same) {
      EXPECT_TRUE(equal) << shot << " differs; see " << w.game.path(shot);
    }
    differing += !equal;
  }
  if (!same) {
    EXPECT_GT(differing, 0) << "the fault left no trace on the screen";
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, SetupFaultTest, ::testing::ValuesIn(SETUP_FAULTS),
                         [](const auto& info) { return std::string(info.param.name); });
