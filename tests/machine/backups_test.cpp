// The backup store under the emulated DOS's writes: the bytes kept before a run's first
// write into a file and its manifest, one backup per file and run, the keep limits at
// their default numbers, the manifest reader's refusals, and SHA-256 itself.
#include "machine/backups/backups.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/backups/manifest.h"
#include "machine/backups/sha256.h"
#include "machine/cpu.h"
#include "machine/dos/dos_files.h"
#include "machine/dos/paths.h"
#include "machine/memory.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;
namespace backups = machine::backups;
namespace dos = machine::dos;
using testing_support::readFile;
using testing_support::writeFile;

constexpr uint16_t SEG = 0x2000;
constexpr uint16_t PATH_AT = 0x0000;
constexpr uint16_t DATA_AT = 0x1000;

TEST(Sha256, KnownDigests) {
  struct Case {
    std::string text, digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the padding takes a second block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(backups::sha256Hex(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()),
              c.digest)
        << c.text.size() << " bytes";
}

backups::Manifest sampleManifest() {
  backups::Manifest m;
  m.program = "v2ptool set-level";
  m.startedAt = "2027-01-02T18:16:15.123456Z";
  backups::KeptFile host;
  host.index = 1;
  host.place.path = "/games/v2 100%/FLAG2\n";  // a space, a % and a line break survive
  host.kept = m.startedAt;
  host.before = {978, std::string(64, 'a')};
  host.written = true;
  host.after = {978, std::string(64, 'b')};
  backups::KeptFile image;
  image.index = 2;
  image.place = {"/disks/game.hdi", 1, 1, "\\GAMES\\V2", "UNIT.DAT"};
  image.kept = m.startedAt;
  image.before = {1620, std::string(64, 'c')};
  image.interleaved = true;
  m.files = {host, image};
  return m;
}

TEST(Manifest, ReadsBackWhatItWrites) {
  backups::Manifest m = sampleManifest(), back;
  ASSERT_EQ(backups::parseManifest(backups::formatManifest(m), back), "");
  EXPECT_EQ(back.program, m.program);
  EXPECT_EQ(back.startedAt, m.startedAt);
  ASSERT_EQ(back.files.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back.files[i].index, m.files[i].index);
    EXPECT_EQ(back.files[i].place, m.files[i].place);
    EXPECT_EQ(back.files[i].before, m.files[i].before);
    EXPECT_EQ(back.files[i].written, m.files[i].written);
    EXPECT_EQ(back.files[i].after, m.files[i].after);
    EXPECT_EQ(back.files[i].interleaved, m.files[i].interleaved);
  }
  EXPECT_EQ(backups::describePlace(m.files[1].place), "/disks/game.hdi@1::\\GAMES\\V2\\UNIT.DAT");
}

// Each damage to a good manifest, and the line the reader names.
TEST(Manifest, RefusesEveryDamageAndSaysWhere) {
  const std::string good = backups::formatManifest(sampleManifest());
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  struct Case {
    const char* what;
    std::string text;
    const char* says;
  } cases[] = {
      {"another header", replaced("manifest 1", "manifest 2"), "line 1: not a v2pedit"},
      {"a relative path", replaced("path /games", "path games"), "not an absolute path"},
      {"a path with ..", replaced("path /games", "path /../etc"), "not an absolute path"},
      {"a path ending in /", replaced("FLAG2%0A", "FLAG2/"), "not an absolute path"},
      {"a zero byte", replaced("FLAG2%0A", "FLAG2%00"), "not an absolute path"},
      {"a folder with ..", replaced("\\GAMES\\V2", "\\GAMES\\.."), "not a folder of a disk"},
      {"a name with a separator", replaced("name UNIT.DAT", "name ..\\X"), "not a file name"},
      {"a bad digest", replaced(std::string(64, 'a'), std::string(63, 'a') + "A"),
       "not a size and a SHA-256"},
      {"a size too large", replaced("before 978", "before 99999999999"), "not a size"},
      {"a bad escape", replaced("%25", "%2"), "% escape"},
      {"an unknown key", replaced("kept ", "taken "), "unexpected `taken`"},
      {"a file twice", replaced("file 2", "file 1"), "file 1 twice"},
      {"no end", good.substr(0, good.size() - 4), "no `end` line"},
      {"cut in a line", good.substr(0, good.size() - 2), "cut short"},
      {"text after the end", good + "file 3\n", "text after the end"},
      {"a path and an image", replaced("path /games", "image /x\npath /games"), "unexpected `path`"},
      {"no place", replaced("name UNIT.DAT\n", ""), "does not say where"},
      {"a carriage return", replaced("program v2ptool", "program v2p\rtool"), "control byte"},
      {"a bad time", replaced("started 2027-01-02T18", "started 2027-01-02 18"), "not a time"},
  };
  for (const Case& c : cases) {
    backups::Manifest m;
    std::string e = backups::parseManifest(c.text, m);
    EXPECT_NE(e.find(c.says), std::string::npos) << c.what << ": " << e;
  }
}

