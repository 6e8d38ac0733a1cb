// The DOS file functions over the host's file system, called as the program calls them:
// registers, paths and buffers at far addresses.  Open, read, write in place, seek and
// close; the directory search with DOS's letter-case rule; the refusal of everything that
// is not a regular file, without blocking; the lock from open to close; the reason kept
// for function 59h.
#include "machine/dos/dos_files.h"
#include "machine/dos/paths.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/cpu.h"
#include "machine/memory.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;
namespace dos = machine::dos;
using machine::Registers;
using testing_support::readFile;
using testing_support::writeFile;

constexpr uint16_t SEG = 0x2000;
constexpr uint16_t PATH_AT = 0x0000;
constexpr uint16_t DATA_AT = 0x1000;
constexpr uint16_t DTA_AT = 0x3000;

class DosFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::powerOn();
    dir = testing_support::makeTempDir("dosfiles");
    dos::setFailureReport([this](const std::string& line) { reports.push_back(line); });
  }
  void TearDown() override { dos::setFailureReport(nullptr); }

  Registers call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Registers r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    r.ds = SEG;
    r.si = PATH_AT;
    machine::raiseInterrupt(0x21, r);
    return r;
  }
  // The program's paths are DOS paths: the host path `p` the DOS way.
  void putPath(const std::string& p) {
    std::string d = dos::dosPath(p);
    std::memcpy(machine::at(SEG, PATH_AT), d.c_str(), d.size() + 1);
  }
  // 3Dh: the handle, or 0 with the error in `error`.
  uint16_t open(const std::string& p, uint8_t mode, uint16_t* error = nullptr) {
    putPath(p);
    Registers r = call(uint16_t(0x3D00 | mode), 0, 0, PATH_AT);
    if (error) *error = r.carry ? r.ax : 0;
    return r.carry ? 0 : r.ax;
  }
  uint8_t* data() { return machine::at(SEG, DATA_AT); }

  std::string dir;
  std::vector<std::string> reports;
};

TEST_F(DosFiles, ReadsWritesInPlaceSeeksAndCloses) {
  writeFile(dir + "/FLAG0", std::string("0123456789"));
  uint16_t h = open(dir + "/FLAG0", 2);
  ASSERT_GE(h, 5);
  Registers r = call(0x3F00, h, 4, DATA_AT);
  ASSERT_FALSE(r.carry);
  EXPECT_EQ(r.ax, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data()), 4), "0123");
  r = call(0x4200, h, 0, 2);  // to 2 from the start
  ASSERT_FALSE(r.carry);
  EXPECT_EQ(r.ax, 2);
  std::memcpy(data(), "ab", 2);
  r = call(0x4000, h, 2, DATA_AT);
  ASSERT_FALSE(r.carry);
  EXPECT_EQ(r.ax, 2);
  r = call(0x4202, h, 0, 0);  // the end
  EXPECT_EQ(r.ax, 10);
  std::memcpy(data(), "XYZ", 3);
  call(0x4000, h, 3, DATA_AT);  // grows the file
  r = call(0x4201, h, 0xFFFF, 0xFFFF);  // one back
  EXPECT_EQ(r.ax, 12);
  r = call(0x3F00, h, 100, DATA_AT);
  EXPECT_EQ(r.ax, 1);
  r = call(0x3F00, h, 100, DATA_AT);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.ax, 0);  // the end
  EXPECT_EQ(dos::openHandles(), 1);
  EXPECT_FALSE(call(0x3E00, h).carry);
  EXPECT_EQ(dos::openHandles(), 0);
  EXPECT_EQ(readFile(dir + "/FLAG0"), (std::vector<uint8_t>{'0', '1', 'a', 'b', '4', '5', '6',
                                                            '7', '8', '9', 'X', 'Y', 'Z'}));
  r = call(0x3F00, h, 1, DATA_AT);  // closed
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, dos::ERROR_INVALID_HANDLE);
}

