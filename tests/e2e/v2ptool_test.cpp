// The built v2ptool over small game folders: its tables and JSON, the bytes its changes
// leave in the files, the values and arguments it refuses, its messages (each a line,
// naming the path and the reason), names and paths that hold control or non-UTF-8 bytes,
// and its agreement with the headless editor in both directions.  Also the demo folder
// that v2pdemo writes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "app/rules.h"

#include "support/support.h"
#include "support/gamefolder.h"
#include "support/session.h"
#include "support/walkthroughs.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// An environment entry whose one folder does not exist, so a search along PATH finds no game file
// outside the folders a test made. It is the default of tool(); the test of the search itself
// passes a PATH of its own.
const std::string NO_PATH = "PATH=/nonexistent-v2ptool-path";

// iconv moves `in` and `o` forward and counts both lengths down, so what is left in outLeft tells
// how much of the buffer was used. Text that cannot be converted fails the test at the check, and
// the part converted up to there is returned, so a caller can lean on this as a validity check.
std::string convert(const std::string& text, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  // Three bytes of room for each input byte covers the widest growth between the two encodings: a
  // half-width katakana is one byte in CP932 and three in UTF-8. The extra 4 keeps the buffer from
  // being empty for an empty text.
  std::string out(text.size() * 3 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  char* o = out.data();
  size_t inLeft = text.size(), outLeft = out.size();
  // An EXPECT, because gtest's ASSERT macros return without a value and so cannot stand in a
  // function that returns a string.
  EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), size_t(-1)) << text;
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}
std::string utf8(const std::string& sjis) { return convert(sjis, "UTF-8", "CP932"); }
std::string sjis(const std::string& utf8) { return convert(utf8, "CP932", "UTF-8"); }

// Units count from 0 here and from 1 on the tool's command line and in its tables, so unitName(4)
// names the tool's unit 5.
std::string unitName(int unit) { return utf8(TEST_UNIT_NAMES[unit]); }

RunResult tool(const std::string& dir, const std::vector<std::string>& args,
               const std::vector<std::string>& env = {NO_PATH}) {
  return runProgram("v2ptool", dir, env, args);
}

// Runs python3 on the JSON with a small program; its output, or "" when it fails.
std::string python(const std::string& json, const std::string& program) {
  // The JSON goes in on standard input and is parsed into `d` before the program runs. The
  // encoding variable makes python print the Japanese names as UTF-8 whatever the locale is.
  RunResult r = runProgram("/usr/bin/python3", binaryDir(), {"PYTHONIOENCODING=utf-8"},
                           {"-c", "import json,sys\nd=json.load(sys.stdin)\n" + program}, json);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.status == 0 ? r.out : "";
}

// A file that is missing, or is a folder, FIFO, device or broken link, gets no entry. Comparing
// two snapshots therefore also notices one of these five files appearing or vanishing, but nothing
// about files of other names in the folder.
std::map<std::string, std::vector<uint8_t>> snapshot(const std::string& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const char* n : {"FLAG0", "FLAG1", "FLAG2", "FLAG3", "unit.dat"}) {
    // The overload with an error code returns false where the other would throw, as on a loop of
    // symbolic links. A link to a device is followed and found not regular, so /dev/zero is not
    // read either.
    std::error_code ec;  // only regular files: a FIFO made by a test is never read
    if (fs::is_regular_file(dir + "/" + n, ec)) files[n] = readFile(dir + "/" + n);
  }
  return files;
}

// Runs of white space count as one break, so the padding of a table column does not matter here;
// alignment is checked apart. A cell that held a space would come out as two words.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Every line of a message stream, each ended by a line break.
std::vector<std::string> messageLines(const std::string& err) {
  // A last line without its line break would look whole after the split, so the ending is checked
  // on the raw text first.
  EXPECT_TRUE(err.empty() || err.back() == '\n') << err;
  return lines(err);
}

// JSON that python3 reads as strict UTF-8, every string of it encodable again (no lone
// surrogates); prints what `program` prints about `d`.
std::string strictJson(const std::string& json, const std::string& program) {
  RunResult r = runProgram(
      "/usr/bin/python3", binaryDir(), {"PYTHONIOENCODING=utf-8"},
      {"-c", "import json,sys\n"
             "d=json.loads(sys.stdin.buffer.read().decode('utf-8','strict'))\n"
             "def walk(x):\n"
             "  if isinstance(x,str): x.encode('utf-8','strict')\n"
             "  elif isinstance(x,dict): [walk(k) or walk(v) for k,v in x.items()]\n"
             "  elif isinstance(x,list): [walk(v) for v in x]\n"
             "walk(d)\n" + program},
      json);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.status == 0 ? r.out : "";
}

}  // namespace

// --- show -----------------------------------------------------------------------------

