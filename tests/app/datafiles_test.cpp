// The game's data files: the search along the current folder and PATH, reads, write-backs
// and closes, and the exact console messages of their failures.  Each test works in a
// folder of its own as the current folder, with a PATH of its own in the program's
// environment (the process's own is never looked at); the program's output is taken
// where DOS receives it (INT 21h function 40h, handle 1), as Shift-JIS bytes.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/datafiles.h"
#include "app/program.h"
#include "machine/console/console.h"
#include "machine/cpu.h"
#include "machine/dos/dos_files.h"
#include "machine/dos/paths.h"
#include "support/support.h"

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

std::string toCp932(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size(), outLeft = out.size();
  char* o = out.data();
  size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  EXPECT_NE(r, size_t(-1)) << utf8;
  out.resize(out.size() - outLeft);
  return out;
}

std::vector<uint8_t> patterned(size_t size, uint8_t seed) {
  std::vector<uint8_t> v(size);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  return v;
}

void setEntry(std::vector<uint8_t>& save, int unit, std::vector<uint8_t> entry) {
  std::copy(entry.begin(), entry.end(), save.begin() + long(levelEntryOffset(unit)));
}

size_t openDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class DataFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    oldDir = fs::current_path();
    dir = testing_support::makeTempDir("datafiles");
    fs::current_path(dir);
    startWithPath("");
    std::memset(unitData, 0, sizeof unitData);
  }
  void TearDown() override {
    closeSaveFile();
    closeUnitFile();
    fs::current_path(oldDir);
  }
  // Starts the program afresh with the host's PATH `path` in its environment as the front
  // ends hand it over, the DOS way (null: no PATH at all), and takes standard output where
  // DOS gets it, whatever the console does with it; the file calls go on to DOS.
  void startWithPath(const char* path) {
    machine::Config config;
    if (path)
      config.environment = machine::dos::dosEnvironment(
          {"HOME=/nowhere", std::string("PATH=") + path, "TERM=dumb"});
    testing_support::powerOn(config);
    machine::FarAddress dos = machine::getVector(0x21);
    machine::installHandler(0x0060, 0x0000, [this, dos](machine::Registers& r) {
      if (r.ah() == 0x40 && r.bx == 1) {
        console.append(reinterpret_cast<const char*>(machine::at(r.ds, r.dx)), r.cx);
        r.ax = r.cx;
        return;
      }
      machine::setVector(0x21, dos.segment, dos.offset);
      machine::raiseInterrupt(0x21, r);
      machine::setVector(0x21, 0x0060, 0x0000);
    });
    machine::setVector(0x21, 0x0060, 0x0000);
  }
  std::string sub(const std::string& name) {
    fs::create_directories(dir + "/" + name);
    return dir + "/" + name;
  }

  // Save file `firstSave`, then FLAG1, then unit.dat: each read fails at the open with the
  // message naming the file, and leaves no descriptor open.
  void expectOpenFailures(int16_t firstSave) {
    struct Case {
      int16_t save;  // -1: unit.dat
      const char* message;
    };
    const std::string first = "\nオープンに失敗しました (FLAG" + std::to_string(firstSave) + ")";
    const Case cases[] = {
        {firstSave, first.c_str()},
        {1, "\nオープンに失敗しました (FLAG1)"},
        {-1, "\nオープンに失敗しました (unit.dat)"},
    };
    size_t fds = openDescriptors();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.message);
      console.clear();
      EXPECT_EQ(c.save < 0 ? readUnitFile(unitData) : readSaveFile(buffer, c.save),
                FILE_OPEN_FAILED);
      EXPECT_EQ(console, toCp932(c.message));
      EXPECT_EQ(openDescriptors(), fds);
    }
  }

  std::string dir, console;
  fs::path oldDir;
  uint8_t buffer[SAVE_BUFFER_SIZE] = {};
};

// --- The search ---------------------------------------------------------------------

struct SearchCase {
  const char* what;
  std::vector<std::string> files;  // relative to the test folder; "x/" makes a folder
  const char* path;                // PATH; "-" leaves it unset
  const char* name;
  const char* expected;  // relative to the test folder; "" for none
};

