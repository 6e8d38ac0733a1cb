// The built v2ptool over small game folders: its tables and JSON, the bytes its changes
// leave in the files, the values and arguments it refuses, and its agreement with the
// headless editor in both directions.  Also the demo folder that v2pdemo writes.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "support/support.h"
#include "support/gamefolder.h"
#include "support/session.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string NO_PATH = "PATH=/nonexistent-v2ptool-path";

std::string convert(const std::string& text, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  std::string out(text.size() * 3 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  char* o = out.data();
  size_t inLeft = text.size(), outLeft = out.size();
  EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), size_t(-1)) << text;
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}
std::string utf8(const std::string& sjis) { return convert(sjis, "UTF-8", "CP932"); }
std::string sjis(const std::string& utf8) { return convert(utf8, "CP932", "UTF-8"); }

std::string unitName(int unit) { return utf8(TEST_UNIT_NAMES[unit]); }

RunResult tool(const std::string& dir, const std::vector<std::string>& args,
               const std::vector<std::string>& env = {NO_PATH}) {
  return runProgram("v2ptool", dir, env, args);
}

// Runs python3 on the JSON with a small program; its output, or "" when it fails.
std::string python(const std::string& json, const std::string& program) {
  RunResult r = runProgram("/usr/bin/python3", binaryDir(), {"PYTHONIOENCODING=utf-8"},
                           {"-c", "import json,sys\nd=json.load(sys.stdin)\n" + program}, json);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.status == 0 ? r.out : "";
}

std::map<std::string, std::vector<uint8_t>> snapshot(const std::string& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const char* n : {"FLAG0", "FLAG1", "FLAG2", "FLAG3", "unit.dat"})
    if (fs::exists(dir + "/" + n)) files[n] = readFile(dir + "/" + n);
  return files;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

int recordValue(const std::vector<uint8_t>& unit, int record, int offset, bool word) {
  const uint8_t* r = unit.data() + 36 * record;
  return word ? r[offset] | (r[offset + 1] << 8) : r[offset];
}

}  // namespace

// --- show -----------------------------------------------------------------------------