TEST(V2pToolShow, TablesListLevelsAndValuesAligned) {
  GameFolder g = makeGameFolder("tool-show", 11);
  // With one save file gone the level table must drop that file's column, not show it empty.
  fs::remove(g.path("FLAG2"));
  RunResult r = tool(g.dir, {"show"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto all = lines(r.out);
  // The level table: a header naming the files found, then one row per unit.
  size_t header = 0;
  while (header < all.size() && all[header].rfind("unit  ", 0) != 0) ++header;
  // This also catches a header that was not found: the search then ends at all.size(), and the sum
  // is too large. The rows below can be indexed without further checks.
  ASSERT_LT(header + 15, all.size()) << r.out;
  EXPECT_EQ(words(all[header]), (std::vector<std::string>{"unit", "name", "FLAG0", "FLAG1", "FLAG3"}));
  for (int u = 0; u < 15; ++u) {
    SCOPED_TRACE(u);
    const std::string& row = all[header + 1 + u];
    std::vector<std::string> expected = {std::to_string(u + 1), unitName(u)};
    // The levels the test folder is made with: unit index 4 in FLAG1 stands in level (4 + 1) % 3 +
    // 1 = 3. Index 6, the tool's unit 7, stands in no level in any file and shows as a dash.
    for (int f : {0, 1, 3}) expected.push_back(u == 6 ? "-" : std::to_string((u + f) % 3 + 1));
    EXPECT_EQ(words(row), expected);
    // Aligned as the PC-9801 shows it: one column per Shift-JIS byte.
    EXPECT_EQ(sjis(row).size(), sjis(all[header]).size()) << row;
  }
  // The value table: every unit at every level.
  size_t values = header + 16;
  while (values < all.size() && all[values].rfind("unit  level", 0) != 0) ++values;
  ASSERT_LT(values + 45, all.size()) << r.out;
  // Records lie three to a unit, one for each level, so record 13 is unit 13 / 3 + 1 = 5 at level
  // 13 % 3 + 1 = 2.
  for (int rec = 0; rec < 45; ++rec) {
    SCOPED_TRACE(rec);
    const std::string& row = all[values + 1 + rec];
    std::vector<std::string> expected = {
        std::to_string(rec / 3 + 1), std::to_string(rec % 3 + 1), unitName(rec / 3),
        std::to_string(unitValue(g.unit, rec, 0)), std::to_string(unitValue(g.unit, rec, 1)),
        std::to_string(unitValue(g.unit, rec, 2)), std::to_string(unitValue(g.unit, rec, 3)),
        std::to_string(unitValue(g.unit, rec, 4))};
    EXPECT_EQ(words(row), expected);
    EXPECT_EQ(sjis(row).size(), sjis(all[values]).size()) << row;
  }
}

TEST(V2pToolShow, JsonParsesAndHoldsTheSame) {
  GameFolder g = makeGameFolder("tool-json", 12);
  // Where the table leaves out the column of a missing file, the JSON keeps its entry, with the
  // status "not found" and null for the levels. The indexes of saveFiles therefore stay the
  // numbers of the FLAG files.
  fs::remove(g.path("FLAG3"));
  // From another folder, naming the game folder.
  RunResult r = tool(makeTempDir("tool-json-cwd"), {"show", g.dir, "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Python prints the lists in its own notation, so the expected text below uses None for null and
  // a comma with a space between the levels.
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
    // The unit in no level is null in the list, and not left out, so a position in the list is
    // still the unit's index.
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
  // The name is expected twice in a line because the JSON gives it for the unit and again for each
  // of its level records. The record number counts from 0 to 44, while unit and level count from
  // 1.
  for (int rec = 0; rec < 45; ++rec) {
    std::ostringstream s;
    s << rec / 3 + 1 << ' ' << unitName(rec / 3) << ' ' << rec % 3 + 1 << ' ' << rec << ' '
      << unitName(rec / 3);
    for (int k = 0; k < 5; ++k) s << ' ' << unitValue(g.unit, rec, k);
    s << '\n';
    expected += s.str();
  }
  EXPECT_EQ(units, expected);
}

TEST(V2pToolShow, NothingFoundOrUnreadableIsAFailure) {
  std::string empty = makeTempDir("tool-empty");
  // A failing show still has to print whole JSON on standard output: python() fails the test if it
  // cannot parse it.
  RunResult r = tool(empty, {"show", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(python(r.out, "print(d['unitTable']['status'])"), "not found\n");
  GameFolder g = makeGameFolder("tool-unreadable", 13);
  // An empty file is treated differently from one that is merely short: it cannot be read and
  // gives status 1, while a short one is shown and gives status 0.
  writeFile(g.path("unit.dat"), std::string());
  r = tool(g.dir, {"show", "--json"});
  EXPECT_EQ(r.status, 1);
  // The failure stays with unit.dat: its units are null and its reason is given, while FLAG0,
  // which was read, has a null reason.
  EXPECT_EQ(python(r.out, "print(d['unitTable']['status'], d['unitTable']['units'], "
                          "d['unitTable']['reason'], d['saveFiles'][0]['reason'])"),
            "read failed None the file is empty None\n");
  // The program's message as it is, then the tool's with the path and the reason.
  EXPECT_EQ(messageLines(r.err),
            (std::vector<std::string>{"読み込みに失敗しました (unit.dat)",
                                      "v2ptool: " + g.path("unit.dat") +
                                          ": cannot read: the file is empty"}));
  // On one terminal, the messages and the table's rows never share a line.
  r = runProgram("/bin/sh", g.dir, {NO_PATH}, {"-c", "exec '" + binaryDir() + "/v2ptool' show 2>&1"});
  EXPECT_EQ(r.status, 1);
  auto merged = messageLines(r.out);
  // At least the two messages and the first line of the report must be there before they are
  // indexed. A message without its own line break would run into the next line and shift them.
  ASSERT_GE(merged.size(), 3u) << r.out;
  EXPECT_EQ(merged[0], "読み込みに失敗しました (unit.dat)");
  EXPECT_EQ(merged[2], "FLAG0     " + g.path("FLAG0"));
}

TEST(V2pToolShow, AFolderWithoutGameFilesIsNamedAndNoEmptyRowsArePrinted) {
  // The tool runs in one empty folder and is given another, so the message shows which of the two
  // it searched.
  std::string cwd = makeTempDir("tool-nothing-cwd"), given = makeTempDir("tool-nothing");
  // These five lines must be the whole output: the comparison below is of all lines, so a table
  // header or a row of dashes would fail it.
  const std::vector<std::string> statusLines = {"FLAG0     not found", "FLAG1     not found",
                                                "FLAG2     not found", "FLAG3     not found",
                                                "unit.dat  not found"};
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"show", given}, "v2ptool: no game file (FLAG0 to FLAG3, unit.dat) was found in the folder " +
                            given + " or along PATH"},
      {{"show"}, "v2ptool: no game file (FLAG0 to FLAG3, unit.dat) was found in the current "
                 "folder " + fs::canonical(cwd).string() + " or along PATH"},
  };
  // A folder given as an argument comes back in the message as it was typed. Without one the
  // message names the current folder by its resolved path, hence the canonical() in the expected
  // text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.size());
    RunResult r = tool(cwd, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines(r.out), statusLines);
    EXPECT_EQ(messageLines(r.err), std::vector<std::string>{c.message});
  }
}

TEST(V2pToolShow, ReadsAReadOnlyFolder) {
  GameFolder g = makeGameFolder("tool-read-only", 14);
  auto before = snapshot(g.dir);
  // The files lose their write permission before the folder does. Show has to manage with reading
  // alone, and without making any file beside them.
  for (const auto& [name, bytes] : before) ASSERT_EQ(chmod(g.path(name).c_str(), 0444), 0);
  ASSERT_EQ(chmod(g.dir.c_str(), 0555), 0);
  RunResult table = tool(g.dir, {"show"});
  RunResult json = tool(makeTempDir("tool-read-only-cwd"), {"show", g.dir, "--json"});
  // Write permission comes back before the checks, because entries cannot be removed from a folder
  // that lacks it, and a failed check must not leave it that way.
  chmod(g.dir.c_str(), 0755);
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.err, "");
  EXPECT_EQ(lines(table.out)[0], "FLAG0     " + g.path("FLAG0"));
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(python(json.out, "print([s['status'] for s in d['saveFiles']], d['unitTable']['status'])"),
            "['ok', 'ok', 'ok', 'ok'] ok\n");
  // The snapshot compares contents only, so the changed permissions do not count as a difference.
  EXPECT_EQ(snapshot(g.dir), before);
}

TEST(V2pToolShow, FilesOfAnotherSizeAreShownAsShortOrLong) {
  // The sizes lie on both sides of the expected 978 and 1620 bytes, with 977 as the nearest short
  // one and 978 as the exact one, which must get no size remark.
  struct Case {
    std::string file;
    size_t size;
    std::string status, line;
  } cases[] = {
      {"FLAG0", 100, "short", "FLAG0     short: 100 of 978 bytes  "},
      {"FLAG2", 977, "short", "FLAG2     short: 977 of 978 bytes  "},
      {"FLAG1", 978, "ok", "FLAG1     "},
      {"FLAG3", 1200, "long", "FLAG3     long: 1200 of 978 bytes  "},
      {"unit.dat", 1000, "short", "unit.dat  short: 1000 of 1620 bytes  "},
      {"unit.dat", 2000, "long", "unit.dat  long: 2000 of 1620 bytes  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " " + std::to_string(c.size));
    GameFolder g = makeGameFolder("tool-size", 15);
    std::vector<uint8_t> bytes = readFile(g.path(c.file));
    // One call serves both directions: it cuts the file when the new size is smaller and fills it
    // up with 0x42 when it is larger.
    bytes.resize(c.size, 0x42);
    writeFile(g.path(c.file), bytes);
    RunResult r = tool(g.dir, {"show"});
    // Another size is reported but is no failure, so the status stays 0 for short and long files
    // too.
    EXPECT_EQ(r.status, 0) << r.err;
    auto all = lines(r.out);
    bool found = false;
    for (const auto& l : all) found = found || l == c.line + g.path(c.file);
    EXPECT_TRUE(found) << r.out;
    r = tool(g.dir, {"show", "--json"});
    // The last character of a save file's name is its index in the JSON list: FLAG2 gives
    // d['saveFiles'][2].
    std::string entry = c.file == "unit.dat"
                            ? "d['unitTable']"
                            : "d['saveFiles'][" + std::string(1, c.file.back()) + "]";
    EXPECT_EQ(python(r.out, "print(" + entry + "['status'], " + entry + "['size'])"),
              c.status + " " + std::to_string(c.size) + "\n");
  }
}

TEST(V2pToolShow, ControlAndForeignBytesNeverReachTheTerminalAndJsonStaysUtf8) {
  // A folder whose name holds ESC, a C1 control and a byte that is not UTF-8.
  std::string parent = makeTempDir("tool-odd");
  std::string odd = parent + "/game\x1b[31m\xc2\x9b" "x\xff";
  ASSERT_TRUE(fs::create_directory(odd));
  GameFolder g = makeGameFolder("tool-odd-names", 16);
  struct Name {
    int unit;
    // `sjis` holds the bytes put in the record, `shown` what the table must print, with each
    // unprintable or undecodable byte as \xNN, and `json` what the JSON must hold: control
    // characters kept, undecodable bytes replaced by U+FFFD. Some literals are split, since
    // "\x83A" in one piece would be read as a single longer escape. The last name has 19 letters
    // and then half a character, which fills the 20-byte field.
    std::string sjis, shown, json;
  } names[] = {
      {0, "\x1b[2J\x83" "A", "\\x1b[2J" + utf8("\x83" "A"), "\x1b[2J" + utf8("\x83" "A")},
      {1, "bell\x07" "del\x7f", "bell\\x07del\\x7f", "bell\x07" "del\x7f"},
      {2, "\x80\xa0\xfd", "\\x80\\xa0\\xfd", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {3, "\x1b]0;title\x07", "\\x1b]0;title\\x07", "\x1b]0;title\x07"},
      {4, "abcdefghijklmnopqrs\x83", "abcdefghijklmnopqrs\\x83", "abcdefghijklmnopqrs\xef\xbf\xbd"},
  };
  for (const auto& n : names)
    for (int l = 0; l < 3; ++l) {
      // All three level records of the unit get the name, since the JSON gives the name of each
      // record separately and level 3's is checked as well.
      uint8_t* rec = g.unit.data() + unitRecordOffset(unitRecordIndex(n.unit, l));
      // Clearing the field first leaves a zero byte after a shorter name; without it the tail of
      // the old name would still be read.
      std::memset(rec + UnitRecord::NAME, 0, UnitRecord::NAME_BYTES);
      // Nothing limits this copy, so a name added to the list must have at most NAME_BYTES bytes.
      // The longest one here has exactly that many and no zero byte after it.
      std::memcpy(rec + UnitRecord::NAME, n.sjis.data(), n.sjis.size());
    }
  for (const auto& [name, bytes] : snapshot(g.dir)) fs::rename(g.path(name), odd + "/" + name);
  // From here on the folder object stands for the odd folder, so write() puts the changed records
  // there and not in the folder the files were moved out of.
  g.dir = odd;
  g.write();

  RunResult r = tool(parent, {"show", odd});
  ASSERT_EQ(r.status, 0) << r.err;
  for (char c : r.out) {
    unsigned char b = static_cast<unsigned char>(c);
    // This refuses the control bytes below 0x20, except the line break, and DEL. Bytes from 0x80
    // up must pass, as the Japanese names consist of them, so the C1 control and the byte 0xff get
    // searches of their own below.
    EXPECT_TRUE(b == '\n' || (b >= 0x20 && b != 0x7f)) << int(b);
  }
  EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos);
  EXPECT_EQ(r.out.find('\xff'), std::string::npos);
  auto all = lines(r.out);
  EXPECT_EQ(all[0], "FLAG0     " + parent + "/game\\x1b[31m\\xc2\\x9bx\\xff/FLAG0");
  size_t header = 0;
  while (header < all.size() && all[header].rfind("unit  ", 0) != 0) ++header;
  ASSERT_LT(header + 15, all.size()) << r.out;
  for (const auto& n : names) {
    SCOPED_TRACE(n.unit);
    // Unit index 0 is on the line right after the header, hence the 1.
    const std::string& row = all[header + 1 + size_t(n.unit)];
    // The names and their escaped forms hold no space, so the name is the second word of the row,
    // after the unit number.
    EXPECT_EQ(words(row)[1], words(n.shown)[0]) << row;
    // An escaped name can be longer than the 20 bytes it came from: the last one grows to 19 + 4 =
    // 23 characters. The column has to widen for the header and the rows alike.
    EXPECT_EQ(sjis(row).size(), sjis(all[header]).size()) << row;  // still aligned
  }

  r = tool(parent, {"show", odd, "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // In JSON the folder's ESC and C1 control are kept as characters; the byte that is not UTF-8 has
  // no character and becomes U+FFFD. A path given this way cannot always be turned back into the
  // file's real name.
  EXPECT_EQ(strictJson(r.out, "print(d['saveFiles'][0]['path'])"),
            parent + "/game\x1b[31m\xc2\x9b" "x\xef\xbf\xbd/FLAG0\n");
  for (const auto& n : names) {
    SCOPED_TRACE(n.unit);
    // Writing without print adds no line break, so the output can be compared with the two names
    // exactly.
    std::string program = "u=d['unitTable']['units'][" + std::to_string(n.unit) +
                          "]\nsys.stdout.write(u['name'] + '|' + u['levels'][2]['name'])";
    EXPECT_EQ(strictJson(r.out, program), n.json + "|" + n.json);
  }
}

// --- set-level ------------------------------------------------------------------------

TEST(V2pToolSetLevel, WritesTheEntryAsTheEditorDoes) {
  struct Case {
    std::string file, unit, level;
    int flag, unitIndex;
    // An entry is three pairs of bytes, one for each level in order: 00 00 marks the level the
    // unit stands in and FF FF the others. Level 3 is therefore FF FF FF FF 00 00.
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
    // The changed entry has to be on disk before the snapshot is taken; otherwise the test's own
    // change would be counted as the tool's.
    g.write();
    auto before = snapshot(g.dir);
    RunResult r = tool(g.dir, {"set-level", c.file, c.unit, c.level});
    ASSERT_EQ(r.status, 0) << r.err;
    // The name is built from the index, not from the argument, because "flag1" must be reported as
    // FLAG1, the name the file has on disk.
    std::string name = "FLAG" + std::to_string(c.flag);
    // It names the file it wrote.
    EXPECT_EQ(r.out, g.path(name) + ": unit " + std::to_string(c.unitIndex + 1) + " in level " +
                         c.level + "\n");
    auto after = snapshot(g.dir);
    EXPECT_EQ(levelEntry(after[name], c.unitIndex), c.entry);
    size_t at = levelEntryOffset(c.unitIndex);
    // Bytes outside the six of this entry must not differ, even though the tool may have written
    // the whole file back.
    for (size_t i : differingBytes(before[name], after[name])) EXPECT_TRUE(i >= at && i < at + 6) << i;
    // With the changed file taken out of both snapshots, the other four must be equal in every
    // byte.
    after.erase(name);
    before.erase(name);
    EXPECT_EQ(after, before);
  }
}

TEST(V2pToolSetLevel, AFileAloneIsSearchedForAFileWithAFolderIsThatFile) {
  // Each case runs in a folder `cwd` beside a game folder `game`, with PATH naming a
  // decoy game folder; only the file the case names may change, every other byte stays.
  const std::string notThere =
      ": no such file (a path with a folder is not looked for along PATH); nothing written";
  struct Case {
    std::string name;
    // A function and not a string, because the game folder has a new path for each case and is
    // known only once the loop has made it.
    std::function<std::string(const std::string& game)> file;
    // `gameHasFlag` says whether the game folder keeps its FLAG2, and `runInGame` whether the tool
    // starts there or in the sibling folder `cwd`, which has no game files.
    bool gameHasFlag, runInGame;
    std::string changed;  // "game", "decoy" or "" for none
    std::string message;  // after "v2ptool: FILE"
  } cases[] = {
      {"alone, along PATH", [](auto&) { return std::string("FLAG2"); }, true, false, "decoy", ""},
      {"with its folder", [](auto& game) { return game + "/FLAG2"; }, true, false, "game", ""},
      {"relative, any case", [](auto&) { return std::string("../game/flag2"); }, true, false, "game", ""},
      {"folder without it", [](auto& game) { return game + "/FLAG2"; }, false, false, "", notThere},
      {"./ without it", [](auto&) { return std::string("./FLAG2"); }, false, true, "", notThere},
      {"missing folder", [](auto& game) { return game + "/nowhere/FLAG2"; }, true, false, "",
       ": no such file: its folder cannot be entered (No such file or directory); nothing written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string root = makeTempDir("tool-level-path");
    // The game folder has to lie beside `cwd` so that "../game/flag2" leads to it.
    std::string game = root + "/game";
    fs::create_directory(root + "/cwd");
    GameFolder decoy = makeGameFolder("tool-level-decoy", 21);
    GameFolder g = makeGameFolder("tool-level-game", 22);
    // The made folder is moved to that place. After this `g` still holds the old path, so the rest
    // of the test uses `game`.
    fs::rename(g.dir, game);
    if (!c.gameHasFlag) fs::remove(game + "/FLAG2");
    std::string cwd = c.runInGame ? game : root + "/cwd";
    auto decoyBefore = snapshot(decoy.dir), gameBefore = snapshot(game);
    std::string file = c.file(game);
    // The first PATH folder does not exist and must be passed over. The second holds a good FLAG2,
    // so a wrong search in the cases with a folder would find and change the decoy, and the
    // snapshots would show it.
    RunResult r = tool(cwd, {"set-level", file, "2", "3"}, {"PATH=/nowhere:" + decoy.dir});
    auto decoyAfter = snapshot(decoy.dir), gameAfter = snapshot(game);
    if (c.changed.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      // The file is named as it was typed, unlike in the success message, which gives the resolved
      // path of the file found.
      EXPECT_EQ(messageLines(r.err), std::vector<std::string>{"v2ptool: " + file + c.message});
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      std::string folder = c.changed == "game" ? game : decoy.dir;
      // Whatever form the argument had, the output is the full path: "../game/flag2" is reported
      // under the real game folder and with the file's real letter case.
      EXPECT_EQ(r.out, fs::canonical(folder).string() + "/FLAG2: unit 2 in level 3\n");
      auto& before = c.changed == "game" ? gameBefore : decoyBefore;
      auto& after = c.changed == "game" ? gameAfter : decoyAfter;
      EXPECT_EQ(levelEntry(after["FLAG2"], 1),
                (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
      size_t at = levelEntryOffset(1);
      for (size_t i : differingBytes(before["FLAG2"], after["FLAG2"]))
        EXPECT_TRUE(i >= at && i < at + 6) << i;
      // Erasing works on references into the snapshots, so the two comparisons after the branch
      // see the reduced maps. For a refused case nothing is erased and both folders must be wholly
      // unchanged.
      before.erase("FLAG2");
      after.erase("FLAG2");
    }
    EXPECT_EQ(decoyAfter, decoyBefore);
    EXPECT_EQ(gameAfter, gameBefore);
    // Finding the file elsewhere must not leave a copy in the folder the tool ran in.
    EXPECT_FALSE(fs::exists(root + "/cwd/FLAG2"));
  }
}

TEST(V2pToolSetLevel, RefusesWhatTheEditorCannotDo) {
  GameFolder g = makeGameFolder("tool-level-refused", 22);
  ASSERT_EQ(chmod(g.path("FLAG3").c_str(), 0444), 0);
  auto before = snapshot(g.dir);
  struct Case {
    // The first case is refused from the file's content and has one message. The second fails on
    // opening, where the program's own message comes before the tool's.
    std::vector<std::string> args;
    std::vector<std::string> messages;
  } cases[] = {
      // unit 7 stands in no level
      {{"set-level", "FLAG1", "7", "1"},
       {"v2ptool: " + g.path("FLAG1") + ": unit 7 stands in no level, and the editor cannot "
                                        "give it one; nothing written"}},
      {{"set-level", "FLAG3", "1", "1"},
       {"オープンに失敗しました (FLAG3)",
        "v2ptool: " + g.path("FLAG3") + ": cannot open: read-only: no one may write to it; nothing written"}},
  };
  // All cases use the same folder, which works because each must leave it as it was; the snapshot
  // at the end of each pass checks that before the next one starts.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.messages.back());
    RunResult r = tool(g.dir, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(messageLines(r.err), c.messages);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(snapshot(g.dir), before);
  }
}

// --- Files that cannot be used -----------------------------------------------------------

TEST(V2pToolFiles, EachFailureNamesThePathAndTheReason) {
  struct Case {
    std::string name;
    std::string file;                                   // the game file made odd
    // Each maker gets the path after the ordinary file has been removed, since a folder, FIFO or
    // link cannot be made where a file already is.
    std::function<void(const std::string& path)> make;  // what it becomes
    std::vector<std::string> args;
    std::string programMessage;                         // "" for none
    std::string toolMessage;                            // after "v2ptool: PATH: "
  } cases[] = {
      {"folder", "FLAG2", [](const std::string& p) { fs::create_directory(p); },
       {"set-level", "FLAG2", "1", "2"}, "オープンに失敗しました (FLAG2)",
       "cannot open: a folder, not a file; nothing written"},
      {"folder shown", "FLAG2", [](const std::string& p) { fs::create_directory(p); },
       {"show"}, "オープンに失敗しました (FLAG2)", "cannot open: a folder, not a file"},
      {"fifo", "FLAG2", [](const std::string& p) { mkfifo(p.c_str(), 0644); },
       {"set-level", "FLAG2", "1", "2"}, "オープンに失敗しました (FLAG2)",
       "cannot open: a FIFO, not a regular file; nothing written"},
      {"fifo shown", "FLAG2", [](const std::string& p) { mkfifo(p.c_str(), 0644); },
       {"show"}, "オープンに失敗しました (FLAG2)", "cannot open: a FIFO, not a regular file"},
      {"device", "unit.dat", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
       {"set-param", "1", "1", "hp", "5"}, "オープンに失敗しました (unit.dat)",
       "cannot open: a device, not a regular file; nothing written"},
      {"link loop", "FLAG2", [](const std::string& p) { fs::create_symlink(p, p); },
       {"show"}, "オープンに失敗しました (FLAG2)", "cannot open: a loop of symbolic links"},
      {"dangling link", "unit.dat", [](const std::string& p) { fs::create_symlink(p + ".gone", p); },
       {"show"}, "オープンに失敗しました (unit.dat)", "cannot open: a symbolic link to nothing"},
      {"read-only", "unit.dat", [](const std::string& p) { writeFile(p, std::string(1620, 'x')); chmod(p.c_str(), 0444); },
       {"set-param", "1", "1", "Attack", "5"}, "オープンに失敗しました (unit.dat)",
       "cannot open: read-only: no one may write to it; nothing written"},
      {"empty", "FLAG0", [](const std::string& p) { writeFile(p, std::string()); },
       {"set-level", "FLAG0", "1", "2"}, "読み込みに失敗しました (FLAG0)",
       "cannot read: the file is empty; nothing written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameFolder g = makeGameFolder("tool-files", 23);
    fs::remove(g.path(c.file));
    c.make(g.path(c.file));
    // Odd entries that are not regular files are missing from this snapshot already; the read-only
    // and the empty file are in it.
    auto before = snapshot(g.dir);
    // That the run ends at all is part of the test: a reader that opens a FIFO in the ordinary way
    // waits for a writer, and /dev/zero has no end.
    RunResult r = tool(g.dir, c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    std::vector<std::string> expected;
    if (!c.programMessage.empty()) expected.push_back(c.programMessage);
    expected.push_back("v2ptool: " + g.path(c.file) + ": " + c.toolMessage);
    EXPECT_EQ(messageLines(r.err), expected);
    // The odd entry goes first, whatever it is; a link is removed itself and its target is left
    // alone. The comparison then covers the other four files. A read-only file can be deleted too,
    // since that depends on the folder's permissions.
    fs::remove_all(g.path(c.file));
    before.erase(c.file);
    EXPECT_EQ(snapshot(g.dir), before);
  }
}

TEST(V2pToolFiles, AWriteThatFailsSaysWhy) {
  // A file size limit stands in for a full disk: the write-back stops at 512 bytes.
  struct Case {
    std::string file;
    std::vector<std::string> args;
    std::string programMessage;
  } cases[] = {
      {"FLAG0", {"set-level", "FLAG0", "1", "2"}, "書き込みエラー (FLAG0)"},
      {"unit.dat", {"set-param", "1", "1", "hp", "5"}, "書き込みエラー (unit.dat)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    GameFolder g = makeGameFolder("tool-write-fails", 24);
    std::vector<uint8_t> bytes = readFile(g.path(c.file));
    // The file is cut to 100 bytes so that writing it back at its full size has to make it grow,
    // past the 512 bytes allowed. Putting it back then means restoring its length as well as its
    // bytes.
    bytes.resize(100);
    writeFile(g.path(c.file), bytes);
    // Passing the size limit normally kills the process with SIGXFSZ. A signal ignored by the
    // shell stays ignored after exec, so the tool's write returns an error instead and the tool
    // can report it. The unit of ulimit -f here is 512 bytes.
    std::string command = "trap '' XFSZ; ulimit -f 1; exec '" + binaryDir() + "/v2ptool'";
    // The single quotes keep the shell from reading the arguments, which holds as long as no case
    // has a single quote in one.
    for (const auto& a : c.args) command += " '" + a + "'";
    auto before = snapshot(g.dir);
    RunResult r = runProgram("/bin/sh", g.dir, {NO_PATH}, {"-c", command});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(messageLines(r.err),
              (std::vector<std::string>{
                  c.programMessage,
                  "v2ptool: " + g.path(c.file) +
                      ": cannot write: the process may write no byte past the first 512 of a "
                      "file (its file size limit); the bytes it had written were put back, so "
                      "the file is as it was; nothing changed"}));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(snapshot(g.dir), before);  // the 100-byte file is 100 bytes again
  }
}

// The file size limit inside what the change writes, in files of their full size:
// FLAG0 stops at byte 800, inside unit 1's entry (bytes 798-803), and unit.dat at byte
// 480, between record 13's attack (byte 470) and its hit points (bytes 498-499).  The
// write is undone: every byte of every file is as before, and the same change can be
// made once the limit is gone (a torn entry put unit 1 in no level, which is refused).
TEST(V2pToolFiles, AWriteStoppedInsideTheChangeLeavesTheFileAsItWas) {
  struct Case {
    std::string file;
    // In bytes, as prlimit counts; the shell's ulimit works in blocks and could not stop a write
    // at byte 800 or 480.
    unsigned limit;
    std::vector<std::string> args;
  } cases[] = {
      {"FLAG0", 800, {"set-level", "FLAG0", "1", "2"}},
      {"unit.dat", 480, {"set-param", "5", "2", "attack", "7"}},
      {"unit.dat", 480, {"set-param", "5", "2", "hp", "7"}},
  };
  for (const auto& c : cases) {
    // The fourth argument is the level for set-level and the field for set-param, so the two
    // unit.dat cases have different traces.
    SCOPED_TRACE(c.args[0] + " " + c.args[3]);
    GameFolder g = makeGameFolder("tool-write-stops", 25);
    auto before = snapshot(g.dir);
    // The shell is there for the trap, and both exec calls keep one process, so the ignored signal
    // and the limit reach the tool.
    std::string command = "trap '' XFSZ; exec /usr/bin/prlimit --fsize=" + std::to_string(c.limit) +
                          " '" + binaryDir() + "/v2ptool'";
    for (const auto& a : c.args) command += " '" + a + "'";
    // The limit would stop the backup first (and so the write, whole): without backups
    // the game file's own write meets it.
    RunResult r =
        runProgram("/bin/sh", g.dir, {NO_PATH, "V2PEDIT_BACKUPS=off"}, {"-c", command});
    EXPECT_EQ(r.status, 1) << r.err;
    std::vector<std::string> err = messageLines(r.err);
    // Both lines are indexed next, so another number of lines has to end the test here.
    ASSERT_EQ(err.size(), 2u) << r.err;
    EXPECT_EQ(err[0], "書き込みエラー (" + c.file + ")");
    EXPECT_EQ(err[1], "v2ptool: " + g.path(c.file) + ": cannot write: the process may write no "
                      "byte past the first " + std::to_string(c.limit) + " of a file (its file "
                      "size limit); the bytes it had written were put back, so the file is as "
                      "it was; nothing changed");
    EXPECT_EQ(snapshot(g.dir), before);
    // This run has no limit and uses the default environment, so its success depends on what the
    // failed run left in the file.
    RunResult again = tool(g.dir, c.args);
    EXPECT_EQ(again.status, 0) << again.err;
  }
}

// --- set-param ------------------------------------------------------------------------

TEST(V2pToolSetParam, ChangesOnlyTheFieldsBytes) {
  struct Case {
    std::string unit, level, field, value;
    // `record` is (unit - 1) * 3 + level - 1, so unit 5 at level 3 is record 14. `k` is the
    // field's place in the order attack, defence, range, movement, hp.
    int record, k;
  } cases[] = {
      {"5", "3", "hp", "999", 14, 4},
      {"1", "1", "attack", "250", 0, 0},
      {"15", "2", "defence", "1", 43, 1},
      {unitName(2), "2", "range", "120", 7, 2},
      {"4", "1", "movement", "7", 9, 3},
      {unitName(10), "3", "hp", "1", 32, 4},  // the name that fills its 20 bytes
      {"2", "1", "Attack", "12", 3, 0},         // field names in any letter case
      {"2", "2", "HP", "+77", 4, 4},
      {"3", "3", "Defense", "9", 8, 1},
      {"6", "1", "MOVEMENT", "2", 15, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit + " " + c.level + " " + c.field + " " + c.value);
    GameFolder g = makeGameFolder("tool-param", 30);
    auto before = snapshot(g.dir);
    RunResult r = tool(g.dir, {"set-param", c.unit, c.level, c.field, c.value});
    ASSERT_EQ(r.status, 0) << r.err;
    auto after = snapshot(g.dir);
    // std::stoi accepts a leading plus sign, so "+77" is expected to be stored and reported as 77.
    int value = std::stoi(c.value);
    EXPECT_EQ(unitValue(after["unit.dat"], c.record, c.k), value);
    // It names the file it wrote.
    const char* names[] = {"attack", "defence", "range", "movement", "hp"};
    EXPECT_EQ(r.out, g.path("unit.dat") + ": unit " + std::to_string(c.record / 3 + 1) + " level " +
                         c.level + " (record " + std::to_string(c.record) + ") " + names[c.k] + " " +
                         std::to_string(unitValue(before["unit.dat"], c.record, c.k)) + " -> " +
                         std::to_string(value) + "\n");
    const UnitField& f = UNIT_FIELDS[c.k];
    // The allowed range is as wide as the field itself: one byte for the first four fields, two
    // for the hit points. A change in the name or in a neighbouring field falls outside it.
    size_t at = unitRecordOffset(c.record) + size_t(f.offset);
    for (size_t i : differingBytes(before["unit.dat"], after["unit.dat"]))
      EXPECT_TRUE(i >= at && i < at + size_t(f.bytes)) << i;
    after.erase("unit.dat");
    before.erase("unit.dat");
    EXPECT_EQ(after, before);
  }
}

TEST(V2pToolSetParam, ValuesOutsideTheEditorsLimitsWriteNothing) {
  GameFolder g = makeGameFolder("tool-param-refused", 31);
  auto before = snapshot(g.dir);
  struct Case {
    // The refused number is repeated as typed. 65537 must be judged before it is cut to 16 bits,
    // where it would become 1 and pass; the 20-digit one does not fit in 64 bits and must still
    // count as too large, not as a non-number.
    const char *field, *value, *message;
  } cases[] = {
      {"attack", "0", "attack 0 refused: the editor allows 1 to 250; nothing written"},
      {"attack", "251", "attack 251 refused: the editor allows 1 to 250; nothing written"},
      {"defence", "251", "defence 251 refused: the editor allows 1 to 250; nothing written"},
      {"range", "121", "range 121 refused: the editor allows 1 to 120; nothing written"},
      {"movement", "121", "movement 121 refused: the editor allows 1 to 120; nothing written"},
      {"hp", "1000", "hp 1000 refused: the editor allows 1 to 999; nothing written"},
      {"hp", "0", "hp 0 refused: the editor allows 1 to 999; nothing written"},
      {"hp", "65537", "hp 65537 refused: the editor allows 1 to 999; nothing written"},
      {"hp", "99999999999999999999", "hp 99999999999999999999 refused: the editor allows 1 to 999; nothing written"},
      {"hp", "-5", "hp -5 refused: the editor allows 1 to 999; nothing written"},
      {"HP", "12x", "hp 12x: not a number (the editor allows 1 to 999; nothing written)"},
      {"hp", "", "hp : not a number (the editor allows 1 to 999; nothing written)"},
      {"hp", "-", "hp -: not a number (the editor allows 1 to 999; nothing written)"},
      {"Range", "1.5", "range 1.5: not a number (the editor allows 1 to 120; nothing written)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.value);
    RunResult r = tool(g.dir, {"set-param", "3", "2", c.field, c.value});
    // A bad value is a usage error with status 2, not the 1 that a file which cannot be used
    // gives.
    EXPECT_EQ(r.status, 2);
    // The whole message stream is compared, so the refusal, the usage of set-param alone and the
    // pointer to the help must be there and nothing else.
    EXPECT_EQ(messageLines(r.err),
              (std::vector<std::string>{std::string("v2ptool: ") + c.message,
                                        "usage: v2ptool set-param UNIT LEVEL FIELD VALUE",
                                        "(--help for more)"}));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(snapshot(g.dir), before);
  }
}

// --- Arguments and help ---------------------------------------------------------------

TEST(V2pToolArguments, EveryUsageErrorIsStatusTwoWithItsMessageAndTheUsageLine) {
  GameFolder g = makeGameFolder("tool-args", 40);
  auto before = snapshot(g.dir);
  // The same text as for show, because the general usage begins with the line of the show command;
  // only the first usage line is compared below.
  const std::string all = "usage: v2ptool show [FOLDER] [--json]";
  const std::string show = "usage: v2ptool show [FOLDER] [--json]";
  const std::string level = "usage: v2ptool set-level FILE UNIT LEVEL";
  const std::string param = "usage: v2ptool set-param UNIT LEVEL FIELD VALUE";
  struct Case {
    std::vector<std::string> args;
    // `message` is the text after "v2ptool: ", with control bytes from the command line already
    // escaped, and `usage` is the line of the command that was recognised, or the general one if
    // there was none.
    std::string message, usage;
  } cases[] = {
      {{}, "no command given", all},
      {{"frobnicate"}, "unknown command frobnicate", all},
      {{"--bogus"}, "unknown option --bogus", all},
      {{"frob\x1b[2Jnicate"}, "unknown command frob\\x1b[2Jnicate", all},
      {{"show", "a", "b"}, "show takes at most one FOLDER", show},
      {{"show", "--bogus"}, "unknown option --bogus", show},
      {{"show", "no-such-folder"},
       "no-such-folder: not a folder that can be entered (No such file or directory)", show},
      {{"set-level", "FLAG2", "1"}, "set-level takes FILE UNIT LEVEL", level},
      {{"set-level", "FLAG4", "1", "1"}, "FILE FLAG4: the save files are FLAG0 to FLAG3", level},
      {{"set-level", "unit.dat", "1", "1"}, "FILE unit.dat: the save files are FLAG0 to FLAG3", level},
      {{"set-level", "FLAG2", "1", "4"}, "LEVEL 4: levels are 1 to 3", level},
      {{"set-level", "FLAG2", "1", "two"}, "LEVEL two: not a number (levels are 1 to 3)", level},
      {{"set-level", "FLAG2", "0", "1"}, "UNIT 0: units are numbered 1 to 15", level},
      {{"set-level", "FLAG2", "16", "1"}, "UNIT 16: units are numbered 1 to 15", level},
      {{"set-level", "FLAG2", "名無しの兵", "1"},
       "UNIT \"名無しの兵\": no unit of unit.dat has this name (v2ptool show lists them)", level},
      {{"set-param", "1", "1", "hp"}, "set-param takes UNIT LEVEL FIELD VALUE", param},
      {{"set-param", "1", "0", "hp", "5"}, "LEVEL 0: levels are 1 to 3", param},
      {{"set-param", "1", "x", "hp", "5"}, "LEVEL x: not a number (levels are 1 to 3)", param},
      {{"set-param", "1", "1", "speed", "5"},
       "FIELD speed: the fields are attack, defence, range, movement and hp", param},
      {{"set-param", "名無しの兵", "1", "hp", "5"},
       "UNIT \"名無しの兵\": no unit of unit.dat has this name (v2ptool show lists them)", param},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    RunResult r = tool(g.dir, c.args);
    EXPECT_EQ(r.status, 2);
    auto err = messageLines(r.err);
    // Two lines are the least that must come, since only the error and the first usage line are
    // read; what follows them is left open.
    ASSERT_GE(err.size(), 2u) << r.err;
    EXPECT_EQ(err[0], "v2ptool: " + c.message);
    EXPECT_EQ(err[1], c.usage);
    EXPECT_EQ(r.out, "");
    // The bad argument may come after good ones, as in a set-level with a valid file and unit but
    // level 4, and still nothing may have been written.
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
    // rfind with position 0 only tries the start of the text, so this asks whether the help begins
    // with the usage line. Help goes to standard output, unlike the usage printed after an error.
    EXPECT_EQ(r.out.rfind(c.usage, 0), 0u) << r.out;
    // One case has a complete and valid set-level before --help; the help must win and the level
    // must not be written.
    EXPECT_EQ(snapshot(g.dir), before);
  }
}

TEST(V2pToolArguments, VersionIsTheBuildsAndTheEditorKeepsItsCommandLine) {
  // The expected version is read from the build's own file, so raising the version needs no change
  // in this test.
  std::ifstream cmake(sourceDir() + "/CMakeLists.txt");
  std::string text((std::istreambuf_iterator<char>(cmake)), {});
  // The version project() gives: the digits and dots after "project(v2pedit VERSION ".
  const std::string opening = "project(v2pedit VERSION ";
  size_t at = text.find(opening);
  ASSERT_NE(at, std::string::npos);
  at += opening.size();
  // The version ends at the first character that is neither a digit nor a dot. If there were none,
  // the length would be huge and substr would stop at the end of the text.
  const std::string version = text.substr(at, text.find_first_not_of("0123456789.", at) - at);
  ASSERT_FALSE(version.empty());
  // An empty folder is enough, so --version must answer without any game file.
  std::string dir = makeTempDir("tool-version");
  RunResult r = tool(dir, {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "v2ptool " + version + "\n");
  // --version is no command line of the original editor: it is refused as any other.
  writeFile(dir + "/script.txt", std::string());
  r = runEditor(dir, {"V2PEDIT_FRONTEND=headless", "V2PEDIT_SCRIPT=script.txt", NO_PATH},
                {"--version"});
  EXPECT_EQ(r.status, 1);
  // The editor prints its refusal on standard output, and the search allows other text around it.
  EXPECT_NE(r.out.find("パラメータが違います。"), std::string::npos) << r.out;
}

// --- With the editor ------------------------------------------------------------------

namespace {

RunResult runEditorScript(const std::string& dir, const std::string& script) {
  return runHeadless(dir, script, {NO_PATH});
}

// The width and height are dropped, so two pictures are compared by their pixels in order. A
// picture that cannot be read fails the check here.
std::vector<uint32_t> shot(const std::string& path) {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  EXPECT_TRUE(readPng(path, w, h, px)) << path;
  return px;
}

// The main menu, the file chooser, FLAG2's unit list.
const char* const OPEN_FLAG2_LIST = "key RETURN\nkey DOWN\nkey RETURN\nkey DOWN 2\nkey RETURN\n";
// One ESC for each of the three screens that OPEN_FLAG2_LIST goes through, then a y, so this only
// fits a script that stands on the unit list.
const char* const LEAVE = "key ESC\nkey ESC\nkey ESC\ntype y\n";

}  // namespace

// A unit given by name is looked up in a read of unit.dat of the tool's own, before the
// fresh read under the lock.  Here another program holds the lock (shared: the look-up
// reads, the write-back waits) and, once the tool waits for it, sets the very value the
// tool is to set.  The tool writes its own and says which change it wrote over; every
// other byte is the other program's.
TEST(V2pToolWithOthers, ItSaysWhichChangeItWritesOver) {
  GameFolder g = makeGameFolder("tool-over", 27);
  std::string path = g.path("unit.dat");
  // Unit index 4 and level index 1 are record 4 * 3 + 1 = 13, the one that unit 5 level 2 names on
  // the command line.
  const size_t attack = unitRecordOffset(unitRecordIndex(4, 1)) + UnitRecord::ATTACK;
  int loaded = g.unit[attack];
  // The other program's value must be a real change, or the tool would have nothing to report.
  ASSERT_NE(loaded, 7);
  int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // The lock belongs to this open file, so the tool, which opens the file itself, has to wait for
  // an exclusive one until it is released here.
  ASSERT_EQ(flock(fd, LOCK_SH), 0);
  // The unit is given by name on purpose: the look-up is what makes the tool read the old attack
  // before it waits for the lock.
  Started t = startProgramInFolder("v2ptool", g.dir, {NO_PATH},
                                   {"set-param", unitName(4), "2", "attack", "70"});
  // The tool sleeps in its lock's wait, between its tries.
  EXPECT_TRUE(waitUntil([&] { return sleeping(t.pid); }, 30000));
  std::vector<uint8_t> others = g.unit;
  others[attack] = 7;
  others[5] ^= 0xFF;  // and a byte of no value
  // The bytes are written into the same file, not into a new one moved over it, so the file the
  // tool waits on is the one that changes.
  ASSERT_EQ(pwrite(fd, others.data(), others.size(), 0), ssize_t(others.size()));
  // Released only after the write, so the read the tool makes under its own lock already finds 7.
  flock(fd, LOCK_UN);
  close(fd);
  RunResult r = finishProgram(t);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "v2ptool: " + path + ": unit 5 level 2: another program changed attack from " +
                       std::to_string(loaded) + " to 7 meanwhile; 70 written\n");
  // The old value in this line is the 7 found under the lock, while the message above also gives
  // the value from the first read.
  EXPECT_EQ(r.out, path + ": unit 5 level 2 (record 13) attack 7 -> 70\n");
  others[attack] = 70;
  // The whole file is compared, so a tool that wrote back its early copy would fail on the byte at
  // 5, which the other program had flipped.
  EXPECT_EQ(readFile(path), others);
}

TEST(V2pToolWithTheEditor, LevelChangesAgree) {
  // The same change once by the editor, once by v2ptool, on twin folders.
  GameFolder byEditor = makeGameFolder("tool-editor-level-a", 50);
  // Both folders are made with the same number, 50, and so start with the same bytes; any
  // difference at the end comes from the two programs.
  GameFolder byTool = makeGameFolder("tool-editor-level-b", 50);
  // The save-data walk-through: unit 4 of FLAG2 to level 2, then its list again.
  RunResult e = runEditorScript(byEditor.dir, SAVE_EDIT_WALKTHROUGH);
  ASSERT_EQ(e.status, 0) << e.err;
  // Unit index 4 of the walk-through is unit 5 for the tool.
  RunResult t = tool(byTool.dir, {"set-level", "FLAG2", "5", "2"});
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(snapshot(byTool.dir), snapshot(byEditor.dir));
  // `flags` still holds the bytes from before the run. Without this check the folders would also
  // agree if neither program had changed anything.
  EXPECT_NE(readFile(byTool.path("FLAG2")), byTool.flags[2]);

  // The editor's label shows the tool's change as it shows its own.
  e = runEditorScript(byTool.dir, std::string(OPEN_FLAG2_LIST) + "shot list.png\n" + LEAVE);
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(shot(byTool.path("list.png")), shot(byEditor.path("07-updated-label.png")));
  // A third folder without the change gives a picture that must differ. Otherwise the equal
  // pictures above would prove nothing, as the label might look the same at any level.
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
  RunResult e = runEditorScript(byEditor.dir, withoutShots(UNIT_EDIT_WALKTHROUGH));
  ASSERT_EQ(e.status, 0) << e.err;
  // The editor's result supplies the values for the tool, so the test does not need to know how
  // far one key press moves a value.
  auto edited = readFile(byEditor.path("unit.dat"));
  ASSERT_NE(edited, byEditor.unit);
  const char* fields[] = {"attack", "defence", "range", "movement", "hp"};
  // Five separate runs, each reading and writing the file again, must add up to the editor's
  // single save; a run that lost an earlier field would show in the comparison.
  for (int k = 0; k < 5; ++k) {
    RunResult t = tool(byTool.dir, {"set-param", "5", "3", fields[k],
                                    std::to_string(unitValue(edited, 14, k))});
    ASSERT_EQ(t.status, 0) << t.err;
  }
  EXPECT_EQ(snapshot(byTool.dir), snapshot(byEditor.dir));
  RunResult t = tool(byEditor.dir, {"show", "--json"});
  EXPECT_EQ(python(t.out, "l=d['unitTable']['units'][4]['levels'][2]\n"
                          "print(l['record'], l['attack'], l['defence'], l['range'], l['movement'], l['hp'])"),
            "14 " + std::to_string(unitValue(edited, 14, 0)) + " " +
                std::to_string(unitValue(edited, 14, 1)) + " " +
                std::to_string(unitValue(edited, 14, 2)) + " " +
                std::to_string(unitValue(edited, 14, 3)) + " " +
                std::to_string(unitValue(edited, 14, 4)) + "\n");
}

// --- The demo folder ------------------------------------------------------------------

TEST(V2pDemo, WritesTheSameShowcaseFolderEveryTime) {
  // The second target lies two folders deep where neither exists yet, so v2pdemo has to make both.
  std::string a = makeTempDir("demo-a"), b = makeTempDir("demo-b") + "/new/folder";
  ASSERT_EQ(runProgram("v2pdemo", a, {}, {a}).status, 0);
  ASSERT_EQ(runProgram("v2pdemo", a, {}, {b}).status, 0);
  auto files = snapshot(a);
  // A snapshot leaves out files that are missing, so the count shows that all five were written
  // before they are looked up by name.
  ASSERT_EQ(files.size(), 5u);
  // Equal bytes from two runs mean that the content does not depend on the time, on chance or on
  // the target path.
  EXPECT_EQ(snapshot(b), files);
  const auto& unit = files["unit.dat"];
  ASSERT_EQ(unit.size(), UNIT_FILE_SIZE);
  int longNames = 0, fullNames = 0, bigHp = 0;
  for (int rec = 0; rec < UNIT_RECORD_COUNT; ++rec) {
    const uint8_t* name = unit.data() + unitRecordOffset(rec) + UnitRecord::NAME;
    size_t length = 0;
    while (length < UnitRecord::NAME_BYTES && name[length] != 0) ++length;
    // The names are counted at the first of a unit's three records, so each unit counts once.
    if (rec % LEVEL_COUNT == 0) {
      // With 20 bytes for a name, this is true only for a length of 19: longer than 18, yet still
      // ended by a zero byte. A name of 20 has no zero byte and is counted as full on the next
      // line.
      longNames += length > 18 && length < UnitRecord::NAME_BYTES;
      fullNames += length == UnitRecord::NAME_BYTES;
    }
    // The result is not needed; the check inside the conversion fails the test if a name is not
    // valid CP932, for example when it ends in half a character.
    utf8(std::string(reinterpret_cast<const char*>(name), length));  // fails on a bad name
    for (int k = 0; k < 4; ++k) {  // the one-byte values, within the editor's range
      EXPECT_GE(unitValue(unit, rec, k), UNIT_VALUE_FLOOR) << UNIT_FIELDS[k].name;
      EXPECT_LE(unitValue(unit, rec, k), UNIT_FIELDS[k].cap) << UNIT_FIELDS[k].name;
    }
    int hp = unitValue(unit, rec, 4);
    EXPECT_GE(hp, UNIT_VALUE_FLOOR);
    // Hit points have two bytes and may lie above the editor's cap. Just one of the 45 records
    // must, so this counts and does not refuse.
    bigHp += hp > UNIT_FIELDS[4].cap;
  }
  EXPECT_EQ(longNames, 1);
  EXPECT_EQ(fullNames, 1);
  EXPECT_EQ(bigHp, 1);
  std::vector<std::vector<uint8_t>> tables;
  for (int f = 0; f < 4; ++f) {
    const auto& flag = files["FLAG" + std::to_string(f)];
    ASSERT_EQ(flag.size(), SAVE_FILE_SIZE);
    int inNoLevel = 0;
    for (int u = 0; u < UNIT_COUNT; ++u) {
      auto entry = levelEntry(flag, u);
      // An entry with all its bytes FF has no level marked, which is the state of a unit that
      // stands in none.
      inNoLevel += entry == std::vector<uint8_t>(LEVEL_ENTRY_SIZE, 0xFF);
    }
    EXPECT_EQ(inNoLevel, 1) << f;
    // The offset of the unit after the last one is the end of the table, so the copy holds all 15
    // entries and nothing around them.
    tables.push_back(std::vector<uint8_t>(flag.begin() + long(levelEntryOffset(0)),
                                          flag.begin() + long(levelEntryOffset(UNIT_COUNT))));
  }
  // Each later file is compared with FLAG0 only, so the demo shows more than one set of levels;
  // the later three are not compared with each other.
  for (int f = 1; f < 4; ++f) EXPECT_NE(tables[f], tables[0]) << f;
  // The tool reads it, and every name is a Shift-JIS text.
  RunResult r = tool(a, {"show", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(python(r.out, "print(len(d['unitTable']['units']))"), "15\n");
}