const SearchCase searchCases[] = {
    {"current folder first", {"FLAG2", "a/FLAG2"}, "a", "FLAG2", "FLAG2"},
    {"PATH in order", {"a/x", "b/FLAG2", "c/FLAG2"}, "a:b:c", "FLAG2", "b/FLAG2"},
    {"absolute PATH entry", {"a/b/FLAG2"}, "@/a/b", "FLAG2", "a/b/FLAG2"},
    {"empty entry is the current folder", {"FLAG2"}, "a::b", "FLAG2", "FLAG2"},
    {"upper-case copy in the current folder", {"UNIT.DAT"}, "", "unit.dat", "UNIT.DAT"},
    {"mixed case along PATH", {"a/Unit.Dat"}, "a", "unit.dat", "a/Unit.Dat"},
    {"exact spelling wins in one folder", {"UNIT.DAT", "unit.dat"}, "", "unit.dat", "unit.dat"},
    {"case variant in the current folder beats PATH", {"flag2", "a/FLAG2"}, "a", "FLAG2", "flag2"},
    {"a folder is an entry too", {"FLAG1/"}, "", "FLAG1", "FLAG1"},
    {"no extension is added", {"FLAG2.DAT"}, "", "FLAG2", ""},
    {"missing everywhere", {"a/FLAG1"}, "a:b", "FLAG2", ""},
    {"no PATH at all", {"a/FLAG2"}, "-", "FLAG2", ""},
    {"a missing PATH folder is skipped", {"b/FLAG2"}, "nowhere:b", "FLAG2", "b/FLAG2"},
    {"a host folder named with a backslash", {"we\\ird/FLAG2"}, "@/we\\ird", "FLAG2",
     "we\\ird/FLAG2"},
    {"a relative one too", {"we\\ird/FLAG2"}, "we\\ird", "FLAG2", "we\\ird/FLAG2"},
    // DOS's list cannot hold a folder whose name holds its separator.
    {"a folder named with a ';' is not searched", {"a;b/FLAG2", "c/FLAG2"}, "a;b:c", "FLAG2",
     "c/FLAG2"},
};

TEST_F(DataFiles, SearchFindsTheFirstMatchAsAFullPath) {
  for (const auto& c : searchCases) {
    SCOPED_TRACE(c.what);
    std::string root = testing_support::makeTempDir("search");
    fs::current_path(root);
    for (const auto& f : c.files) {
      if (f.back() == '/') {
        fs::create_directories(root + "/" + f);
        continue;
      }
      fs::create_directories(fs::path(root + "/" + f).parent_path());
      writeFile(root + "/" + f, "x");
    }
    std::string path = c.path;
    if (path != "-" && path[0] == '@') path = root + path.substr(1);
    startWithPath(path == "-" ? nullptr : path.c_str());
    std::string found = findDataFile(c.name);
    if (*c.expected == '\0') {
      EXPECT_EQ(found, "");
    } else {
      // A full DOS path, which DOS maps to the host's.
      EXPECT_EQ(found.front(), '\\') << found;
      found = machine::dos::hostPath(found);
      EXPECT_TRUE(fs::path(found).is_absolute()) << found;
      EXPECT_EQ(fs::path(found).lexically_normal(),
                (fs::path(root) / c.expected).lexically_normal());
    }
  }
}

// The PATH searched is the one in the program's environment block: the process's own
// finds sh, and the program finds it only when its environment carries that PATH.
TEST_F(DataFiles, PathIsTheProgramsNotTheProcesss) {
  const char* hostPath = std::getenv("PATH");
  ASSERT_NE(hostPath, nullptr);
  startWithPath(nullptr);
  EXPECT_EQ(findDataFile("sh"), "");
  startWithPath("");
  EXPECT_EQ(findDataFile("sh"), "");
  startWithPath(hostPath);
  std::string found = machine::dos::hostPath(findDataFile("sh"));
  EXPECT_EQ(fs::path(found).filename(), "sh") << found;
  EXPECT_TRUE(fs::path(found).is_absolute()) << found;
}

TEST_F(DataFiles, FoundAlongPathIsReadAndWrittenBackThere) {
  std::string b = sub("b");
  sub("a");
  startWithPath("a:b");
  auto original = patterned(SAVE_FILE_SIZE, 2);
  writeFile(b + "/FLAG2", original);
  ASSERT_EQ(readSaveFile(buffer, 2), FILE_OK);
  EXPECT_TRUE(std::equal(original.begin(), original.end(), buffer));
  buffer[UNIT_LEVEL_TABLE_OFFSET] ^= 0xFF;
  ASSERT_EQ(writeSaveFile(buffer), FILE_OK);
  EXPECT_EQ(closeSaveFile(), 0);
  auto after = readFile(b + "/FLAG2");
  original[UNIT_LEVEL_TABLE_OFFSET] ^= 0xFF;
  EXPECT_EQ(after, original);
  EXPECT_FALSE(fs::exists(dir + "/FLAG2"));
  EXPECT_FALSE(fs::exists(dir + "/a/FLAG2"));
  EXPECT_EQ(console, "");
}