class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    root = testing_support::makeTempDir("backups");
    folder = root + "/state/v2pedit/backups";
    game = testing_support::makeTempDir("backups-game");
    settings.on = true;
    settings.folder = folder;
    settings.program = "test";
    machine::Config config;
    config.backups = settings;
    testing_support::powerOn(config);
  }

  // Opens `name` of the game folder read-write through INT 21h; the handle.
  uint16_t open(const std::string& name) {
    std::string p = machine::dos::dosPath(game + "/" + name);  // the program's way
    std::memcpy(machine::at(SEG, PATH_AT), p.c_str(), p.size() + 1);
    machine::Registers r;
    r.ax = 0x3D02;
    r.ds = SEG;
    r.dx = PATH_AT;
    machine::raiseInterrupt(0x21, r);
    EXPECT_FALSE(r.carry);
    return r.ax;
  }
  machine::Registers write(uint16_t handle, uint32_t at, const std::vector<uint8_t>& bytes) {
    machine::Registers r;
    r.ax = 0x4200;
    r.bx = handle;
    r.cx = uint16_t(at >> 16);
    r.dx = uint16_t(at);
    machine::raiseInterrupt(0x21, r);
    EXPECT_FALSE(r.carry) << "seek to " << at;
    std::memcpy(machine::at(SEG, DATA_AT), bytes.data(), bytes.size());
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = uint16_t(bytes.size());
    r.ds = SEG;
    r.dx = DATA_AT;
    machine::raiseInterrupt(0x21, r);
    return r;
  }
  void close(uint16_t handle) {
    machine::Registers r;
    r.ax = 0x3E00;
    r.bx = handle;
    machine::raiseInterrupt(0x21, r);
    EXPECT_FALSE(r.carry) << "close";
  }
  // One change of the run to `name` of the game folder: opened, `byte` written at `at`,
  // closed, each call through INT 21h and none failing.
  void changeByte(const std::string& name, uint32_t at, uint8_t byte) {
    uint16_t h = open(name);
    EXPECT_FALSE(write(h, at, {byte}).carry) << name;
    close(h);
  }
  std::vector<backups::Run> runs() {
    std::vector<backups::Run> out;
    std::vector<backups::PassedOver> passed;
    EXPECT_EQ(backups::listRuns(folder, out, passed), "");
    EXPECT_TRUE(passed.empty()) << passed[0].name << ": " << passed[0].why;
    return out;
  }

  std::string root, folder, game;
  backups::Settings settings;
};

