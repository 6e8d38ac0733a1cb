// What the built editor says when a save file cannot be opened, read or written: its own
// message on stdout exactly as always, and one line on stderr naming the path and the
// cause.  Every file of the folder is checked afterwards.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>

#include "support/gamefolder.h"
#include "support/support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// To FLAG0 in the file chooser; its read fails: the dialog, the end.
const char* const AT_THE_READ =
    "key RETURN\nkey DOWN\nkey RETURN\nkey RETURN\nkey RETURN\nkey ESC\ntype y\n";
// Unit 4 of FLAG0 to level 2: the write-back; the chooser, the main menu, the end.
const char* const AT_THE_WRITE =
    "key RETURN\nkey DOWN\nkey RETURN\nkey RETURN\nkey DOWN 4\nkey RETURN\n"
    "key DOWN\nkey RETURN\nkey ESC\nkey ESC\ntype y\n";

struct Cause {
  const char* name;
  void (*prepare)(const std::string& flag0);
  const char* script;
  unsigned long fileSizeLimit;  // 0: none
  const char* message;          // stdout, UTF-8
  const char* line;             // stderr after "v2pedit: PATH: "
};

// Log lines name the case rather than dumping its bytes.
void PrintTo(const Cause& c, std::ostream* os) { *os << c.name; }

void empty(const std::string& p) { writeFile(p, std::vector<uint8_t>{}); }
void readOnly(const std::string& p) { chmod(p.c_str(), 0444); }
void folder(const std::string& p) {
  fs::remove(p);
  fs::create_directory(p);
}
void linkLoop(const std::string& p) {
  fs::remove(p);
  fs::create_symlink(p + ".b", p);
  fs::create_symlink(p, p + ".b");
}
void dangling(const std::string& p) {
  fs::remove(p);
  fs::create_symlink(p + ".gone", p);
}
void nothing(const std::string&) {}

const Cause CAUSES[] = {
    {"Empty", empty, AT_THE_READ, 0, "\n読み込みに失敗しました (FLAG0)\n",
     "cannot read: the file is empty"},
    {"ReadOnly", readOnly, AT_THE_READ, 0, "\nオープンに失敗しました (FLAG0)\n",
     "cannot open: read-only: no one may write to it"},
    {"Folder", folder, AT_THE_READ, 0, "\nオープンに失敗しました (FLAG0)\n",
     "cannot open: a folder, not a file"},
    {"LinkLoop", linkLoop, AT_THE_READ, 0, "\nオープンに失敗しました (FLAG0)\n",
     "cannot open: a loop of symbolic links"},
    {"DanglingLink", dangling, AT_THE_READ, 0, "\nオープンに失敗しました (FLAG0)\n",
     "cannot open: a symbolic link to nothing"},
    // The process may not write past byte 500: the 978-byte write-back stops there, and
    // what it wrote is put back.
    {"FullDisk", nothing, AT_THE_WRITE, 500, "書き込みエラー (FLAG0)\n",
     "cannot write: the process may write no byte past the first 500 of a file (its file "
     "size limit); the bytes it had written were put back, so the file is as it was"},
    // The same inside unit 4's entry (bytes 822-827), which the write-back changes: the
    // entry would be torn, half its new level and half its old.
    {"FullDiskInTheEntry", nothing, AT_THE_WRITE, 824, "書き込みエラー (FLAG0)\n",
     "cannot write: the process may write no byte past the first 824 of a file (its file "
     "size limit); the bytes it had written were put back, so the file is as it was"},
};

class Causes : public ::testing::TestWithParam<Cause> {};

}  // namespace

TEST_P(Causes, TheMessageAndOneLineWithTheCause) {
  const Cause& c = GetParam();
  GameFolder g = makeGameFolder(std::string("cause-") + c.name, 41);
  std::string flag0 = g.path("FLAG0");
  c.prepare(flag0);
  bool regular = fs::is_regular_file(fs::symlink_status(flag0));
  std::vector<uint8_t> prepared = regular ? readFile(flag0) : std::vector<uint8_t>{};
  std::string scratch = makeTempDir("cause");
  writeFile(scratch + "/script", std::string(c.script));
  std::vector<std::string> env = {"PATH=/nonexistent-v2pedit-path", "V2PEDIT_FRONTEND=headless",
                                  "V2PEDIT_SCRIPT=" + scratch + "/script"};
  // The limit is the child's from its start (a fork inherits it); this process keeps its own.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  if (c.fileSizeLimit) {
    // The limit holds for every file the editor writes, so it would stop the backup kept
    // before the game file's write first (that refusal is tested with the backups): here
    // the game file's own write meets it.
    env.push_back("V2PEDIT_BACKUPS=off");
    rlimit small = old;
    small.rlim_cur = c.fileSizeLimit;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  Started s = startProgramInFolder("v2pedit", g.dir, env, {});
  setrlimit(RLIMIT_FSIZE, &old);
  RunResult r = finishProgram(s);

  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, c.message);
  EXPECT_EQ(r.err, "v2pedit: " + flag0 + ": " + c.line + "\n");
  for (int f = 1; f < 4; ++f)
    EXPECT_EQ(readFile(g.path("FLAG" + std::to_string(f))), g.flags[f]) << f;
  EXPECT_EQ(readFile(g.path("unit.dat")), g.unit);
  // FLAG0 as the fault left it: the same file with the same bytes, or the same entry.
  EXPECT_EQ(fs::is_regular_file(fs::symlink_status(flag0)), regular);
  if (regular) {
    EXPECT_EQ(readFile(flag0), prepared);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, Causes, ::testing::ValuesIn(CAUSES),
                         [](const auto& info) { return std::string(info.param.name); });