TEST_F(DataFiles, MissingEverywhereSaysNothing) {
  sub("a");
  startWithPath("a");
  EXPECT_EQ(readSaveFile(buffer, 2), FILE_NOT_FOUND);
  EXPECT_EQ(readUnitFile(unitData), FILE_NOT_FOUND);
  EXPECT_EQ(console, "");
}

TEST_F(DataFiles, UpperCaseUnitTableIsRead) {
  auto original = patterned(UNIT_FILE_SIZE, 3);
  writeFile(dir + "/UNIT.DAT", original);
  ASSERT_EQ(readUnitFile(unitData), FILE_OK);
  EXPECT_TRUE(std::equal(original.begin(), original.end(), unitData));
  unitData[UNIT_RECORD_SIZE + UnitRecord::HP] = 0x12;
  ASSERT_EQ(writeUnitFile(unitData), FILE_OK);
  closeUnitFile();
  original[UNIT_RECORD_SIZE + UnitRecord::HP] = 0x12;
  EXPECT_EQ(readFile(dir + "/UNIT.DAT"), original);
  EXPECT_FALSE(fs::exists(dir + "/unit.dat"));
}

// --- Failures and their messages ----------------------------------------------------

TEST_F(DataFiles, OpenFailuresNameTheFile) {
  // A file without write permission is read-only even for the superuser; a folder
  // with the name cannot be opened at all.
  writeFile(dir + "/FLAG2", patterned(SAVE_FILE_SIZE, 4));
  ASSERT_EQ(chmod((dir + "/FLAG2").c_str(), 0444), 0);
  fs::create_directories(dir + "/FLAG1");
  sub("b");
  writeFile(dir + "/b/UNIT.DAT", patterned(UNIT_FILE_SIZE, 4));
  ASSERT_EQ(chmod((dir + "/b/UNIT.DAT").c_str(), 0555), 0);
  startWithPath("b");
  expectOpenFailures(2);
}

// A FIFO (here or along PATH) or a link to a device is refused at the open, at once: it is
// never read or written, and the read fails as a file that cannot be opened does.
TEST_F(DataFiles, SpecialFilesAreRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo((dir + "/FLAG0").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir + "/FLAG1");
  sub("b");
  ASSERT_EQ(mkfifo((dir + "/b/unit.dat").c_str(), 0644), 0);
  startWithPath("b");
  expectOpenFailures(0);
  EXPECT_TRUE(fs::is_fifo(dir + "/FLAG0"));
  EXPECT_TRUE(fs::is_fifo(dir + "/b/unit.dat"));
}

TEST_F(DataFiles, EmptyUnitTableIsAReadFailureAndClosed) {
  writeFile(dir + "/unit.dat", std::vector<uint8_t>{});
  size_t fds = openDescriptors();
  EXPECT_EQ(readUnitFile(unitData), FILE_READ_FAILED);
  EXPECT_EQ(console, toCp932("\n読み込みに失敗しました (unit.dat)"));
  EXPECT_EQ(openDescriptors(), fds);
  // Nothing is open any more, so a write-back cannot touch the file.
  console.clear();
  EXPECT_NE(writeUnitFile(unitData), FILE_OK);
  EXPECT_EQ(console, toCp932("\nシークエラー(unit.dat)"));
  EXPECT_EQ(fs::file_size(dir + "/unit.dat"), 0u);
}

// A write that the file system stops short (here at the largest size it allows this
// process, as a full disk stops one) is a write failure, not a success.
TEST_F(DataFiles, AWriteStoppedShortIsAWriteFailureNotASuccess) {
  writeFile(dir + "/FLAG2", patterned(SAVE_FILE_SIZE, 5));
  ASSERT_EQ(readSaveFile(buffer, 2), FILE_OK);
  size_t fds = openDescriptors();
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 100;
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  int16_t result = writeSaveFile(buffer);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(result, FILE_WRITE_FAILED);
  EXPECT_EQ(console, toCp932("書き込みエラー (FLAG2)"));
  EXPECT_EQ(openDescriptors(), fds - 1);  // the failure closed the file
  EXPECT_EQ(closeSaveFile(), 0);
}