TEST_F(DosFiles, ReadOnlyAndWriteOnlyHandlesKeepToTheirAccess) {
  writeFile(dir + "/unit.dat", std::string("abc"));
  uint16_t h = open(dir + "/unit.dat", 0);
  ASSERT_NE(h, 0);
  Registers r = call(0x4000, h, 1, DATA_AT);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, dos::ERROR_ACCESS_DENIED);
  call(0x3E00, h);
  h = open(dir + "/unit.dat", 1);
  ASSERT_NE(h, 0);
  r = call(0x3F00, h, 1, DATA_AT);
  EXPECT_TRUE(r.carry);
  call(0x3E00, h);
  EXPECT_EQ(readFile(dir + "/unit.dat"), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

// What DOS's find and open make of each spelling in a folder.
TEST_F(DosFiles, LetterCaseRule) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    const char* asked;
    const char* found;  // "" for none
  } const cases[] = {
      {"exact", {"FLAG0"}, "FLAG0", "FLAG0"},
      {"other case", {"unit.DAT"}, "unit.dat", "unit.DAT"},
      {"exact wins", {"UNIT.DAT", "unit.dat", "Unit.dat"}, "unit.dat", "unit.dat"},
      {"first in byte order", {"unit.Dat", "UNIT.dat", "Unit.dat"}, "unit.dat", "UNIT.dat"},
      {"only ASCII letters fold", {"\x83\x41"}, "\x83\x61", ""},
      {"no extension added", {"FLAG0.DAT"}, "FLAG0", ""},
      {"a folder counts", {"FLAG1/"}, "flag1", "FLAG1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string d = testing_support::makeTempDir("case");
    for (const std::string& f : c.files) {
      if (f.back() == '/') fs::create_directory(d + "/" + f);
      else writeFile(d + "/" + f, f);
    }
    Registers set;
    set.ax = 0x1A00;
    set.ds = SEG;
    set.dx = DTA_AT;
    machine::raiseInterrupt(0x21, set);
    putPath(d + "/" + c.asked);
    Registers r = call(0x4E00, 0, 0x37, PATH_AT);
    if (*c.found == '\0') {
      EXPECT_TRUE(r.carry);
      EXPECT_EQ(r.ax, dos::ERROR_NO_MORE_FILES);
      continue;
    }
    ASSERT_FALSE(r.carry);
    EXPECT_STREQ(reinterpret_cast<char*>(machine::at(SEG, DTA_AT + 0x1E)), c.found);
    r = call(0x4300, 0, 0, PATH_AT);
    ASSERT_FALSE(r.carry);
    bool folder = std::string(c.found) == "FLAG1";
    EXPECT_EQ(r.cx & dos::ATTR_DIRECTORY, folder ? dos::ATTR_DIRECTORY : 0);
    if (folder) continue;
    uint16_t h = open(d + "/" + c.asked, 0);
    ASSERT_NE(h, 0);
    r = call(0x3F00, h, 20, DATA_AT);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data()), r.ax), c.found);
    call(0x3E00, h);
  }
}

TEST_F(DosFiles, CurrentFolderIsTheHostsFullPath) {
  fs::path before = fs::current_path();
  fs::current_path(dir);
  Registers r = call(0x4700);
  fs::current_path(before);
  ASSERT_FALSE(r.carry);
  // The DOS way: backslashes where the host has slashes.
  std::string answer = reinterpret_cast<char*>(machine::at(SEG, PATH_AT));
  EXPECT_EQ(answer, dos::dosPath(fs::path(dir).string()));
  EXPECT_EQ(answer.find('/'), std::string::npos) << answer;
  EXPECT_EQ(fs::path(dos::hostPath(answer)), fs::path(dir));
}