TEST_F(Store, KeepsTheBytesBeforeTheFirstWriteAndTheStateAfterTheLast) {
  std::vector<uint8_t> before(978), edited;
  for (size_t i = 0; i < before.size(); ++i) before[i] = uint8_t(i * 7);
  writeFile(game + "/FLAG2", before);
  writeFile(game + "/FLAG3", before);
  uint16_t h = open("FLAG2");
  EXPECT_FALSE(write(h, 10, {1, 2, 3}).carry);
  EXPECT_FALSE(write(h, 900, {4}).carry);
  close(h);
  // Opened again in the same run: still the one backup of the bytes before the run.
  changeByte("FLAG2", 11, 9);
  edited = readFile(game + "/FLAG2");
  changeByte("FLAG3", 0, 5);

  std::vector<backups::Run> all = runs();
  ASSERT_EQ(all.size(), 1u);
  const backups::Run& run = all[0];
  EXPECT_EQ(run.manifest.program, "test");
  ASSERT_EQ(run.manifest.files.size(), 2u);
  const backups::KeptFile& f = run.manifest.files[0];
  EXPECT_EQ(f.place.path, fs::canonical(game + "/FLAG2").string());
  EXPECT_FALSE(f.interleaved);
  std::vector<uint8_t> kept, after;
  EXPECT_EQ(backups::readKept(run, f, false, kept), "");
  EXPECT_EQ(kept, before);
  ASSERT_TRUE(f.written);
  EXPECT_EQ(backups::readKept(run, f, true, after), "");
  EXPECT_EQ(after, edited);
  EXPECT_EQ(f.after, (backups::FileState{978, backups::sha256Hex(edited)}));
  EXPECT_EQ(run.manifest.files[1].place.path, fs::canonical(game + "/FLAG3").string());
  // The folder and the kept copy that a message about a failed write can name.
  h = open("FLAG2");
  EXPECT_FALSE(write(h, 0, {0}).carry);
  dos::Failure why;
  std::unique_ptr<dos::File> same = dos::currentDrive().open(game + "/FLAG2", dos::Access::read, why);
  ASSERT_TRUE(same) << why.reason;
  EXPECT_EQ(backups::keptCopyOf(*same), run.folder + "/1");
  EXPECT_EQ(backups::keptFolderOf(*same), run.folder);
  close(h);
  // Nothing of the game folder is in the backups folder's place, and nothing else is in
  // the game folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(game), fs::directory_iterator()), 2);
}

// How far one run got: the files written, and the refused one's failure and bytes after.
struct Refusal {
  size_t written = 0;
  std::string reason;
  std::vector<uint8_t> left;
};

// A run keeps at most 256 files, and at most what a 64 KB manifest lists: the write of a
// file past either is refused before anything of it is written or kept, and the run
// stays whole and readable.
class StoreLimits : public Store {
 protected:
  // One byte changed in each of `names` (files of `dir`, each `bytes`) in one run, until a
  // write is refused.
  Refusal changeEachUntilRefused(const std::string& dir, const std::vector<std::string>& names,
                                 const std::vector<uint8_t>& bytes) {
    game = dir;
    for (const std::string& n : names) writeFile(dir + "/" + n, bytes);
    Refusal out;
    for (const std::string& n : names) {
      uint16_t h = open(n);
      machine::Registers r = write(h, 0, {7});
      close(h);
      if (r.carry) {
        out.reason = dos::lastFailure().reason;
        out.left = readFile(dir + "/" + n);
        break;
      }
      ++out.written;
    }
    return out;
  }
  // The run lists the files written, each with its bytes before and after.
  void expectTheRunListsTheFirst(size_t n, const std::vector<uint8_t>& bytes) {
    std::vector<backups::Run> all = runs();
    ASSERT_EQ(all.size(), 1u);
    ASSERT_EQ(all[0].manifest.files.size(), n);
    EXPECT_LE(fs::file_size(all[0].folder + "/manifest"), backups::MANIFEST_MAX_BYTES);
    // Its folder: the manifest and, for each file, the bytes before and after.
    EXPECT_EQ(std::distance(fs::directory_iterator(all[0].folder), fs::directory_iterator()),
              long(2 * n + 1));
    std::vector<uint8_t> after = bytes;
    after[0] = 7;
    for (const backups::KeptFile& f : all[0].manifest.files) {
      std::vector<uint8_t> kept;
      EXPECT_EQ(backups::readKept(all[0], f, false, kept), "");
      EXPECT_EQ(kept, bytes) << f.index;
      EXPECT_EQ(backups::readKept(all[0], f, true, kept), "");
      EXPECT_EQ(kept, after) << f.index;
    }
  }
};

TEST_F(StoreLimits, AFileBeyondARunsLimitIsRefusedAndNothingOfItWritten) {
  // Short paths (a folder of /tmp, names of four letters), so that 256 entries fit.
  char dir[] = "/tmp/v2p-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::vector<uint8_t> bytes(978, 6);
  std::vector<std::string> names;
  for (size_t i = 0; i <= backups::MANIFEST_MAX_FILES; ++i) names.push_back("F" + std::to_string(i));
  Refusal r = changeEachUntilRefused(dir, names, bytes);
  EXPECT_EQ(r.written, backups::MANIFEST_MAX_FILES);
  EXPECT_NE(r.reason.find("no backup could be kept in " + folder + " (too many files in one run)"),
            std::string::npos) << r.reason;
  EXPECT_EQ(r.left, bytes);
  expectTheRunListsTheFirst(backups::MANIFEST_MAX_FILES, bytes);
  fs::remove_all(dir);
}