// --- What a write-back leaves in the file --------------------------------------------

struct SizeCase {
  size_t size;
  bool unitTable;
};

TEST_F(DataFiles, WriteBackKeepsTailAndFillsShortFilesWithZeros) {
  const SizeCase cases[] = {{1200, false},          {SAVE_FILE_SIZE, false}, {500, false},
                            {1, false},             {2000, true},            {UNIT_FILE_SIZE, true},
                            {700, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.unitTable ? " unit.dat" : " FLAG0"));
    const char* name = c.unitTable ? "unit.dat" : "FLAG0";
    size_t used = c.unitTable ? UNIT_FILE_SIZE : SAVE_FILE_SIZE;
    uint8_t* data = c.unitTable ? unitData : buffer;
    auto original = patterned(c.size, uint8_t(c.size));
    writeFile(dir + "/" + name, original);
    std::memset(data, 0x55, used);  // stale bytes of an earlier file
    ASSERT_EQ(c.unitTable ? readUnitFile(data) : readSaveFile(data, 0), FILE_OK);
    for (size_t i = c.size; i < used; ++i) ASSERT_EQ(data[i], 0) << i;
    ASSERT_EQ(c.unitTable ? writeUnitFile(data) : writeSaveFile(data), FILE_OK);
    c.unitTable ? closeUnitFile() : closeSaveFile();
    auto after = readFile(dir + "/" + name);
    std::vector<uint8_t> expected = original;
    if (expected.size() < used) expected.resize(used, 0);
    EXPECT_EQ(after, expected);
  }
  EXPECT_EQ(console, "");
}