// Everything that is not a regular file is refused at once (a FIFO that nobody writes
// would hold an open or a read forever), with the reason kept for 59h.
TEST_F(DosFiles, OnlyRegularFilesOpen) {
  fs::create_directory(dir + "/folder");
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
  fs::create_symlink(dir + "/fifo", dir + "/link-to-fifo");
  fs::create_symlink("/dev/null", dir + "/device");
  fs::create_symlink(dir + "/nowhere", dir + "/dangling");
  fs::create_symlink(dir + "/loop-b", dir + "/loop-a");
  fs::create_symlink(dir + "/loop-a", dir + "/loop-b");
  writeFile(dir + "/read-only", std::string("x"));
  chmod((dir + "/read-only").c_str(), 0444);
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = dir + "/socket";
  bool haveSocket = socketPath.size() < sizeof address.sun_path;
  if (haveSocket) {
    std::strcpy(address.sun_path, socketPath.c_str());
    haveSocket = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  struct Case {
    const char* name;
    uint8_t mode;
    uint16_t code;
    const char* reason;
  } const cases[] = {
      {"folder", 2, dos::ERROR_ACCESS_DENIED, "a folder, not a file"},
      {"folder", 0, dos::ERROR_ACCESS_DENIED, "a folder, not a file"},
      {"fifo", 2, dos::ERROR_ACCESS_DENIED, "a FIFO, not a regular file"},
      {"fifo", 0, dos::ERROR_ACCESS_DENIED, "a FIFO, not a regular file"},
      {"link-to-fifo", 1, dos::ERROR_ACCESS_DENIED, "a FIFO, not a regular file"},
      {"device", 2, dos::ERROR_ACCESS_DENIED, "a device, not a regular file"},
      {"socket", 2, dos::ERROR_ACCESS_DENIED, "a socket, not a regular file"},
      {"dangling", 2, dos::ERROR_FILE_NOT_FOUND, "a symbolic link to nothing"},
      {"loop-a", 2, dos::ERROR_ACCESS_DENIED, "a loop of symbolic links"},
      {"read-only", 2, dos::ERROR_ACCESS_DENIED, "read-only: no one may write to it"},
      {"missing", 2, dos::ERROR_FILE_NOT_FOUND, "no such file"},
  };
  for (const Case& c : cases) {
    if (std::string(c.name) == "socket" && !haveSocket) continue;
    SCOPED_TRACE(c.name);
    reports.clear();
    uint16_t error = 0;
    EXPECT_EQ(open(dir + "/" + c.name, c.mode, &error), 0);
    EXPECT_EQ(error, c.code);
    EXPECT_EQ(dos::lastFailure().reason, c.reason);
    EXPECT_EQ(dos::openHandles(), 0);
    EXPECT_TRUE(reports.empty());  // only when the program asks
    Registers r = call(0x5900, 0);
    EXPECT_EQ(r.ax, c.code);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(std::string("/") + c.name + ": cannot open: " + c.reason),
              std::string::npos)
        << reports[0];
    call(0x5900, 0);
    EXPECT_EQ(reports.size(), 1u);  // handed on once
  }
  close(s);
  // A read-only file opens for reading.
  uint16_t h = open(dir + "/read-only", 0);
  EXPECT_NE(h, 0);
  call(0x3E00, h);
}

// An open for writing holds the file until its close; a second one waits, and gives up
// with the reason after the bounded wait.  Readers share.
TEST_F(DosFiles, LockFromOpenToClose) {
  dos::setLockWait(50);
  writeFile(dir + "/FLAG0", std::string("x"));
  std::string p = dir + "/FLAG0";
  uint16_t writer = open(p, 2);
  ASSERT_NE(writer, 0);
  uint16_t error = 0;
  EXPECT_EQ(open(p, 2, &error), 0);
  EXPECT_EQ(error, dos::ERROR_SHARING_VIOLATION);
  EXPECT_EQ(dos::lastFailure().reason, "another program has held its lock for more than 50 ms");
  EXPECT_EQ(open(p, 0, &error), 0);
  EXPECT_EQ(error, dos::ERROR_SHARING_VIOLATION);
  EXPECT_EQ(dos::openHandles(), 1);
  call(0x3E00, writer);
  uint16_t a = open(p, 0), b = open(p, 0);
  EXPECT_NE(a, 0);
  EXPECT_NE(b, 0);
  EXPECT_EQ(open(p, 2, &error), 0);
  EXPECT_EQ(error, dos::ERROR_SHARING_VIOLATION);
  call(0x3E00, a);
  call(0x3E00, b);
  writer = open(p, 2);
  EXPECT_NE(writer, 0);
  call(0x3E00, writer);
}

