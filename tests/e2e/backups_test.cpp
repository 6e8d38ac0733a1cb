// The backups of the game files seen from outside: the editor's walk-throughs and
// v2ptool's edits each leave one kept run with the right bytes; history tells what
// changed; undo puts every file back byte for byte, and a second undo puts the edit
// back; a restore refuses a file another program changed since (naming it) unless
// --force; no backup, no write, with the message that says why; the keep limit from the
// setting; damaged entries named and never written to.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "machine/backups/backups.h"
#include "machine/backups/sha256.h"
#include "support/gamefolder.h"
#include "support/support.h"
#include "support/walkthroughs.h"

using namespace testing_support;
namespace fs = std::filesystem;
namespace backups = machine::backups;

namespace {

const std::string SAVE_EDIT = withoutShots(SAVE_EDIT_WALKTHROUGH);
const std::string UNIT_EDIT = withoutShots(UNIT_EDIT_WALKTHROUGH);
const std::string NO_PATH = "PATH=/nonexistent-v2pedit-path";
const char* const FILES[] = {"FLAG0", "FLAG1", "FLAG2", "FLAG3", "unit.dat"};

// A game folder and a state folder of its own.
struct Folders {
  GameFolder game;
  std::string state;
  std::vector<std::string> env() const { return {NO_PATH, "XDG_STATE_HOME=" + state}; }
  std::string folder() const { return state + "/v2pedit/backups"; }
};
Folders folders(const std::string& tag, uint32_t seed = 5) {
  return Folders{makeGameFolder(tag, seed), makeTempDir(tag + "-state")};
}

std::vector<std::vector<uint8_t>> filesOf(const GameFolder& g) {
  std::vector<std::vector<uint8_t>> out;
  for (const char* f : FILES) out.push_back(readFile(g.path(f)));
  return out;
}
std::vector<std::vector<uint8_t>> originalsOf(const GameFolder& g) {
  return {g.flags[0], g.flags[1], g.flags[2], g.flags[3], g.unit};
}

std::vector<backups::Run> runsIn(const std::string& folder) {
  std::vector<backups::Run> runs;
  std::vector<backups::PassedOver> passed;
  EXPECT_EQ(backups::listRuns(folder, runs, passed), "");
  return runs;
}

RunResult tool(const Folders& s, const std::vector<std::string>& args,
               std::vector<std::string> extra = {}) {
  std::vector<std::string> env = s.env();
  env.insert(env.end(), extra.begin(), extra.end());
  return runProgram("v2ptool", s.game.dir, env, args);
}

// One run of the editor leaves one kept run of one file, with the bytes before and
// after; undo puts every file back, a second undo the edit.
void expectOneRunAndUndo(const std::string& script, const char* file,
                         const std::vector<std::string>& told) {
  Folders s = folders(std::string("backup-walk-") + file);
  RunResult r = runHeadless(s.game.dir, script, s.env());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::vector<uint8_t>> edited = filesOf(s.game);
  std::vector<backups::Run> runs = runsIn(s.folder());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].manifest.program, "v2pedit");
  ASSERT_EQ(runs[0].manifest.files.size(), 1u);
  const backups::KeptFile& kept = runs[0].manifest.files[0];
  EXPECT_EQ(kept.place.path, fs::canonical(s.game.path(file)).string());
  std::vector<uint8_t> before, after;
  EXPECT_EQ(backups::readKept(runs[0], kept, false, before), "");
  EXPECT_EQ(backups::readKept(runs[0], kept, true, after), "");
  EXPECT_EQ(before, file == std::string("unit.dat") ? s.game.unit : s.game.flags[file[4] - '0']);
  EXPECT_EQ(after, readFile(s.game.path(file)));
  // Nothing kept in the game folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(s.game.dir), fs::directory_iterator()), 6);

  RunResult h = tool(s, {"history"});
  EXPECT_EQ(h.status, 0) << h.err;
  std::string expected = runs[0].id + "  " + runs[0].manifest.startedAt.substr(0, 10) + " " +
                         runs[0].manifest.startedAt.substr(11, 8) + " UTC  v2pedit\n  " +
                         kept.place.path + "\n";
  for (const std::string& line : told) expected += "    " + line + "\n";
  EXPECT_EQ(h.out, expected);

  r = tool(s, {"undo"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "put back " + kept.place.path + " as it was before run " + runs[0].id + "\n");
  EXPECT_EQ(filesOf(s.game), originalsOf(s.game));
  r = tool(s, {"undo"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(filesOf(s.game), edited);
  runs = runsIn(s.folder());
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].manifest.program, "v2ptool undo " + runs[1].id);
}