TEST_F(DataFiles, OnlyTheEditedBytesChange) {
  // A level entry of a save file, and the five fields of a unit record.
  auto save = patterned(SAVE_FILE_SIZE, 7);
  auto unit = patterned(UNIT_FILE_SIZE, 8);
  writeFile(dir + "/FLAG3", save);
  writeFile(dir + "/unit.dat", unit);
  ASSERT_EQ(readSaveFile(buffer, 3), FILE_OK);
  const size_t entry = UNIT_LEVEL_TABLE_OFFSET + 6 * 14;
  const uint8_t level[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
  std::memcpy(buffer + entry, level, 6);
  ASSERT_EQ(writeSaveFile(buffer), FILE_OK);
  closeSaveFile();
  ASSERT_EQ(readUnitFile(unitData), FILE_OK);
  const size_t record = 14 * UNIT_RECORD_SIZE;
  const int fields[] = {2, 3, 4, 8, 30, 31};
  for (int f : fields) unitData[record + f] = uint8_t(unitData[record + f] + 1);
  ASSERT_EQ(writeUnitFile(unitData), FILE_OK);
  closeUnitFile();

  auto saveAfter = readFile(dir + "/FLAG3");
  ASSERT_EQ(saveAfter.size(), save.size());
  for (size_t i = 0; i < save.size(); ++i) {
    if (i >= entry && i < entry + 6) EXPECT_EQ(saveAfter[i], level[i - entry]);
    else EXPECT_EQ(saveAfter[i], save[i]) << i;
  }
  auto unitAfter = readFile(dir + "/unit.dat");
  ASSERT_EQ(unitAfter.size(), unit.size());
  for (size_t i = 0; i < unit.size(); ++i) {
    bool edited = false;
    for (int f : fields) edited = edited || i == record + size_t(f);
    if (edited) EXPECT_EQ(unitAfter[i], uint8_t(unit[i] + 1)) << i;
    else EXPECT_EQ(unitAfter[i], unit[i]) << i;
  }
}

// Another program that takes no lock changes the files between the program's fresh read
// and its write-back.  The write-back goes over those changes (the program's own values
// where it edits, the bytes as read elsewhere), and DOS's report, in the program's words,
// names each value, level entry and run of other bytes; a write-back over nothing that
// changed is not reported.
TEST_F(DataFiles, AWriteOverAChangeMadeSinceTheReadIsToldValueByValue) {
  std::vector<std::string> told;
  machine::dos::setOverwriteReport([&](const machine::dos::Overwrite& o) {
    EXPECT_EQ(o.path, dir + "/" + (o.path.ends_with("unit.dat") ? "unit.dat" : "FLAG1"));
    for (const std::string& line : overwrittenValues(o.path, o.offset, o.read, o.found, o.written))
      told.push_back(line);
  });
  const size_t rec = unitRecordOffset(13);
  auto unit = patterned(UNIT_FILE_SIZE, 9);
  unit[rec + UnitRecord::ATTACK] = 50;
  unit[rec + UnitRecord::DEFENCE] = 20;
  unit[rec + UnitRecord::HP] = 44;  // 300
  unit[rec + UnitRecord::HP + 1] = 1;
  writeFile(dir + "/unit.dat", unit);
  ASSERT_EQ(readUnitFile(unitData), FILE_OK);
  auto others = unit;
  others[rec + UnitRecord::ATTACK] = 7;
  others[rec + UnitRecord::DEFENCE] = 21;
  others[rec + UnitRecord::HP] = 45;  // 301
  others[100] ^= 1;
  others[101] ^= 1;
  writeFile(dir + "/unit.dat", others);
  unitData[rec + UnitRecord::ATTACK] = 70;
  unitData[rec + UnitRecord::HP] = 0xE7;  // 999
  unitData[rec + UnitRecord::HP + 1] = 0x03;
  ASSERT_EQ(writeUnitFile(unitData), FILE_OK);
  closeUnitFile();
  EXPECT_EQ(told, (std::vector<std::string>{
                      "unit 5 level 2: another program changed attack from 50 to 7 meanwhile; 70 written",
                      "unit 5 level 2: another program changed defence from 20 to 21 meanwhile; 20 written",
                      "unit 5 level 2: another program changed hp from 300 to 301 meanwhile; 999 written",
                      "bytes 100-101: another program changed them meanwhile; written over"}));
  EXPECT_EQ(readFile(dir + "/unit.dat"), std::vector<uint8_t>(unitData, unitData + UNIT_FILE_SIZE));

  told.clear();
  auto save = patterned(SAVE_FILE_SIZE, 10);
  setEntry(save, 4, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00});  // level 3
  writeFile(dir + "/FLAG1", save);
  ASSERT_EQ(readSaveFile(buffer, 1), FILE_OK);
  auto othersSave = save;
  setEntry(othersSave, 4, {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});  // level 1
  writeFile(dir + "/FLAG1", othersSave);
  putUnitInLevel(buffer, 4, 1);
  ASSERT_EQ(writeSaveFile(buffer), FILE_OK);
  closeSaveFile();
  EXPECT_EQ(told, (std::vector<std::string>{
                      "unit 5: another program changed its level from 3 to 1 meanwhile; 2 written"}));

  // Nothing changed meanwhile: nothing is told.
  told.clear();
  ASSERT_EQ(readSaveFile(buffer, 1), FILE_OK);
  putUnitInLevel(buffer, 4, 2);
  ASSERT_EQ(writeSaveFile(buffer), FILE_OK);
  closeSaveFile();
  EXPECT_TRUE(told.empty());
  machine::dos::setOverwriteReport(nullptr);
}

TEST_F(DataFiles, MessagesReachTheHostAsUtf8) {
  // Through the console itself this time, not the capture of the fixture.
  testing_support::powerOn();
  std::string host;
  machine::console::setHostOutput([&host](const std::string& s) { host += s; });
  fs::create_directories(dir + "/FLAG1");
  EXPECT_EQ(readSaveFile(buffer, 1), FILE_OPEN_FAILED);
  machine::console::setHostOutput(nullptr);  // back to the process's stdout
  EXPECT_NE(host.find("オープンに失敗しました (FLAG1)"), std::string::npos) << host;
  EXPECT_EQ(host.find(dir), std::string::npos);
}

// --- Names ---------------------------------------------------------------------------

TEST(UnitRecordName, EndsAtItsZeroByteOrAtByte29) {
  uint8_t record[UNIT_RECORD_SIZE];
  std::memset(record, 0x41, sizeof record);  // 'A' everywhere, also past the name
  EXPECT_EQ(unitRecordName(record), std::string(20, 'A'));
  record[10 + 5] = 0;
  EXPECT_EQ(unitRecordName(record), "AAAAA");
  record[10] = 0;
  EXPECT_EQ(unitRecordName(record), "");
}

}  // namespace