// A write that the file system stops part of the way says how much it wrote; the reason
// is kept.  (The limit on a file's size stands in for a full disk.)
// The file size limit stops the write at byte 16 of 40: what was written is put back and
// the file cut back to its 10 bytes; the write fails, and its cause says both.
TEST_F(DosFiles, AWriteCutShortIsUndoneAndSaysSo) {
  writeFile(dir + "/FLAG0", std::string(10, 'a'));
  uint16_t h = open(dir + "/FLAG0", 2);
  ASSERT_NE(h, 0);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 16;
  setrlimit(RLIMIT_FSIZE, &small);
  std::memset(data(), 'b', 40);
  Registers r = call(0x4000, h, 40, DATA_AT);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, dos::ERROR_DISK_FULL);
  EXPECT_EQ(dos::lastFailure().operation, "write");
  EXPECT_EQ(dos::lastFailure().reason,
            "the process may write no byte past the first 16 of a file (its file size limit); "
            "the bytes it had written were put back, so the file is as it was");
  EXPECT_FALSE(dos::lastFailure().mayBeDamaged);
  call(0x3E00, h);
  EXPECT_EQ(readFile(dir + "/FLAG0"), std::vector<uint8_t>(10, 'a'));
}

// A file of its full size, rewritten in place, with the limit inside it: the torn
// save file.  Every byte is the file's own again, and so is its size.
TEST_F(DosFiles, AWriteStoppedInsideTheFileLeavesEveryByteAsItWas) {
  std::vector<uint8_t> before(978);
  for (size_t i = 0; i < before.size(); ++i) before[i] = uint8_t(i * 7 + 3);
  writeFile(dir + "/FLAG0", before);
  uint16_t h = open(dir + "/FLAG0", 2);
  ASSERT_NE(h, 0);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 800;
  setrlimit(RLIMIT_FSIZE, &small);
  std::memset(data(), 0xFF, 978);
  Registers r = call(0x4000, h, 978, DATA_AT);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(r.carry);
  call(0x3E00, h);
  EXPECT_EQ(readFile(dir + "/FLAG0"), before);
}

// A drive in memory whose write call number `failCall` (from 0) takes only `partial` of
// its bytes, and, with `thenNothing`, every later call (the undo's) takes none.
struct Budget {
  std::vector<uint8_t> bytes;
  int failCall = -1;
  uint16_t partial = 0;
  bool thenNothing = false;
  int calls = 0;
};

class BudgetFile : public dos::File {
 public:
  explicit BudgetFile(Budget& b) : b_(b) {}
  bool read(uint32_t offset, uint8_t* out, uint16_t count, uint16_t& done, dos::Failure&) override {
    done = offset >= b_.bytes.size() ? 0 : uint16_t(std::min<size_t>(count, b_.bytes.size() - offset));
    std::copy_n(b_.bytes.begin() + offset, done, out);
    return true;
  }
  bool write(uint32_t offset, const uint8_t* in, uint16_t count, uint16_t& done,
             dos::Failure& why) override {
    int n = b_.calls++;
    done = count;
    if (n == b_.failCall) done = std::min(count, b_.partial);
    if (b_.thenNothing && b_.failCall >= 0 && n > b_.failCall) done = 0;
    if (b_.bytes.size() < offset + done) b_.bytes.resize(offset + done);
    std::copy_n(in, done, b_.bytes.begin() + offset);
    if (done == count) return true;
    why = dos::Failure{dos::ERROR_DISK_FULL, "MEM", "write", "the disk is full"};
    return false;
  }
  bool size(uint32_t& n, dos::Failure&) override {
    n = uint32_t(b_.bytes.size());
    return true;
  }
  bool truncate(uint32_t n, dos::Failure&) override {
    b_.bytes.resize(n);
    return true;
  }
  bool lock(bool, uint32_t, dos::Failure&) override { return true; }
  void unlock() override {}

