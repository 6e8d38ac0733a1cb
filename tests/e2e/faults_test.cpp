// Faults of the game files at the write-backs, in whole sessions of the program driven
// step by step: a full disk (the file system stops the write-back short: the largest
// file size allowed to the process stands in for the disk's end), and a file removed, made
// read-only or replaced by a folder after its list is on the screen and before the
// change is written.  Each run checks what the user is told (the console text on
// stdout and on the text screen, the dialog on top), that a further action still works,
// and every byte of every file of the game folder afterwards.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <tuple>

#include "host/shot.h"
#include "machine/console/console.h"
#include "support/gamefolder.h"
#include "support/session.h"
#include "support/support.h"
#include "wm/window.h"

using namespace testing_support;
using machine::console::Key;
namespace fs = std::filesystem;

namespace {

// The top window as a person sees it: where it stands and how big it is.
struct Top {
  int x = -1, y = -1, columns = -1, rows = -1;
  bool operator==(const Top&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Top& t) {
  return o << "(" << t.x << ", " << t.y << ") " << t.columns << "x" << t.rows;
}
Top topWindow() {
  if (!windowStackTop) return {};
  return {windowStackTop->x, windowStackTop->y, windowStackTop->columns, windowStackTop->rows};
}

const Top MAIN_MENU = {200, 66, 26, 2};
const Top FILE_CHOOSER = {208, 76, 20, 4};
const Top LEVEL_CHOOSER = {224, 96, 20, 3};
const Top SAVE_QUESTION = {376, 302, 30, 4};
const Top NO_DATA_DIALOG = {376, 302, 20, 1};       // データがありません
const Top NO_UNIT_DATA_DIALOG = {376, 302, 28, 1};  // ユニットデータがありません
const Top NOT_FOUND_DIALOG = {376, 302, 26, 1};     // ファイルが見つかりません

// What the user sees at one moment: the top window and the console text over the screen.
struct Seen {
  Top top;
  std::string text;
};
Step look(Seen& into, const GameFolder& g, const std::string& shot) {
  return check([&into, &g, shot] {
    into = {topWindow(), machine::console::textScreenText()};
    std::string error;
    host::writeScreenShot(g.path(shot), error);
  });
}

void keys(std::vector<Step>& s, Key k, int count = 1) {
  for (int i = 0; i < count; ++i) s.push_back(key(k));
}

// The faults, done to the file at `path`.
// Until the disk is emptied again, no file of the process grows past its first 100 bytes.
void fillTheDisk(const std::string&) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = 100;
  setrlimit(RLIMIT_FSIZE, &limit);
}
// The same, with the disk's end inside what the write-back changes: unit 4's level entry
// (bytes 822-827 of a save file), or record 13 between its attack (byte 470) and its hit
// points (bytes 498-499) in unit.dat.  The write-back stops there and is undone.
void fillTheDiskAt(rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}
void fillTheDiskInTheEntry(const std::string&) { fillTheDiskAt(824); }
void fillTheDiskInTheRecord(const std::string&) { fillTheDiskAt(480); }
void emptyTheDisk() {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, SIG_DFL);
}
void removeFile(const std::string& path) { fs::remove(path); }
void makeReadOnly(const std::string& path) { chmod(path.c_str(), 0444); }
void replaceByFolder(const std::string& path) {
  fs::remove(path);
  fs::create_directory(path);
}

enum class After { unchanged, absent, readOnly, folder };

// The console texts are in UTF-8, with %s for the file's name.
struct Fault {
  const char* name;
  void (*apply)(const std::string&);
  bool fromTheStart;         // before the program starts, else just before the write
  const char* atTheWrite;    // console text at the write-back
  const char* atTheReread;   // console text when the file is chosen again
  After after;
};
void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

std::string identifier(std::string n) {
  for (char& c : n)
    if (c == ' ' || c == '-') c = '_';
  return n;
}