TEST_F(StoreLimits, AFileBeyondWhatItsManifestCanListIsRefusedAndTheRunStaysReadable) {
  // Names of 200 letters: the manifest fills long before 256 files.
  const std::vector<uint8_t> bytes(978, 6);
  std::vector<std::string> names;
  for (size_t i = 0; i < backups::MANIFEST_MAX_FILES; ++i)
    names.push_back(std::string(200 - std::to_string(i).size(), 'F') + std::to_string(i));
  Refusal r = changeEachUntilRefused(game, names, bytes);
  EXPECT_GT(r.written, 0u);
  EXPECT_LT(r.written, backups::MANIFEST_MAX_FILES);
  EXPECT_NE(r.reason.find("no backup could be kept in " + folder +
                          " (the run's manifest would grow past 65536 bytes)"),
            std::string::npos) << r.reason;
  EXPECT_EQ(r.left, bytes);
  expectTheRunListsTheFirst(r.written, bytes);
}

TEST_F(Store, AChangeByAnotherProgramBetweenTwoWritesOfTheRunIsTold) {
  writeFile(game + "/unit.dat", std::vector<uint8_t>(1620, 1));
  changeByte("unit.dat", 0, 2);
  std::vector<uint8_t> other = readFile(game + "/unit.dat");
  other[100] = 9;
  writeFile(game + "/unit.dat", other);
  changeByte("unit.dat", 1, 3);
  std::vector<backups::Run> all = runs();
  ASSERT_EQ(all.size(), 1u);
  ASSERT_EQ(all[0].manifest.files.size(), 1u);
  EXPECT_TRUE(all[0].manifest.files[0].interleaved);
}

// Another process's run that started in the same microsecond, whole or still being kept,
// neither stops this one nor mixes with it.
TEST_F(Store, TwoRunsOfOneMicrosecondKeepTheirOwn) {
  backups::fixClock(1767225600, 42);  // 2026-01-01 00:00:00.000042 UTC
  const std::string id = "20260101T000000.000042Z";
  writeFile(game + "/FLAG0", std::vector<uint8_t>(978, 1));
  // The other run: its folder in place, and its temporary folder with a file half kept.
  changeByte("FLAG0", 0, 2);
  for (const std::string& other : {"." + id + ".tmp", "." + id + "-1.tmp"}) {
    fs::create_directories(folder + "/" + other);
    writeFile(folder + "/" + other + "/.1.tmp", std::string("theirs"));
  }
  // This run, in the same microsecond.
  machine::Config config;
  config.backups = settings;
  testing_support::powerOn(config);
  changeByte("FLAG0", 1, 3);
  backups::fixClock(0);
  std::vector<backups::Run> all;
  std::vector<backups::PassedOver> passed;
  ASSERT_EQ(backups::listRuns(folder, all, passed), "");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, id + "-2");
  EXPECT_EQ(all[1].id, id);
  std::vector<uint8_t> kept;
  EXPECT_EQ(backups::readKept(all[0], all[0].manifest.files[0], false, kept), "");
  std::vector<uint8_t> expected(978, 1);
  expected[0] = 2;
  EXPECT_EQ(kept, expected);
  std::vector<uint8_t> theirs = readFile(folder + "/." + id + ".tmp/.1.tmp");
  EXPECT_EQ(std::string(theirs.begin(), theirs.end()), "theirs");
}