 private:
  Budget& b_;
};

class BudgetDrive : public dos::Drive {
 public:
  explicit BudgetDrive(Budget& b) : b_(b) {}
  bool find(const std::string& path, dos::Entry& e, dos::Failure&) override {
    e = dos::Entry{path, dos::ATTR_ARCHIVE, uint32_t(b_.bytes.size())};
    return true;
  }
  std::unique_ptr<dos::File> open(const std::string&, dos::Access, dos::Failure&) override {
    return std::make_unique<BudgetFile>(b_);
  }
  bool currentFolder(std::string& f, dos::Failure&) override {
    f = "/";
    return true;
  }

 private:
  Budget& b_;
};

// Two writes on one handle (60 bytes, then 60 more that run 20 past the end), the second
// stopped after 10: both are undone, since the file is one write-back, and the file is
// cut back to its size.  Where the undo's writes fail too, the file may be damaged, and
// the cause says where its earlier bytes are kept when they are kept somewhere.
TEST_F(DosFiles, AFailedWriteUndoesTheHandlesEarlierWritesToo) {
  struct Case {
    const char* name;
    bool undoFails;
    std::string kept;
    std::string reason;
  } cases[] = {
      {"undone", false, "", "the disk is full; the bytes it had written were put back, so the file is as it was"},
      {"undo fails, no backup", true, "",
       "the disk is full; putting back the bytes it had written failed too (the disk is full), "
       "so the file may be damaged"},
      {"undo fails, a backup", true, "/state/v2pedit/backups/1/FLAG0",
       "the disk is full; putting back the bytes it had written failed too (the disk is full), "
       "so the file may be damaged; its earlier bytes are kept in /state/v2pedit/backups/1/FLAG0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Budget b;
    b.bytes.assign(100, 'a');
    b.failCall = 1;
    b.partial = 10;
    b.thenNothing = c.undoFails;
    dos::mountDrive(std::make_unique<BudgetDrive>(b));
    std::string asked;
    dos::setBackupLocator([&](const std::string& p) {
      asked = p;
      return c.kept;
    });
    uint16_t h = open("FLAG0", 2);
    ASSERT_NE(h, 0);
    std::memset(data(), 'b', 60);
    Registers r = call(0x4000, h, 60, DATA_AT);
    ASSERT_FALSE(r.carry);
    EXPECT_EQ(r.ax, 60);
    std::vector<uint8_t> written(100, 'b');
    std::fill(written.begin() + 60, written.end(), 'a');
    EXPECT_EQ(b.bytes, written);
    std::memset(data(), 'c', 60);
    r = call(0x4000, h, 60, DATA_AT);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, dos::ERROR_DISK_FULL);
    EXPECT_EQ(dos::lastFailure().reason, c.reason);
    EXPECT_EQ(dos::lastFailure().mayBeDamaged, c.undoFails);
    if (c.undoFails) {
      EXPECT_EQ(asked, "FLAG0");
      std::fill(written.begin() + 60, written.begin() + 70, 'c');
      EXPECT_EQ(b.bytes, written);
    } else {
      EXPECT_EQ(b.bytes, std::vector<uint8_t>(100, 'a'));
    }
    call(0x3E00, h);
    dos::setBackupLocator(nullptr);
  }
}

TEST_F(DosFiles, PowerOnClosesEveryHandle) {
  writeFile(dir + "/FLAG0", std::string("x"));
  dos::setLockWait(50);
  ASSERT_NE(open(dir + "/FLAG0", 2), 0);
  ASSERT_EQ(open(dir + "/FLAG0", 0), 0);  // held by the first
  testing_support::powerOn();
  EXPECT_EQ(dos::openHandles(), 0);
  EXPECT_NE(open(dir + "/FLAG0", 2), 0);  // the lock went with the handle
}

}  // namespace
