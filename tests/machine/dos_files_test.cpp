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
TEST_F(DosFiles, AWriteCutShortSaysSo) {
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
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.ax, 16);
  EXPECT_EQ(dos::lastFailure().code, dos::ERROR_DISK_FULL);
  EXPECT_EQ(dos::lastFailure().operation, "write");
  call(0x3E00, h);
  EXPECT_EQ(readFile(dir + "/FLAG0"), std::vector<uint8_t>(16, 'b'));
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