// Every entry of the game folder (shots aside) against what it must be now: the bytes
// of the untouched files as they were made, `edited` for files a completed edit changed,
// and the faulted file in the state the fault left it.
void expectFolder(const GameFolder& g, const std::string& faulted, After after,
                  const std::map<std::string, std::vector<uint8_t>>& edited) {
  std::map<std::string, std::vector<uint8_t>> want = edited;
  for (int f = 0; f < 4; ++f) want.emplace("FLAG" + std::to_string(f), g.flags[f]);
  want.emplace("unit.dat", g.unit);
  if (after == After::absent) want.erase(faulted);
  std::vector<std::string> seen;
  for (const auto& e : fs::directory_iterator(g.dir)) {
    std::string name = e.path().filename().string();
    if (name.rfind("shot-", 0) == 0) continue;
    seen.push_back(name);
    if (name == faulted && after == After::folder) {
      EXPECT_TRUE(fs::is_directory(e.status())) << name;
      EXPECT_TRUE(fs::is_empty(e.path())) << name;
    } else {
      ASSERT_TRUE(want.count(name)) << "unexpected entry " << name;
      EXPECT_TRUE(fs::is_regular_file(e.symlink_status())) << name;
      EXPECT_EQ(readFile(e.path().string()), want.at(name)) << name;
      if (name == faulted && after == After::readOnly) {
        EXPECT_EQ(fs::status(e.path()).permissions() & fs::perms::all, fs::perms(0444));
      }
    }
  }
  EXPECT_EQ(seen.size(), want.size());
}

// The further edit gives unit 4 of FLAGf level 3.
std::vector<uint8_t> atLevelThree(const GameFolder& g, int f) {
  return withUnitInLevel(g.flags[f], 4, 2);
}

const Fault SAVE_FILE_FAULTS[] = {
    {"full disk", fillTheDisk, false, "書き込みエラー (%s)", "", After::unchanged},
    {"full disk in the entry", fillTheDiskInTheEntry, false, "書き込みエラー (%s)", "",
     After::unchanged},
    {"removed", removeFile, false, "\nオープンに失敗しました (%s)", "", After::absent},
    {"read-only", makeReadOnly, false, "\nオープンに失敗しました (%s)",
     "\nオープンに失敗しました (%s)", After::readOnly},
    {"folder", replaceByFolder, false, "\nオープンに失敗しました (%s)",
     "\nオープンに失敗しました (%s)", After::folder},
};

const Fault UNIT_FILE_FAULTS[] = {
    {"full disk", fillTheDisk, false, "書き込みエラー (%s)", "", After::unchanged},
    {"full disk in the record", fillTheDiskInTheRecord, false, "書き込みエラー (%s)", "",
     After::unchanged},
    {"removed", removeFile, false, "\nオープンに失敗しました (%s)", "", After::absent},
    {"read-only", makeReadOnly, false, "\nオープンに失敗しました (%s)",
     "\nオープンに失敗しました (%s)\nオープンに失敗しました (%s)", After::readOnly},
    {"folder", replaceByFolder, false, "\nオープンに失敗しました (%s)",
     "\nオープンに失敗しました (%s)\nオープンに失敗しました (%s)", After::folder},
};

std::string named(const char* text, const std::string& name) {
  std::string s = text;
  for (size_t at; (at = s.find("%s")) != std::string::npos;) s.replace(at, 2, name);
  return s;
}

// The console text without its line breaks, as the text screen shows it in one row.
std::string shown(const std::string& text) {
  std::string s;
  for (char c : text)
    if (c != '\n') s += c;
  return s;
}

// All that reaches stdout in a run: the line break after the function-key row is hidden
// at start-up, the messages, and the one after it is shown again at the end.
std::string consoleOutput(const Fault& f, const std::string& name) {
  // The function-key row's sequences at start and exit leave no line on the host; the
  // exit's line break ends the last message's line.
  std::string messages = named(f.atTheWrite, name) + named(f.atTheReread, name);
  return messages.empty() ? "" : messages + "\n";
}

const std::string BLANK_TEXT_SCREEN(25, '\n');