TEST(Backups, TheSaveWalkthroughLeavesOneRunThatUndoPutsBack) {
  // Unit 5 of FLAG2 stands in level (4 + 2) % 3 + 1 = 1; the walk-through puts it in 2.
  expectOneRunAndUndo(SAVE_EDIT, "FLAG2", {"FLAG2: unit 5 level 1 -> 2"});
}

TEST(Backups, TheParameterWalkthroughLeavesOneRunThatUndoPutsBack) {
  GameFolder g = makeGameFolder("backup-walk-values", 5);
  const char* names[] = {"attack", "defence", "range", "movement", "hp"};
  // What the walk-through's clicks do to record 14: attack and defence move by tens.
  const int step[] = {20, -10, 1, -1, 10};
  std::vector<std::string> told;
  for (int k = 0; k < 5; ++k) {
    int v = unitValue(g.unit, 14, k);
    told.push_back("unit.dat: unit 5 level 3 " + std::string(names[k]) + " " +
                   std::to_string(v) + " -> " + std::to_string(v + step[k]));
  }
  expectOneRunAndUndo(UNIT_EDIT, "unit.dat", told);
}

TEST(Backups, AnotherWritersChangeIsRefusedUnlessForced) {
  Folders s = folders("backup-other");
  // Unit 5 of FLAG2 stands in level 1; the run puts it in 3, another writer then in 2.
  ASSERT_EQ(tool(s, {"set-level", "FLAG2", "5", "3"}).status, 0);
  std::string id = runsIn(s.folder())[0].id;
  ASSERT_EQ(runProgram("v2ptool", s.game.dir, {NO_PATH, "V2PEDIT_BACKUPS=off"},
                       {"set-level", "FLAG2", "5", "2"})
                .status,
            0);
  std::vector<std::vector<uint8_t>> changed = filesOf(s.game);
  RunResult r = tool(s, {"restore", id});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "v2ptool: " + fs::canonical(s.game.path("FLAG2")).string() +
                       ": changed by another program since run " + id +
                       " (2 of the bytes it wrote); nothing written (--force puts the run's "
                       "bytes back all the same)\n");
  EXPECT_EQ(filesOf(s.game), changed);
  r = tool(s, {"restore", id, "--force"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(filesOf(s.game), originalsOf(s.game));
}

TEST(Backups, AChangeElsewhereInTheFileStaysThroughARestore) {
  Folders s = folders("backup-elsewhere");
  ASSERT_EQ(tool(s, {"set-level", "FLAG2", "5", "3"}).status, 0);
  std::string id = runsIn(s.folder())[0].id;
  ASSERT_EQ(tool(s, {"set-level", "FLAG2", "8", "3"}).status, 0);  // another unit's entry
  std::vector<uint8_t> expected = withUnitInLevel(s.game.flags[2], 7, 2);
  RunResult r = tool(s, {"restore", id.substr(0, 20), "FLAG2"});  // the ID's start will do
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(s.game.path("FLAG2")), expected);
}

// Each way the backups folder can fail.  `prepare` makes it fail for the state folder
// given (or names another), and may say other words to expect or a file size limit for
// the programs, where the system refuses what the case needs (a mount without the right
// to make one).
struct Trouble {
  std::string state;
  std::vector<std::string> mounts;  // to take away afterwards
  std::string says;
  rlim_t fileSizeLimit = 0;
};
struct Failing {
  const char* name;
  std::function<void(Trouble&)> prepare;
  const char* says;  // in the line's parenthesis
};

