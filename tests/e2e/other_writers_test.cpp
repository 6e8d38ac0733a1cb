// The built editor against what else happens to its files while it runs.  A headless run
// pauses between the list and the write-back (a vram step into a FIFO that the test reads
// only once it has done its part): meanwhile v2ptool changes another entry or another value
// of the same file, or the file is removed, or becomes a FIFO or a link to a device.  Then
// the editor goes on, and every byte of every file of the folder is checked, with what the
// user was told on stdout and stderr.  Parallel v2ptool runs on one file keep every change.
// A program started with standard output closed writes no message into a game file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>

#include "app/chareditor.h"
#include "app/rules.h"
#include "support/gamefolder.h"
#include "support/support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string NO_PATH = "PATH=/nonexistent-v2pedit-path";
constexpr int EDITED_UNIT = 4;
constexpr int SAVE_FILE = 1;  // FLAG1: unit 4 stands in level 3 there, the edit puts it in 2

enum class Side { saveFile, unitTable };

// The script: to the write-back of one edit, with the pause just before it.
std::string script(Side side, const std::string& fifo) {
  if (side == Side::saveFile) {
    return "key RETURN\nkey DOWN\nkey RETURN\n"   // the file chooser
           "key DOWN\nkey RETURN\n"               // FLAG1: its unit list
           "key DOWN 4\nkey RETURN\n"             // unit 4: the level chooser
           "vram " + fifo + "\n"                  // the pause
           "key DOWN\nkey RETURN\n"               // level 2: the fresh read and the write
           "key ESC\nkey ESC\ntype y\n";          // the chooser, the main menu, the end
  }
  return "key RETURN\nkey DOWN 2\nkey RETURN\n"   // the character list
         "key DOWN 4\nkey RETURN\n"               // unit 4
         "key DOWN\nkey RETURN\n"                 // level 2: record 13
         "key DOWN\nkey RETURN 2\n"               // the attack power raised twice
         "key ESC\n"                              // the save question
         "vram " + fifo + "\n"                    // the pause
         "type y\n"                               // the fresh read and the write
         "key ESC\ntype y\n";                     // the main menu, the end
}

std::string faultedName(Side side) {
  return side == Side::saveFile ? "FLAG" + std::to_string(SAVE_FILE) : "unit.dat";
}

// The attack power of the edited record as the editor loaded it, and as it writes it
// after its two raises.
int loadedAttack(const GameFolder& g) {
  return g.unit[unitRecordOffset(unitRecordIndex(EDITED_UNIT, 1)) + UnitRecord::ATTACK];
}
int editorsAttack(const GameFolder& g) { return increaseValue(0, increaseValue(0, loadedAttack(g))); }

// What the editor's own edit does to the file: the level entry, or the attack power from
// the value it loaded (whatever stands in the file by the time it writes).
void editorsEdit(Side side, const GameFolder& g, std::vector<uint8_t>& bytes) {
  if (side == Side::saveFile) {
    setLevelEntry(bytes, EDITED_UNIT, 0xFFFF, 0x0000, 0xFFFF);
    return;
  }
  uint8_t* rec = bytes.data() + unitRecordOffset(unitRecordIndex(EDITED_UNIT, 1));
  rec[UnitRecord::ATTACK] = uint8_t(editorsAttack(g));
}

RunResult tool(const std::string& dir, const std::vector<std::string>& args) {
  return runProgram("v2ptool", dir, {NO_PATH}, args);
}

// What happens while the editor waits, and what the files must then hold.
struct Interference {
  const char* name;
  Side side;
  void (*apply)(const GameFolder& g, const std::string& path);
  // The other writer's change to the faulted file's bytes, when there is one.
  void (*othersEdit)(std::vector<uint8_t>& bytes);
  bool editorWrites;
  const char* stdoutMessage;  // UTF-8, "" for none
  const char* stderrReason;   // after "PATH: cannot open: ", "" for no line
  enum { regular, absent, fifo, deviceLink } after;
  // The line on stderr when the editor writes over the other writer's change.
  std::string (*notice)(const GameFolder& g, const std::string& path) = nullptr;
};

// Log lines name the case rather than dumping its bytes.
void PrintTo(const Interference& c, std::ostream* os) { *os << c.name; }