// The text screen shows the console text, or stays blank when there is none.
void expectShown(const std::string& screen, const std::string& text) {
  if (text.empty()) {
    EXPECT_EQ(screen, BLANK_TEXT_SCREEN);
  } else {
    EXPECT_NE(screen.find(shown(text)), std::string::npos) << screen;
  }
}

// A fault and the save file (0 to 3) it strikes.
class SaveFileFault : public ::testing::TestWithParam<std::tuple<Fault, int>> {};
class UnitFileFault : public ::testing::TestWithParam<Fault> {};

}  // namespace

// A save file goes wrong while its unit list is open; the level change is not written,
// the list closes, and the file chooser goes on: another save file can still be edited.
// Choosing the faulted file again then says that there is no data and closes the chooser.
TEST_P(SaveFileFault, AtTheLevelChange) {
  const auto& [fault, f] = GetParam();
  int other = f == 0 ? 1 : 0;  // the file of the further edit
  std::string name = "FLAG" + std::to_string(f);
  GameFolder g = makeGameFolder("fault-save", 11);
  std::string path = g.path(name);
  if (fault.fromTheStart) fault.apply(path);
  InFolder in(g.dir);
  Seen chooser, afterWrite, afterEdit, dialog, mainMenu;
  // Moves the file chooser's pointer from file `from` to file `to`.
  auto walkChooser = [](std::vector<Step>& s, int from, int to) {
    keys(s, to > from ? Key::DOWN : Key::UP, std::abs(to - from));
  };
  std::vector<Step> s = {key(Key::RETURN), key(Key::DOWN), key(Key::RETURN)};
  walkChooser(s, 0, f);
  s.push_back(key(Key::RETURN));  // the file's unit list
  keys(s, Key::DOWN, 4);
  s.push_back(key(Key::RETURN));  // unit 4: the level chooser
  s.push_back(look(chooser, g, "shot-level-chooser.png"));
  if (!fault.fromTheStart) s.push_back(check([&] { fault.apply(path); }, fault.name));
  s.push_back(key(Key::DOWN));
  s.push_back(key(Key::RETURN));  // level 2: the write-back
  s.push_back(check(emptyTheDisk));
  s.push_back(look(afterWrite, g, "shot-after-write.png"));
  walkChooser(s, f, other);
  s.push_back(key(Key::RETURN));
  keys(s, Key::DOWN, 4);
  s.push_back(key(Key::RETURN));
  keys(s, Key::DOWN, 2);
  s.push_back(key(Key::RETURN));  // unit 4 of the other file to level 3
  s.push_back(look(afterEdit, g, "shot-after-edit.png"));
  bool reread = fault.after != After::unchanged;
  if (reread) {
    walkChooser(s, other, f);
    s.push_back(key(Key::RETURN));  // the faulted file once more
    s.push_back(look(dialog, g, "shot-dialog.png"));
    s.push_back(key(Key::RETURN));
  } else {
    s.push_back(key(Key::ESC));
  }
  s.push_back(look(mainMenu, g, "shot-main-menu.png"));
  s.push_back(key(Key::ESC));
  s.push_back(type("y"));
  SessionResult r = runSession({}, s);

  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.stuck);
  EXPECT_EQ(r.output, consoleOutput(fault, name));
  EXPECT_EQ(chooser.top, LEVEL_CHOOSER);
  EXPECT_EQ(chooser.text, BLANK_TEXT_SCREEN);
  EXPECT_EQ(afterWrite.top, FILE_CHOOSER);
  expectShown(afterWrite.text, named(fault.atTheWrite, name));
  EXPECT_EQ(afterEdit.top, FILE_CHOOSER);
  if (reread) {
    EXPECT_EQ(dialog.top, NO_DATA_DIALOG);
    if (*fault.atTheReread) expectShown(dialog.text, named(fault.atTheReread, name));
  }
  EXPECT_EQ(mainMenu.top, MAIN_MENU);
  expectFolder(g, name, fault.after, {{"FLAG" + std::to_string(other), atLevelThree(g, other)}});
}