TEST(V2pToolShow, TablesListLevelsAndValuesAligned) {
  GameFolder g = makeGameFolder("tool-show", 11);
  fs::remove(g.path("FLAG2"));
  RunResult r = tool(g.dir, {"show"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto all = lines(r.out);
  // The level table: a header naming the files found, then one row per unit.
  size_t header = 0;
  while (header < all.size() && all[header].rfind("unit  ", 0) != 0) ++header;
  ASSERT_LT(header + 15, all.size()) << r.out;
  EXPECT_EQ(words(all[header]), (std::vector<std::string>{"unit", "name", "FLAG0", "FLAG1", "FLAG3"}));
  for (int u = 0; u < 15; ++u) {
    SCOPED_TRACE(u);
    const std::string& row = all[header + 1 + u];
    std::vector<std::string> expected = {std::to_string(u + 1), unitName(u)};
    for (int f : {0, 1, 3}) expected.push_back(u == 6 ? "-" : std::to_string((u + f) % 3 + 1));
    EXPECT_EQ(words(row), expected);
    // Aligned as the PC-9801 shows it: one column per Shift-JIS byte.
    EXPECT_EQ(sjis(row).size(), sjis(all[header]).size()) << row;
  }
  // The value table: every unit at every level.
  size_t values = header + 16;
  while (values < all.size() && all[values].rfind("unit  level", 0) != 0) ++values;
  ASSERT_LT(values + 45, all.size()) << r.out;
  for (int rec = 0; rec < 45; ++rec) {
    SCOPED_TRACE(rec);
    const std::string& row = all[values + 1 + rec];
    std::vector<std::string> expected = {
        std::to_string(rec / 3 + 1), std::to_string(rec % 3 + 1), unitName(rec / 3),
        std::to_string(recordValue(g.unit, rec, 2, false)),
        std::to_string(recordValue(g.unit, rec, 3, false)),
        std::to_string(recordValue(g.unit, rec, 4, false)),
        std::to_string(recordValue(g.unit, rec, 8, false)),
        std::to_string(recordValue(g.unit, rec, 30, true))};
    EXPECT_EQ(words(row), expected);
    EXPECT_EQ(sjis(row).size(), sjis(all[values]).size()) << row;
  }
}

TEST(V2pToolShow, JsonParsesAndHoldsTheSame) {
  GameFolder g = makeGameFolder("tool-json", 12);
  fs::remove(g.path("FLAG3"));
  // From another folder, naming the game folder.
  RunResult r = tool(makeTempDir("tool-json-cwd"), {"show", g.dir, "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string saves = python(r.out,
                             "for s in d['saveFiles']:\n"
                             "  print(s['file'], s['status'], s['levels'])");
  std::string expected;
  for (int f = 0; f < 4; ++f) {
    expected += "FLAG" + std::to_string(f);
    if (f == 3) {
      expected += " not found None\n";
      continue;
    }
    expected += " ok [";
    for (int u = 0; u < 15; ++u)
      expected += (u ? ", " : "") + (u == 6 ? std::string("None") : std::to_string((u + f) % 3 + 1));
    expected += "]\n";
  }
  EXPECT_EQ(saves, expected);
  std::string units = python(r.out,
                             "for u in d['unitTable']['units']:\n"
                             "  for l in u['levels']:\n"
                             "    print(u['unit'], u['name'], l['level'], l['record'], l['name'],\n"
                             "          l['attack'], l['defence'], l['range'], l['movement'], l['hp'])");
  expected.clear();
  for (int rec = 0; rec < 45; ++rec) {
    std::ostringstream s;
    s << rec / 3 + 1 << ' ' << unitName(rec / 3) << ' ' << rec % 3 + 1 << ' ' << rec << ' '
      << unitName(rec / 3) << ' ' << recordValue(g.unit, rec, 2, false) << ' '
      << recordValue(g.unit, rec, 3, false) << ' ' << recordValue(g.unit, rec, 4, false) << ' '
      << recordValue(g.unit, rec, 8, false) << ' ' << recordValue(g.unit, rec, 30, true) << '\n';
    expected += s.str();
  }
  EXPECT_EQ(units, expected);
}

TEST(V2pToolShow, NothingFoundOrUnreadableIsAFailure) {
  std::string empty = makeTempDir("tool-empty");
  RunResult r = tool(empty, {"show", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(python(r.out, "print(d['unitTable']['status'])"), "not found\n");
  GameFolder g = makeGameFolder("tool-unreadable", 13);
  writeFile(g.path("unit.dat"), std::string());
  r = tool(g.dir, {"show", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(python(r.out, "print(d['unitTable']['status'], d['unitTable']['units'])"),
            "read failed None\n");
  EXPECT_NE(r.err.find("読み込みに失敗しました (unit.dat)"), std::string::npos) << r.err;
}

// --- set-level ------------------------------------------------------------------------

TEST(V2pToolSetLevel, WritesTheEntryAsTheEditorDoes) {
  struct Case {
    std::string file, unit, level;
    int flag, unitIndex;
    std::vector<uint8_t> entry;
  } cases[] = {
      {"FLAG0", "1", "3", 0, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
      {"flag1", "15", "1", 1, 14, {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"FLAG3", unitName(4), "2", 3, 4, {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF}},
      {"FLAG2", unitName(10), "2", 2, 10, {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " " + c.unit + " " + c.level);
    GameFolder g = makeGameFolder("tool-level", 20);
    // Two levels in one entry: the write leaves only the chosen one.
    setLevelEntry(g.flags[c.flag], c.unitIndex, 0x0000, 0x0003, 0x0000);
    g.write();
    auto before = snapshot(g.dir);
    RunResult r = tool(g.dir, {"set-level", c.file, c.unit, c.level});
    ASSERT_EQ(r.status, 0) << r.err;
    auto after = snapshot(g.dir);
    std::string name = "FLAG" + std::to_string(c.flag);
    EXPECT_EQ(levelEntry(after[name], c.unitIndex), c.entry);
    size_t at = 798 + 6 * size_t(c.unitIndex);
    for (size_t i : differingBytes(before[name], after[name])) EXPECT_TRUE(i >= at && i < at + 6) << i;
    after.erase(name);
    before.erase(name);
    EXPECT_EQ(after, before);
  }
}

TEST(V2pToolSetLevel, FindsTheFileAlongPathOrInItsFolder) {
  GameFolder g = makeGameFolder("tool-level-path", 21);
  std::string elsewhere = makeTempDir("tool-level-cwd");
  RunResult r = tool(elsewhere, {"set-level", "FLAG2", "2", "3"}, {"PATH=/nowhere:" + g.dir});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(levelEntry(readFile(g.path("FLAG2")), 1),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
  EXPECT_FALSE(fs::exists(elsewhere + "/FLAG2"));
  r = tool(elsewhere, {"set-level", g.path("FLAG1"), "2", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(levelEntry(readFile(g.path("FLAG1")), 1),
            (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(V2pToolSetLevel, RefusesWhatTheEditorCannotDo) {
  GameFolder g = makeGameFolder("tool-level-refused", 22);
  ASSERT_EQ(chmod(g.path("FLAG3").c_str(), 0444), 0);
  auto before = snapshot(g.dir);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"set-level", "FLAG1", "7", "1"}, "no level"},  // unit 7 stands in no level
      {{"set-level", "FLAG3", "1", "1"}, "オープンに失敗しました (FLAG3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    RunResult r = tool(g.dir, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(g.dir), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(g.dir), before);
  }
}

// --- set-param ------------------------------------------------------------------------

TEST(V2pToolSetParam, ChangesOnlyTheFieldsBytes) {
  struct Case {
    std::string unit, level, field, value;
    int record, offset;
    bool word;
  } cases[] = {
      {"5", "3", "hp", "999", 14, 30, true},
      {"1", "1", "attack", "250", 0, 2, false},
      {"15", "2", "defence", "1", 43, 3, false},
      {unitName(2), "2", "range", "120", 7, 4, false},
      {"4", "1", "movement", "7", 9, 8, false},
      {unitName(10), "3", "hp", "1", 32, 30, true},  // the name that fills its 20 bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit + " " + c.level + " " + c.field + " " + c.value);
    GameFolder g = makeGameFolder("tool-param", 30);
    auto before = snapshot(g.dir);
    RunResult r = tool(g.dir, {"set-param", c.unit, c.level, c.field, c.value});
    ASSERT_EQ(r.status, 0) << r.err;
    auto after = snapshot(g.dir);
    EXPECT_EQ(recordValue(after["unit.dat"], c.record, c.offset, c.word), std::stoi(c.value));
    size_t at = 36 * size_t(c.record) + size_t(c.offset);
    for (size_t i : differingBytes(before["unit.dat"], after["unit.dat"]))
      EXPECT_TRUE(i == at || (c.word && i == at + 1)) << i;
    after.erase("unit.dat");
    before.erase("unit.dat");
    EXPECT_EQ(after, before);
  }
}

TEST(V2pToolSetParam, ValuesOutsideTheEditorsLimitsWriteNothing) {
  GameFolder g = makeGameFolder("tool-param-refused", 31);
  auto before = snapshot(g.dir);
  struct Case {
    const char *field, *value, *message;
  } cases[] = {
      {"attack", "0", "1 to 250"},    {"attack", "251", "1 to 250"},
      {"defence", "251", "1 to 250"}, {"range", "121", "1 to 120"},
      {"movement", "121", "1 to 120"}, {"hp", "1000", "1 to 999"},
      {"hp", "0", "1 to 999"},        {"hp", "65537", "1 to 999"},
      {"hp", "-5", "1 to 999"},       {"hp", "12x", "1 to 999"},
      {"hp", "", "1 to 999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.value);
    RunResult r = tool(g.dir, {"set-param", "3", "2", c.field, c.value});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(snapshot(g.dir), before);
  }
}

// --- Arguments and help ---------------------------------------------------------------

TEST(V2pToolArguments, BadArgumentsAreStatusTwoWithAMessage) {
  GameFolder g = makeGameFolder("tool-args", 40);
  auto before = snapshot(g.dir);
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "usage: v2ptool"},
      {{"frobnicate"}, "unknown command"},
      {{"show", "a", "b"}, "at most one"},
      {{"show", "--bogus"}, "unknown option"},
      {{"show", "no-such-folder"}, "not a folder"},
      {{"set-level", "FLAG2", "1"}, "set-level takes"},
      {{"set-level", "FLAG4", "1", "1"}, "FLAG0 to FLAG3"},
      {{"set-level", "unit.dat", "1", "1"}, "FLAG0 to FLAG3"},
      {{"set-level", "FLAG2", "1", "4"}, "levels are 1 to 3"},
      {{"set-level", "FLAG2", "0", "1"}, "1 to 15"},
      {{"set-level", "FLAG2", "16", "1"}, "1 to 15"},
      {{"set-param", "1", "1", "hp"}, "set-param takes"},
      {{"set-param", "1", "0", "hp", "5"}, "levels are 1 to 3"},
      {{"set-param", "1", "1", "speed", "5"}, "attack, defence, range, movement and hp"},
      {{"set-param", "名無しの兵", "1", "hp", "5"}, "no unit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    RunResult r = tool(g.dir, c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(snapshot(g.dir), before);
  }
}

TEST(V2pToolArguments, EachCommandHasHelp) {
  GameFolder g = makeGameFolder("tool-help", 41);
  auto before = snapshot(g.dir);
  struct Case {
    std::vector<std::string> args;
    const char* usage;
  } cases[] = {
      {{"--help"}, "usage: v2ptool show"},
      {{"show", "--help"}, "usage: v2ptool show [FOLDER] [--json]"},
      {{"set-level", "--help"}, "usage: v2ptool set-level FILE UNIT LEVEL"},
      {{"set-level", "FLAG1", "1", "1", "--help"}, "usage: v2ptool set-level FILE UNIT LEVEL"},
      {{"set-param", "--help"}, "usage: v2ptool set-param UNIT LEVEL FIELD VALUE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.usage);
    RunResult r = tool(g.dir, c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(c.usage, 0), 0u) << r.out;
    EXPECT_EQ(snapshot(g.dir), before);
  }
}

// --- With the editor ------------------------------------------------------------------

namespace {

RunResult runEditorScript(const std::string& dir, const std::string& script) {
  writeFile(dir + "/script.txt", script);
  return runEditor(dir, {"V2PEDIT_FRONTEND=headless", "V2PEDIT_SCRIPT=script.txt", NO_PATH}, {});
}

std::vector<uint32_t> shot(const std::string& path) {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  EXPECT_TRUE(readPng(path, w, h, px)) << path;
  return px;
}

// The main menu, the file chooser, FLAG2's unit list.
const char* const OPEN_FLAG2_LIST = "key RETURN\nkey DOWN\nkey RETURN\nkey DOWN 2\nkey RETURN\n";
const char* const LEAVE = "key ESC\nkey ESC\nkey ESC\ntype y\n";

}  // namespace

TEST(V2pToolWithTheEditor, LevelChangesAgree) {
  // The same change once by the editor, once by v2ptool, on twin folders.
  GameFolder byEditor = makeGameFolder("tool-editor-level-a", 50);
  GameFolder byTool = makeGameFolder("tool-editor-level-b", 50);
  RunResult e = runEditorScript(byEditor.dir, std::string(OPEN_FLAG2_LIST) +
                                                  "key DOWN 4\nkey RETURN\nkey DOWN\nkey RETURN\n"
                                                  "key RETURN\nshot list.png\n" + LEAVE);
  ASSERT_EQ(e.status, 0) << e.err;
  RunResult t = tool(byTool.dir, {"set-level", "FLAG2", "5", "2"});
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(snapshot(byTool.dir), snapshot(byEditor.dir));
  EXPECT_NE(readFile(byTool.path("FLAG2")), byTool.flags[2]);

  // The editor's label shows the tool's change as it shows its own.
  e = runEditorScript(byTool.dir, std::string(OPEN_FLAG2_LIST) + "shot list.png\n" + LEAVE);
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(shot(byTool.path("list.png")), shot(byEditor.path("list.png")));
  GameFolder untouched = makeGameFolder("tool-editor-level-c", 50);
  e = runEditorScript(untouched.dir, std::string(OPEN_FLAG2_LIST) + "shot list.png\n" + LEAVE);
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_NE(shot(untouched.path("list.png")), shot(byTool.path("list.png")));
  // And the tool reads the editor's change.
  t = tool(byEditor.dir, {"show", "--json"});
  EXPECT_EQ(python(t.out, "print(d['saveFiles'][2]['levels'][4])"), "2\n");
}

TEST(V2pToolWithTheEditor, ParameterChangesAgree) {
  GameFolder byEditor = makeGameFolder("tool-editor-param-a", 51);
  GameFolder byTool = makeGameFolder("tool-editor-param-b", 51);
  // Unit 5 at level 3 (record 14): attack up twice, defence down, range up, movement
  // down, hp up; then saved.
  RunResult e = runEditorScript(byEditor.dir,
                                "key RETURN\nkey DOWN 2\nkey RETURN\nkey DOWN 4\nkey RETURN\n"
                                "key DOWN 2\nkey RETURN\n"
                                "click left 252 135\nclick left 252 135\nclick left 268 153\n"
                                "click left 252 171\nclick left 268 189\nclick left 252 207\n"
                                "key ESC\ntype y\nkey ESC\ntype y\n");
  ASSERT_EQ(e.status, 0) << e.err;
  auto edited = readFile(byEditor.path("unit.dat"));
  ASSERT_NE(edited, byEditor.unit);
  struct Field {
    const char* name;
    int offset;
    bool word;
  } fields[] = {{"attack", 2, false}, {"defence", 3, false}, {"range", 4, false},
                {"movement", 8, false}, {"hp", 30, true}};
  for (const auto& f : fields) {
    RunResult t = tool(byTool.dir, {"set-param", "5", "3", f.name,
                                    std::to_string(recordValue(edited, 14, f.offset, f.word))});
    ASSERT_EQ(t.status, 0) << t.err;
  }
  EXPECT_EQ(snapshot(byTool.dir), snapshot(byEditor.dir));
  RunResult t = tool(byEditor.dir, {"show", "--json"});
  EXPECT_EQ(python(t.out, "l=d['unitTable']['units'][4]['levels'][2]\n"
                          "print(l['record'], l['attack'], l['defence'], l['range'], l['movement'], l['hp'])"),
            "14 " + std::to_string(recordValue(edited, 14, 2, false)) + " " +
                std::to_string(recordValue(edited, 14, 3, false)) + " " +
                std::to_string(recordValue(edited, 14, 4, false)) + " " +
                std::to_string(recordValue(edited, 14, 8, false)) + " " +
                std::to_string(recordValue(edited, 14, 30, true)) + "\n");
}

// --- The demo folder ------------------------------------------------------------------

TEST(V2pDemo, WritesTheSameShowcaseFolderEveryTime) {
  std::string a = makeTempDir("demo-a"), b = makeTempDir("demo-b") + "/new/folder";
  ASSERT_EQ(runProgram("v2pdemo", a, {}, {a}).status, 0);
  ASSERT_EQ(runProgram("v2pdemo", a, {}, {b}).status, 0);
  auto files = snapshot(a);
  ASSERT_EQ(files.size(), 5u);
  EXPECT_EQ(snapshot(b), files);
  const auto& unit = files["unit.dat"];
  ASSERT_EQ(unit.size(), 1620u);
  int longNames = 0, fullNames = 0, bigHp = 0;
  for (int rec = 0; rec < 45; ++rec) {
    const uint8_t* r = unit.data() + 36 * rec;
    size_t length = 0;
    while (length < 20 && r[10 + length] != 0) ++length;
    if (rec % 3 == 0) {
      longNames += length > 18 && length < 20;
      fullNames += length == 20;
    }
    utf8(std::string(reinterpret_cast<const char*>(r + 10), length));  // fails on a bad name
    EXPECT_GE(r[2], 1);
    EXPECT_LE(r[2], 250);
    EXPECT_GE(r[3], 1);
    EXPECT_LE(r[3], 250);
    EXPECT_GE(r[4], 1);
    EXPECT_LE(r[4], 120);
    EXPECT_GE(r[8], 1);
    EXPECT_LE(r[8], 120);
    int hp = recordValue(unit, rec, 30, true);
    EXPECT_GE(hp, 1);
    bigHp += hp > 999;
  }
  EXPECT_EQ(longNames, 1);
  EXPECT_EQ(fullNames, 1);
  EXPECT_EQ(bigHp, 1);
  std::vector<std::vector<uint8_t>> tables;
  for (int f = 0; f < 4; ++f) {
    const auto& flag = files["FLAG" + std::to_string(f)];
    ASSERT_EQ(flag.size(), 978u);
    int inNoLevel = 0;
    for (int u = 0; u < 15; ++u) {
      auto entry = levelEntry(flag, u);
      inNoLevel += entry == std::vector<uint8_t>(6, 0xFF);
    }
    EXPECT_EQ(inNoLevel, 1) << f;
    tables.push_back(std::vector<uint8_t>(flag.begin() + 798, flag.begin() + 888));
  }
  for (int f = 1; f < 4; ++f) EXPECT_NE(tables[f], tables[0]) << f;
  // The tool reads it, and every name is a Shift-JIS text.
  RunResult r = tool(a, {"show", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(python(r.out, "print(len(d['unitTable']['units']))"), "15\n");
}