void otherLevelChange(const GameFolder& g, const std::string&) {
  RunResult r = tool(g.dir, {"set-level", "FLAG1", "3", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
}
void othersLevelEdit(std::vector<uint8_t>& bytes) { setLevelEntry(bytes, 2, 0, 0xFFFF, 0xFFFF); }

void otherValueChange(const GameFolder& g, const std::string&) {
  RunResult r = tool(g.dir, {"set-param", "5", "2", "defence", "77"});
  EXPECT_EQ(r.status, 0) << r.err;
}
void othersValueEdit(std::vector<uint8_t>& bytes) {
  bytes[unitRecordOffset(unitRecordIndex(EDITED_UNIT, 1)) + UnitRecord::DEFENCE] = 77;
}

// Another program changes the very value the editor then writes: unit 5's level in
// FLAG1 (3 in the file, 1 from the other program, 2 from the editor), or record 13's
// attack power (7 from the other program).
constexpr int OTHERS_ATTACK = 7;
void sameLevelChange(const GameFolder& g, const std::string&) {
  RunResult r = tool(g.dir, {"set-level", "FLAG1", "5", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
}
void othersSameLevelEdit(std::vector<uint8_t>& bytes) {
  setLevelEntry(bytes, EDITED_UNIT, 0, 0xFFFF, 0xFFFF);
}
std::string levelNotice(const GameFolder&, const std::string& path) {
  return "v2pedit: " + path + ": unit 5: another program changed its level from 3 to 1 "
         "meanwhile; 2 written\n";
}
void sameValueChange(const GameFolder& g, const std::string&) {
  ASSERT_NE(editorsAttack(g), OTHERS_ATTACK);
  ASSERT_NE(loadedAttack(g), OTHERS_ATTACK);
  RunResult r = tool(g.dir, {"set-param", "5", "2", "attack", std::to_string(OTHERS_ATTACK)});
  EXPECT_EQ(r.status, 0) << r.err;
}
void othersSameValueEdit(std::vector<uint8_t>& bytes) {
  bytes[unitRecordOffset(unitRecordIndex(EDITED_UNIT, 1)) + UnitRecord::ATTACK] = OTHERS_ATTACK;
}
std::string attackNotice(const GameFolder& g, const std::string& path) {
  return "v2pedit: " + path + ": unit 5 level 2: another program changed attack from " +
         std::to_string(loadedAttack(g)) + " to " + std::to_string(OTHERS_ATTACK) +
         " meanwhile; " + std::to_string(editorsAttack(g)) + " written\n";
}

void removeIt(const GameFolder&, const std::string& path) { fs::remove(path); }
void makeItAFifo(const GameFolder&, const std::string& path) {
  fs::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
}
void linkItToADevice(const GameFolder&, const std::string& path) {
  fs::remove(path);
  fs::create_symlink("/dev/zero", path);
}

const char* const OPEN_FAILED_FLAG1 = "オープンに失敗しました (FLAG1)";
const char* const OPEN_FAILED_UNIT = "オープンに失敗しました (unit.dat)";

const Interference INTERFERENCES[] = {
    {"SetLevelOnAnotherUnit", Side::saveFile, otherLevelChange, othersLevelEdit, true, "", "",
     Interference::regular},
    {"SetParamOnAnotherValue", Side::unitTable, otherValueChange, othersValueEdit, true, "", "",
     Interference::regular},
    {"SetLevelOnTheSameUnit", Side::saveFile, sameLevelChange, othersSameLevelEdit, true, "", "",
     Interference::regular, levelNotice},
    {"SetParamOnTheSameValue", Side::unitTable, sameValueChange, othersSameValueEdit, true, "",
     "", Interference::regular, attackNotice},
    {"SaveFileRemoved", Side::saveFile, removeIt, nullptr, false, OPEN_FAILED_FLAG1,
     "no such file", Interference::absent},
    {"UnitTableRemoved", Side::unitTable, removeIt, nullptr, false, OPEN_FAILED_UNIT,
     "no such file", Interference::absent},
    {"SaveFileBecameAFifo", Side::saveFile, makeItAFifo, nullptr, false, OPEN_FAILED_FLAG1,
     "a FIFO, not a regular file", Interference::fifo},
    {"UnitTableBecameAFifo", Side::unitTable, makeItAFifo, nullptr, false, OPEN_FAILED_UNIT,
     "a FIFO, not a regular file", Interference::fifo},
    {"SaveFileBecameADeviceLink", Side::saveFile, linkItToADevice, nullptr, false,
     OPEN_FAILED_FLAG1, "a device, not a regular file", Interference::deviceLink},
};

// Waits until the editor has begun to write into `fifo` (it then stands at the pause),
// or has ended.  True when it is at the pause.
bool waitForThePause(int fd, int pid) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
  }
  return false;
}

// Reads the FIFO to its end, which lets the editor go on.
void release(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  char buffer[65536];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
  close(fd);
}

class OtherWriters : public ::testing::TestWithParam<Interference> {};

}  // namespace

TEST_P(OtherWriters, WhileTheEditorWaitsBeforeItsWrite) {
  const Interference& c = GetParam();
  GameFolder g = makeGameFolder(std::string("other-") + c.name, 31);
  std::string name = faultedName(c.side);
  std::string path = g.path(name);
  std::string scratch = makeTempDir("pause");
  std::string fifo = scratch + "/pause.vram";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  writeFile(scratch + "/script", script(c.side, fifo));
  int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  Started editor = startProgramInFolder(
      "v2pedit", g.dir,
      {NO_PATH, "V2PEDIT_FRONTEND=headless", "V2PEDIT_SCRIPT=" + scratch + "/script"}, {});
  bool paused = waitForThePause(fd, editor.pid);
  if (paused) c.apply(g, path);
  release(fd);
  RunResult r = finishProgram(editor);
  ASSERT_TRUE(paused) << r.err;

  EXPECT_EQ(r.status, 0) << r.err;
  if (*c.stdoutMessage) {
    EXPECT_EQ(r.out, std::string("\n") + c.stdoutMessage + "\n");
  } else {
    EXPECT_EQ(r.out, "");
  }
  if (*c.stderrReason) {
    EXPECT_EQ(r.err, "v2pedit: " + path + ": cannot open: " + c.stderrReason + "\n");
  } else if (c.notice) {
    EXPECT_EQ(r.err, c.notice(g, path));
  } else {
    EXPECT_EQ(r.err, "");
  }

  // Every file of the folder, byte for byte.
  std::map<std::string, std::vector<uint8_t>> want;
  for (int f = 0; f < 4; ++f) want["FLAG" + std::to_string(f)] = g.flags[f];
  want["unit.dat"] = g.unit;
  if (c.othersEdit) c.othersEdit(want[name]);
  if (c.editorWrites) editorsEdit(c.side, g, want[name]);
  size_t seen = 0;
  for (const auto& e : fs::directory_iterator(g.dir)) {
    std::string n = e.path().filename().string();
    ++seen;
    if (n == name && c.after == Interference::fifo) {
      EXPECT_TRUE(fs::is_fifo(e.symlink_status())) << n;
    } else if (n == name && c.after == Interference::deviceLink) {
      EXPECT_EQ(fs::read_symlink(e.path()), "/dev/zero");
    } else {
      ASSERT_TRUE(want.count(n)) << "unexpected entry " << n;
      EXPECT_TRUE(fs::is_regular_file(e.symlink_status())) << n;
      EXPECT_EQ(readFile(e.path().string()), want.at(n)) << n;
    }
  }
  EXPECT_EQ(seen, want.size() - (c.after == Interference::absent ? 1 : 0));
  if (c.after == Interference::absent) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, OtherWriters, ::testing::ValuesIn(INTERFERENCES),
                         [](const auto& info) { return std::string(info.param.name); });

// Pairs of v2ptool runs at the same moment on one file, each pair on two different units
// (set-level) or two different values of one record (set-param): no pair loses a change.
// tools/parallel-writers runs the same with as many pairs as asked (1,000 by default).
TEST(OtherWriters, ParallelToolRunsKeepEveryChange) {
  GameFolder g = makeGameFolder("parallel", 32);
  constexpr int PAIRS = 40;
  for (int i = 0; i < PAIRS; ++i) {
    SCOPED_TRACE(i);
    int levelA = 1 + i % 3, levelB = 1 + (i + 1) % 3;
    std::string attack = std::to_string(10 + i), defence = std::to_string(100 + i);
    std::vector<std::vector<std::string>> pair[2] = {
        {{"set-level", "FLAG0", "1", std::to_string(levelA)},
         {"set-level", "FLAG0", "2", std::to_string(levelB)}},
        {{"set-param", "3", "1", "attack", attack}, {"set-param", "3", "1", "defence", defence}},
    };
    for (const auto& runs : pair) {
      Started a = startProgramInFolder("v2ptool", g.dir, {NO_PATH}, runs[0]);
      Started b = startProgramInFolder("v2ptool", g.dir, {NO_PATH}, runs[1]);
      RunResult ra = finishProgram(a), rb = finishProgram(b);
      ASSERT_EQ(ra.status, 0) << ra.err;
      ASSERT_EQ(rb.status, 0) << rb.err;
    }
    std::vector<uint8_t> flag = readFile(g.path("FLAG0"));
    std::vector<uint8_t> entryA = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, entryB = entryA;
    entryA[2 * (levelA - 1)] = entryA[2 * (levelA - 1) + 1] = 0;
    entryB[2 * (levelB - 1)] = entryB[2 * (levelB - 1) + 1] = 0;
    ASSERT_EQ(levelEntry(flag, 0), entryA);
    ASSERT_EQ(levelEntry(flag, 1), entryB);
    std::vector<uint8_t> unit = readFile(g.path("unit.dat"));
    const uint8_t* rec = unit.data() + unitRecordOffset(unitRecordIndex(2, 0));
    ASSERT_EQ(rec[UnitRecord::ATTACK], 10 + i);
    ASSERT_EQ(rec[UnitRecord::DEFENCE], 100 + i);
  }
}

// A lock that another program holds on the file is waited for: the change is made once
// it is given up, on the file as the other program left it.
TEST(OtherWriters, AToolRunWaitsForTheLockOfAnother) {
  GameFolder g = makeGameFolder("locked", 33);
  int fd = open(g.path("FLAG0").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  Started t = startProgramInFolder("v2ptool", g.dir, {NO_PATH}, {"set-level", "FLAG0", "1", "2"});
  // Meanwhile this program, holding the lock, writes the whole file back with unit 2's
  // entry changed, as an editor does with what it read before.
  std::vector<uint8_t> flag = g.flags[0];
  setLevelEntry(flag, 1, 0xFFFF, 0xFFFF, 0x0000);
  // Written once the tool waits for the lock (it sleeps between its tries): what it read
  // before is then out of date.
  EXPECT_TRUE(waitUntil([&] { return sleeping(t.pid); }, 30000));
  ASSERT_EQ(pwrite(fd, flag.data(), flag.size(), 0), ssize_t(flag.size()));
  flock(fd, LOCK_UN);
  close(fd);
  RunResult r = finishProgram(t);
  ASSERT_EQ(r.status, 0) << r.err;
  setLevelEntry(flag, 0, 0xFFFF, 0x0000, 0xFFFF);
  EXPECT_EQ(readFile(g.path("FLAG0")), flag);
}

// Started with standard output, error or input closed, neither program writes a message
// into a game file.  The file that is open while a message is written is an empty one,
// whose read fails: unit.dat for v2ptool (its messages go to stderr), FLAG0 for the editor
// (stdout; the cause on stderr).
TEST(OtherWriters, ClosedStandardDescriptorsNeverReachAGameFile) {
  struct Case {
    const char* program;
    const char* emptyFile;
    std::vector<std::string> args;
    bool script;
  } const cases[] = {
      {"v2pedit", "FLAG0", {}, true},
      {"v2ptool", "unit.dat", {"set-param", "1", "1", "attack", "5"}, false},
  };
  for (const Case& c : cases) {
    for (int closed = 0; closed <= 2; ++closed) {
      SCOPED_TRACE(std::string(c.program) + " without descriptor " + std::to_string(closed));
      GameFolder g = makeGameFolder("closed", 34);
      writeFile(g.path(c.emptyFile), std::vector<uint8_t>{});
      std::string scratch = makeTempDir("closed-run");
      // The file chooser, FLAG0 (no data: a dialog), the end.
      writeFile(scratch + "/script", std::string("key RETURN\nkey DOWN\nkey RETURN\nkey RETURN\n"
                                                 "key RETURN\nkey ESC\ntype y\n"));
      std::vector<std::string> env = {NO_PATH};
      if (c.script) {
        env.push_back("V2PEDIT_FRONTEND=headless");
        env.push_back("V2PEDIT_SCRIPT=" + scratch + "/script");
      }
      std::string exe = binaryDir() + "/" + c.program;
      pid_t pid = fork();
      if (pid == 0) {
        if (chdir(g.dir.c_str()) != 0) _exit(127);
        setenv("XDG_CONFIG_HOME", scratch.c_str(), 1);
        setenv("XDG_CACHE_HOME", scratch.c_str(), 1);
        setenv("XDG_STATE_HOME", scratch.c_str(), 1);
        for (const auto& e : env) putenv(strdup(e.c_str()));
        close(closed);
        std::vector<char*> argv = {strdup(exe.c_str())};
        for (const auto& a : c.args) argv.push_back(strdup(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status));
      for (int f = 0; f < 4; ++f) {
        std::string n = "FLAG" + std::to_string(f);
        EXPECT_EQ(readFile(g.path(n)), n == c.emptyFile ? std::vector<uint8_t>{} : g.flags[f]) << n;
      }
      EXPECT_EQ(readFile(g.path("unit.dat")),
                std::string(c.emptyFile) == "unit.dat" ? std::vector<uint8_t>{} : g.unit);
    }
  }
}