// A run is named, and its manifest dated, by the UTC moment of its first keep: leap days,
// the century that is no leap year and the one that is, the last second of a year.
TEST_F(Store, ARunIsNamedByItsMomentInUtc) {
  const struct {
    int64_t seconds;
    int32_t microseconds;
    const char* id;
    const char* startedAt;
  } cases[] = {
      {1, 0, "19700101T000001.000000Z", "1970-01-01T00:00:01.000000Z"},
      {951868799, 999999, "20000229T235959.999999Z", "2000-02-29T23:59:59.999999Z"},
      {951868800, 0, "20000301T000000.000000Z", "2000-03-01T00:00:00.000000Z"},
      {1709251199, 1, "20240229T235959.000001Z", "2024-02-29T23:59:59.000001Z"},
      {1735689599, 0, "20241231T235959.000000Z", "2024-12-31T23:59:59.000000Z"},
      {4107542399, 0, "21000228T235959.000000Z", "2100-02-28T23:59:59.000000Z"},
      {4107542400, 0, "21000301T000000.000000Z", "2100-03-01T00:00:00.000000Z"},
      {253402300799, 0, "99991231T235959.000000Z", "9999-12-31T23:59:59.000000Z"},
  };
  writeFile(game + "/FLAG0", std::vector<uint8_t>(978, 1));
  for (const auto& c : cases) {
    backups::fixClock(c.seconds, c.microseconds);
    machine::Config config;
    config.backups = settings;
    testing_support::powerOn(config);
    changeByte("FLAG0", 0, 2);
    bool found = false;
    for (const backups::Run& r : runs()) {
      if (r.id != c.id) continue;
      found = true;
      EXPECT_EQ(r.manifest.startedAt, c.startedAt);
    }
    EXPECT_TRUE(found) << c.id;
  }
  backups::fixClock(0);
}

TEST_F(Store, OffKeepsNothing) {
  settings.on = false;
  machine::Config config;
  config.backups = settings;
  testing_support::powerOn(config);
  writeFile(game + "/FLAG0", std::vector<uint8_t>(978, 0));
  changeByte("FLAG0", 0, 1);
  EXPECT_FALSE(fs::exists(root + "/state"));
  EXPECT_EQ(readFile(game + "/FLAG0")[0], 1);
}

// A kept run written as the store writes one, dated `n` seconds into a day, with one
// file of `bytes` bytes (sparse: the limits count lengths, and a test's disk stays free).
void fakeRun(const std::string& folder, int n, uint64_t bytes) {
  char id[64];
  std::snprintf(id, sizeof id, "20260101T%02d%02d%02d.000000Z", n / 3600, n / 60 % 60, n % 60);
  std::string dir = folder + "/" + id;
  fs::create_directories(dir);
  backups::Manifest m;
  m.program = "test";
  char t[64];
  std::snprintf(t, sizeof t, "2026-01-01T%02d:%02d:%02d.000000Z", n / 3600, n / 60 % 60, n % 60);
  m.startedAt = t;
  backups::KeptFile f;
  f.index = 1;
  f.place.path = "/nowhere/FLAG0";
  f.kept = t;
  f.before = {bytes, std::string(64, '0')};
  m.files.push_back(f);
  writeFile(dir + "/manifest", backups::formatManifest(m));
  int fd = ::open((dir + "/1").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t(bytes)), 0);
  ::close(fd);
}

TEST_F(Store, TwoHundredAndFiftyRunsKeepTheNewestTwoHundred) {
  for (int n = 0; n < 249; ++n) fakeRun(folder, n, 978);
  writeFile(game + "/FLAG0", std::vector<uint8_t>(978, 0));
  changeByte("FLAG0", 0, 1);
  std::vector<backups::Run> left = runs();
  ASSERT_EQ(left.size(), 200u);
  EXPECT_EQ(left[0].manifest.program, "test");
  EXPECT_EQ(left[0].manifest.files[0].place.path, fs::canonical(game + "/FLAG0").string());
  // The 50 oldest went: the oldest left is the 51st.
  EXPECT_EQ(left.back().id, "20260101T000050.000000Z");
}

TEST_F(Store, TwentyFiveMegabytesKeepTwenty) {
  for (int n = 0; n < 25; ++n) fakeRun(folder, n, backups::MEGABYTE);
  writeFile(game + "/FLAG0", std::vector<uint8_t>(978, 0));
  changeByte("FLAG0", 0, 1);
  std::vector<backups::Run> left = runs();
  uint64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) total += entry.file_size();
  EXPECT_LE(total, backups::DEFAULT_KEEP_BYTES);
  // The new run and the newest 19 of a megabyte each: a twentieth would pass the limit
  // by the manifests' and the new run's bytes.
  ASSERT_EQ(left.size(), 20u);
  EXPECT_EQ(left.back().id, "20260101T000006.000000Z");
}