bool mountTmpfs(const std::string& at, Trouble& t) {
  if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
  t.mounts.push_back(at);
  return true;
}

const Failing FAILINGS[] = {
    {"Unwritable",
     [](Trouble& t) {
       if (geteuid() != 0) {
         fs::permissions(t.state, fs::perms::owner_read | fs::perms::owner_exec);
         t.says = "permission denied";
         return;
       }
       // Permissions do not stop root: a read-only file system does, or where no mount
       // may be made, sysfs, where no one makes a folder.
       if (mountTmpfs(t.state, t) &&
           ::mount(nullptr, t.state.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0)
         return;
       t.state = "/sys";
       t.says = "cannot make v2pedit: permission denied";
     },
     "cannot make v2pedit: a read-only file system"},
    {"FullDisk",
     [](Trouble& t) {
       if (!mountTmpfs(t.state, t)) {
         // No tmpfs to fill: a file size limit stops the backup's first file alike.
         t.fileSizeLimit = 500;
         t.says = "the file would grow past the size allowed";
         return;
       }
       // Filled to the last byte before the programs run.
       FILE* f = std::fopen((t.state + "/filler").c_str(), "wb");
       std::vector<char> block(4096, 'x');
       while (f && std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
       }
       if (f) std::fclose(f);
       FILE* g = std::fopen((t.state + "/filler2").c_str(), "wb");
       while (g && std::fputc('x', g) != EOF && std::fflush(g) == 0) {
       }
       if (g) std::fclose(g);
     },
     "the disk is full"},
    {"Fifo", [](Trouble& t) { EXPECT_EQ(mkfifo((t.state + "/v2pedit").c_str(), 0600), 0); },
     "v2pedit is not a folder"},
    {"Symlink",
     [](Trouble& t) {
       fs::create_directories(t.state + "/v2pedit");
       fs::create_directories(t.state + "/elsewhere");
       fs::create_directory_symlink(t.state + "/elsewhere", t.state + "/v2pedit/backups");
     },
     "backups is a symbolic link, not a folder"},
};

class NoBackupNoWrite : public ::testing::TestWithParam<Failing> {};

void PrintTo(const Failing& f, std::ostream* os) { *os << f.name; }

// Starts `program` under the file size limit (0: none); the child keeps it from its start.
RunResult runLimited(const std::string& program, const std::string& dir,
                     const std::vector<std::string>& env, const std::vector<std::string>& args,
                     rlim_t limit) {
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  if (limit) {
    rlimit small = old;
    small.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  Started started = startProgramInFolder(program, dir, env, args);
  setrlimit(RLIMIT_FSIZE, &old);
  return finishProgram(started);
}

TEST_P(NoBackupNoWrite, TheGameFileIsNotWrittenAndTheMessageSaysWhy) {
  const Failing& c = GetParam();
  Folders s = folders(std::string("backup-fail-") + c.name);
  Trouble t{s.state, {}, c.says};
  c.prepare(t);
  std::string folder = t.state + "/v2pedit/backups";
  std::vector<std::string> env = {NO_PATH, "XDG_STATE_HOME=" + t.state};
  writeFile(s.game.path("script.txt"), SAVE_EDIT);
  std::vector<std::string> editorEnv = env;
  editorEnv.insert(editorEnv.end(), {"V2PEDIT_FRONTEND=headless", "V2PEDIT_SCRIPT=script.txt"});
  RunResult r = runLimited("v2pedit", s.game.dir, editorEnv, {}, t.fileSizeLimit);
  RunResult v = runLimited("v2ptool", s.game.dir, env, {"set-param", "1", "1", "hp", "99"},
                           t.fileSizeLimit);
  for (const std::string& m : t.mounts) umount2(m.c_str(), MNT_DETACH);
  fs::permissions(s.state, fs::perms::owner_all);
  // The program's own message for the failed write, then the line with the cause.
  EXPECT_NE(r.out.find("書き込みエラー (FLAG2)"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "v2pedit: " + s.game.path("FLAG2") + ": cannot write: no backup could be kept in " +
                       folder + " (" + t.says + "); V2PEDIT_BACKUPS=off edits without backups\n");
  EXPECT_EQ(v.status, 1);
  EXPECT_EQ(v.err, "書き込みエラー (unit.dat)\nv2ptool: " + s.game.path("unit.dat") +
                       ": cannot write: no backup could be kept in " + folder + " (" + t.says +
                       "); V2PEDIT_BACKUPS=off edits without backups; nothing written\n");
  EXPECT_EQ(filesOf(s.game), originalsOf(s.game));
  if (fs::exists(s.state + "/elsewhere")) {
    EXPECT_TRUE(fs::is_empty(s.state + "/elsewhere"));
  }
}

INSTANTIATE_TEST_SUITE_P(Each, NoBackupNoWrite, ::testing::ValuesIn(FAILINGS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Backups, OffWritesWithoutKeeping) {
  Folders s = folders("backup-off");
  RunResult r = tool(s, {"set-param", "1", "1", "hp", "99"}, {"V2PEDIT_BACKUPS=off"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(unitValue(readFile(s.game.path("unit.dat")), 0, 4), 99);
  EXPECT_FALSE(fs::exists(s.state + "/v2pedit"));
  // The same from the settings file.
  std::string config = makeTempDir("backup-off-config");
  fs::create_directories(config + "/v2pedit");
  writeFile(config + "/v2pedit/settings.ini", std::string("backups = off\n"));
  r = tool(s, {"set-param", "1", "1", "hp", "97"}, {"XDG_CONFIG_HOME=" + config});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(unitValue(readFile(s.game.path("unit.dat")), 0, 4), 97);
  EXPECT_FALSE(fs::exists(s.folder()));
  r = tool(s, {"set-param", "1", "1", "hp", "96"}, {"V2PEDIT_BACKUPS=maybe"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "v2ptool: V2PEDIT_BACKUPS=maybe: backups are on or off\n");
}

TEST(Backups, TheKeepLimitFromTheSetting) {
  Folders s = folders("backup-keep");
  for (int v = 10; v < 15; ++v)
    ASSERT_EQ(tool(s, {"set-param", "1", "1", "hp", std::to_string(v)}, {"V2PEDIT_BACKUPS_KEEP=3"})
                  .status,
              0);
  std::vector<backups::Run> runs = runsIn(s.folder());
  ASSERT_EQ(runs.size(), 3u);
  // The newest three: the last of them wrote 14.
  std::vector<uint8_t> after;
  EXPECT_EQ(backups::readKept(runs[0], runs[0].manifest.files[0], true, after), "");
  EXPECT_EQ(unitValue(after, 0, 4), 14);
  EXPECT_EQ(backups::readKept(runs[2], runs[2].manifest.files[0], true, after), "");
  EXPECT_EQ(unitValue(after, 0, 4), 12);
  // A size: a run keeps two copies of unit.dat and its manifest, so 4KB keeps only one.
  ASSERT_EQ(tool(s, {"set-param", "1", "1", "hp", "20"}, {"V2PEDIT_BACKUPS_KEEP=100,4KB"}).status, 0);
  EXPECT_EQ(runsIn(s.folder()).size(), 1u);
}

TEST(Backups, DamagedEntriesAreNamedAndNeverWrittenTo) {
  Folders s = folders("backup-damaged");
  ASSERT_EQ(tool(s, {"set-level", "FLAG2", "5", "3"}).status, 0);
  std::string folder = s.folder();
  writeFile(folder + "/junk", std::string("x"));
  // A run whose manifest is whole and whose bytes match it, but which names a file that
  // is no game file, and one that names a save file of another size.
  std::string victim = s.state + "/victim.txt";
  std::vector<uint8_t> victimBytes(978, 'v');
  writeFile(victim, victimBytes);
  std::string flag0 = fs::canonical(s.game.path("FLAG0")).string();
  struct Craft {
    const char* id;
    std::string path;
    size_t size;
  } crafts[] = {{"20000101T000000.000000Z", victim, 978}, {"20000101T000001.000000Z", flag0, 500}};
  for (const Craft& c : crafts) {
    std::string dir = folder + "/" + c.id;
    fs::create_directories(dir);
    std::vector<uint8_t> kept(c.size, 'k'), after(c.size, 'v');
    writeFile(dir + "/1", kept);
    writeFile(dir + "/1.after", after);
    backups::Manifest m{"v2pedit", "2000-01-01T00:00:00.000000Z", {}};
    backups::KeptFile f;
    f.index = 1;
    f.place.path = c.path;
    f.kept = m.startedAt;
    f.before = {kept.size(), backups::sha256Hex(kept)};
    f.written = true;
    f.after = {after.size(), backups::sha256Hex(after)};
    m.files.push_back(f);
    writeFile(dir + "/manifest", backups::formatManifest(m));
  }
  fs::create_directories(folder + "/20000101T000002.000000Z");
  writeFile(folder + "/20000101T000002.000000Z/manifest",
            std::string("v2pedit backup manifest 1\nprogram x\nfile 1\npath /etc/passwd\n"));
  RunResult h = tool(s, {"history"});
  EXPECT_EQ(h.status, 0);
  EXPECT_NE(h.err.find("v2ptool: passing over " + folder + "/junk: not a kept run\n"),
            std::string::npos)
      << h.err;
  EXPECT_NE(h.err.find("v2ptool: passing over " + folder +
                       "/20000101T000002.000000Z: its manifest: line 3: a file before the "
                       "program and time\n"),
            std::string::npos)
      << h.err;
  EXPECT_NE(h.out.find("FLAG2: unit 5 level 1 -> 3"), std::string::npos) << h.out;
  RunResult r = tool(s, {"restore", "20000101T000000"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(victim + ": not a game file's name; passed over"), std::string::npos) << r.err;
  r = tool(s, {"restore", "20000101T000001"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(flag0 + ": holds 978 bytes, not the 500 kept: not the file that run "
                              "wrote; nothing written"),
            std::string::npos)
      << r.err;
  r = tool(s, {"restore", "20000101T000002"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no kept run 20000101T000002"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(victim), victimBytes);
  EXPECT_EQ(readFile(s.game.path("FLAG0")), s.game.flags[0]);
  // The JSON listing holds the good run, with its change in words.
  RunResult j = tool(s, {"history", "--json"});
  EXPECT_EQ(j.status, 0);
  EXPECT_NE(j.out.find("\"changes\": [\"FLAG2: unit 5 level 1 -> 3\"]"), std::string::npos) << j.out;
}

}  // namespace

namespace {

// Runs that start in the same moment, sharing one backups folder, each keep their own:
// none refused, none lost.
TEST(Backups, RunsAtTheSameMomentEachKeepTheirOwn) {
  const int FOLDERS = 6, ROUNDS = 4;
  std::string state = makeTempDir("backup-crowd-state");
  std::vector<GameFolder> games;
  for (int f = 0; f < FOLDERS; ++f) games.push_back(makeGameFolder("backup-crowd", 20 + f));
  int started = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    std::vector<Started> runs;
    for (const GameFolder& g : games)
      for (int flag = 0; flag < 4; ++flag)
        runs.push_back(startProgramInFolder(
            "v2ptool", g.dir, {NO_PATH, "XDG_STATE_HOME=" + state},
            {"set-level", "FLAG" + std::to_string(flag), "5", std::to_string(1 + round % 3)}));
    for (const Started& s : runs) {
      RunResult r = finishProgram(s);
      EXPECT_EQ(r.status, 0) << r.err;
      ++started;
    }
  }
  EXPECT_EQ(runsIn(state + "/v2pedit/backups").size(), size_t(started));
  for (const GameFolder& g : games)
    for (int flag = 0; flag < 4; ++flag)
      EXPECT_EQ(readFile(g.path("FLAG" + std::to_string(flag))),
                withUnitInLevel(g.flags[flag], 4, (ROUNDS - 1) % 3));
}

}  // namespace