INSTANTIATE_TEST_SUITE_P(Faults, SaveFileFault,
                         ::testing::Combine(::testing::ValuesIn(SAVE_FILE_FAULTS),
                                            ::testing::Range(0, 4)),
                         [](const auto& info) {
                           return identifier(std::get<0>(info.param).name) + "_FLAG" +
                                  std::to_string(std::get<1>(info.param));
                         });

// unit.dat goes wrong while the save question is asked; the yes writes nothing and the
// main menu waits again.  With a full disk the editor then goes on as before (a save
// file can be edited); otherwise the character editor and the save-data editor say that
// they find no unit table, and the program still ends normally.
TEST_P(UnitFileFault, AtTheSave) {
  const Fault& fault = GetParam();
  GameFolder g = makeGameFolder("fault-unit", 12);
  std::string unitPath = g.path("unit.dat");
  if (fault.fromTheStart) fault.apply(unitPath);
  InFolder in(g.dir);
  Seen question, afterSave, charDialog, saveDialog, mainMenu;
  std::vector<Step> s = {key(Key::RETURN)};
  keys(s, Key::DOWN, 2);
  s.push_back(key(Key::RETURN));  // the character list
  keys(s, Key::DOWN, 4);
  s.push_back(key(Key::RETURN));  // unit 4
  s.push_back(key(Key::DOWN));
  s.push_back(key(Key::RETURN));  // level 2: the parameter editor on record 13
  s.push_back(key(Key::DOWN));
  keys(s, Key::RETURN, 2);        // two raises of the attack power
  s.push_back(key(Key::ESC));
  s.push_back(look(question, g, "shot-save-question.png"));
  if (!fault.fromTheStart) s.push_back(check([&] { fault.apply(unitPath); }, fault.name));
  s.push_back(type("y"));
  s.push_back(check(emptyTheDisk));
  s.push_back(look(afterSave, g, "shot-after-save.png"));
  bool works = fault.after == After::unchanged;
  s.push_back(key(Key::RETURN));  // the character editor once more
  if (works) {
    s.push_back(key(Key::ESC));
  } else {
    s.push_back(look(charDialog, g, "shot-char-dialog.png"));
    s.push_back(key(Key::RETURN));
  }
  s.push_back(key(Key::UP));
  s.push_back(key(Key::RETURN));  // the save-data editor: FLAG0
  s.push_back(key(Key::RETURN));
  if (works) {
    keys(s, Key::DOWN, 4);
    s.push_back(key(Key::RETURN));
    keys(s, Key::DOWN, 2);
    s.push_back(key(Key::RETURN));  // unit 4 of FLAG0 to level 3
  } else {
    s.push_back(look(saveDialog, g, "shot-save-dialog.png"));
    s.push_back(key(Key::RETURN));
  }
  s.push_back(key(Key::ESC));  // the file chooser closes
  s.push_back(look(mainMenu, g, "shot-main-menu.png"));
  s.push_back(key(Key::ESC));
  s.push_back(type("y"));
  SessionResult r = runSession({}, s);

  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.stuck);
  EXPECT_EQ(r.output, consoleOutput(fault, "unit.dat"));
  EXPECT_EQ(question.top, SAVE_QUESTION);
  EXPECT_EQ(afterSave.top, MAIN_MENU);
  expectShown(afterSave.text, named(fault.atTheWrite, "unit.dat"));
  if (!works) {
    EXPECT_EQ(charDialog.top, NO_UNIT_DATA_DIALOG);
    EXPECT_EQ(saveDialog.top, NOT_FOUND_DIALOG);
  }
  EXPECT_EQ(mainMenu.top, MAIN_MENU);
  std::map<std::string, std::vector<uint8_t>> edited;
  if (works) edited["FLAG0"] = atLevelThree(g, 0);
  expectFolder(g, "unit.dat", fault.after, edited);
}

INSTANTIATE_TEST_SUITE_P(Faults, UnitFileFault, ::testing::ValuesIn(UNIT_FILE_FAULTS),
                         [](const auto& info) { return identifier(info.param.name); });