TEST_F(Store, ADamagedOrForeignEntryIsNamedAndLeftAlone) {
  fakeRun(folder, 1, 10);
  fs::create_directories(folder + "/20260101T000002.000000Z");
  writeFile(folder + "/20260101T000002.000000Z/manifest", std::string("path /etc/passwd\n"));
  writeFile(folder + "/notes.txt", std::string("mine"));
  fs::create_directories(folder + "/.20260101T000003.000000Z.tmp");
  // A run elsewhere, whole, behind a link named as a run: never followed.
  std::string elsewhere = root + "/elsewhere";
  fakeRun(elsewhere, 4, 10);
  fs::create_directory_symlink(elsewhere + "/20260101T000004.000000Z",
                               folder + "/20260101T000004.000000Z");
  std::vector<backups::Run> out;
  std::vector<backups::PassedOver> passed;
  ASSERT_EQ(backups::listRuns(folder, out, passed), "");
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(passed.size(), 4u);
  EXPECT_EQ(passed[0].name, ".20260101T000003.000000Z.tmp");
  EXPECT_NE(passed[0].why.find("unfinished"), std::string::npos);
  EXPECT_EQ(passed[1].name, "20260101T000002.000000Z");
  EXPECT_NE(passed[1].why.find("line 1: not a v2pedit backup manifest"), std::string::npos);
  EXPECT_EQ(passed[2].name, "20260101T000004.000000Z");
  EXPECT_NE(passed[2].why.find("a symbolic link"), std::string::npos);
  EXPECT_EQ(passed[3].name, "notes.txt");
  // The limits remove runs only: what is no run stays, whatever the limit.
  backups::prune(folder, 1, 1, "");
  EXPECT_TRUE(fs::exists(folder + "/notes.txt"));
  EXPECT_TRUE(fs::exists(folder + "/20260101T000002.000000Z/manifest"));
  EXPECT_TRUE(fs::exists(elsewhere + "/20260101T000004.000000Z/manifest"));
}

// A run that stopped before its folder was in place leaves a temporary folder; a day
// later the next run's limits take it away, and a fresh one stays.
TEST_F(Store, AnUnfinishedBackupGoesAfterADay) {
  for (const char* name : {".20260101T000000.000001Z-7.tmp", ".20260101T000000.000002Z-8.tmp"}) {
    fs::create_directories(folder + "/" + name);
    writeFile(folder + "/" + name + "/1", std::string("kept"));
  }
  const time_t twoDaysAgo = time(nullptr) - 2 * 24 * 3600;
  struct timespec old[2] = {{twoDaysAgo, 0}, {twoDaysAgo, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (folder + "/.20260101T000000.000001Z-7.tmp").c_str(), old, 0), 0);
  writeFile(folder + "/.stale.tmp", std::string("a file, not a run's folder"));
  writeFile(game + "/FLAG0", std::vector<uint8_t>(978, 0));
  changeByte("FLAG0", 0, 1);
  EXPECT_FALSE(fs::exists(folder + "/.20260101T000000.000001Z-7.tmp"));
  EXPECT_TRUE(fs::exists(folder + "/.20260101T000000.000002Z-8.tmp/1"));
  EXPECT_TRUE(fs::exists(folder + "/.stale.tmp"));
}

TEST_F(Store, KeptBytesThatDoNotMatchTheirManifestAreRefused) {
  writeFile(game + "/FLAG1", std::vector<uint8_t>(978, 4));
  changeByte("FLAG1", 0, 1);
  std::vector<backups::Run> all = runs();
  ASSERT_EQ(all.size(), 1u);
  writeFile(all[0].folder + "/1", std::vector<uint8_t>(978, 5));
  std::vector<uint8_t> kept;
  EXPECT_NE(backups::readKept(all[0], all[0].manifest.files[0], false, kept).find("not the bytes"),
            std::string::npos);
  fs::remove(all[0].folder + "/1");
  fs::create_symlink(game + "/FLAG1", all[0].folder + "/1");
  EXPECT_NE(backups::readKept(all[0], all[0].manifest.files[0], false, kept), "");
}

}  // namespace
