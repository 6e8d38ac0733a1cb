// The editor and v2ptool writing into a disk image whose host file cannot take the write:
// a sparse image on a full disk (a small tmpfs filled up, with a hole where unit.dat's
// second cluster lies) and an image on a read-only file system; and an image name that
// leads to a FIFO, which must be refused without releasing the program that waits to
// write into it.  Each case checks what the user is told and every byte of the image.
// The disks are tmpfs mounts in a namespace of their own (as root, or in a user namespace);
// where neither can be had, the tests that need one skip.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/rules.h"
#include "support/disk_images.h"
#include "support/gamefolder.h"
#include "support/support.h"

using namespace testing_support;
namespace img = testing_support::images;
namespace fs = std::filesystem;

namespace {

constexpr size_t PAGE = 4096;  // tmpfs's unit of holes and of space
constexpr size_t CLUSTER = 1024;

const std::vector<std::string> FLOPPY_2HD = {"-h", "2", "-s", "8", "-S", "3", "-c", "1", "-r", "6"};
const char* const FILES[] = {"FLAG0", "FLAG1", "FLAG2", "FLAG3", "unit.dat"};

// A tmpfs of `bytes`, for the test's life, in a mount namespace of its own (so that no
// mount reaches the host's): a child process enters one (with a user namespace of its
// own when it is not root, where it maps to root and may mount), mounts the tmpfs on a
// new folder and waits; this process and the programs it starts reach the folder as the
// child sees it, through /proc/CHILD/root.  Where the child can do neither, `mounted` is
// false and the tests that need a disk skip.
class SmallDisk {
 public:
  explicit SmallDisk(size_t bytes) {
    std::string folder = makeTempDir("small-disk");
    std::string options = "size=" + std::to_string(bytes);
    std::string uidMap = "0 " + std::to_string(getuid()) + " 1";
    std::string gidMap = "0 " + std::to_string(getgid()) + " 1";
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(toChild[1]);
      ::close(fromChild[0]);
      char ok = enter(uidMap, gidMap) &&
                        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0
                    ? 'y'
                    : 'n';
      if (::write(fromChild[1], &ok, 1) != 1) _exit(1);
      char c;
      while (::read(toChild[0], &c, 1) == 1) {
        ok = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0 ? 'y' : 'n';
        if (::write(fromChild[1], &ok, 1) != 1) _exit(1);
      }
      _exit(0);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    ask_ = toChild[1];
    answer_ = fromChild[0];
    char ok = 'n';
    mounted_ = pid_ > 0 && ::read(answer_, &ok, 1) == 1 && ok == 'y';
    dir_ = "/proc/" + std::to_string(pid_) + "/root" + folder;
  }
  ~SmallDisk() {
    ::close(ask_);  // the child's end of the pipe: it ends, and its mounts with it
    ::close(answer_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool mounted() const { return mounted_; }
  const std::string& dir() const { return dir_; }
  bool makeReadOnly() {
    char c = 'r', ok = 'n';
    return ::write(ask_, &c, 1) == 1 && ::read(answer_, &ok, 1) == 1 && ok == 'y';
  }
  // Fills what is left of the disk with a file of its own.
  void fill() {
    int fd = ::open((dir_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::vector<char> chunk(64 * 1024, 'f');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    while (::write(fd, chunk.data(), 1) > 0) {
    }
    ::close(fd);
  }

 private:
  // In the child: a mount namespace whose mounts stay its own.
  static bool enter(const std::string& uidMap, const std::string& gidMap) {
    if (geteuid() == 0) {
      if (::unshare(CLONE_NEWNS) != 0) return false;
    } else {
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
      auto put = [](const char* file, const std::string& text) {
        int fd = ::open(file, O_WRONLY);
        bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
        if (fd >= 0) ::close(fd);
        return ok;
      };
      if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", uidMap) ||
          !put("/proc/self/gid_map", gidMap))
        return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }

  pid_t pid_ = -1;
  int ask_ = -1, answer_ = -1;
  bool mounted_ = false;
  std::string dir_;
};

// A 2HD HDM image of the game folder `g` in GAMES\V2, with unit.dat's second cluster at
// the start of a page of the image file; `unitAt` is where unit.dat's data begins.
std::vector<uint8_t> gameImage(const std::string& dir, const GameFolder& g, size_t& unitAt) {
  for (int pad = 0; pad < 4; ++pad) {
    std::string v = img::formatVolume(dir, "volume", img::GEOMETRY_2HD.bytes(), 1024, FLOPPY_2HD);
    img::putFile(v, "AUTOEXEC.BAT", img::pattern("autoexec", 300));
    if (pad > 0) img::putFile(v, "GAMES/V2/PAD", img::pattern("pad", CLUSTER * size_t(pad)));
    for (const char* f : FILES) {
      std::string name = f;
      img::putFile(v, "GAMES/V2/" + name, name == "unit.dat" ? g.unit : g.flags[name[4] - '0']);
    }
    img::putFile(v, "GAMES/V2/README.TXT", img::pattern("readme", 3000));
    std::vector<uint8_t> bytes = img::hdm(img::readBytes(v)).bytes;
    auto found = std::search(bytes.begin(), bytes.end(), g.unit.begin(), g.unit.begin() + CLUSTER);
    EXPECT_NE(found, bytes.end());
    if (found == bytes.end()) return {};
    unitAt = size_t(found - bytes.begin());
    // The data goes on in the next cluster, as mtools writes a file.
    EXPECT_TRUE(std::equal(g.unit.begin(), g.unit.end(), bytes.begin() + long(unitAt)));
    if ((unitAt + CLUSTER) % PAGE == 0) return bytes;
  }
  ADD_FAILURE() << "unit.dat's second cluster never started a page";
  return {};
}

// Unit 10 at level 2 (record 28, bytes 1008-1043 of unit.dat): its attack lies in the
// file's first cluster, its hit points in the second.
const char* const RAISE_ATTACK_AND_HP =
    "key RETURN\nkey DOWN 2\nkey RETURN\n"  // the character list
    "key DOWN 9\nkey RETURN\n"              // unit 10
    "key DOWN\nkey RETURN\n"                // level 2: record 28
    "click left 252 135\n"                  // attack raised
    "click left 252 207\n"                  // hp raised
    "key ESC\ntype y\n"                     // the save question: yes
    "key ESC\ntype y\n";                    // the main menu, the end

}  // namespace

// The image lies on a full disk with a hole under unit.dat's second cluster: the write
// cannot have that sector, so it is refused before a byte changes ("the disk is full"),
// by v2ptool and by the editor alike.  Once the disk has room again, the same change is
// written whole.
TEST(ImageWrites, ASparseImageOnAFullDiskRefusesTheWriteWhole) {
  SmallDisk disk(4 * 1024 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (no root, no user namespaces)";
  GameFolder g = makeGameFolder("image-sparse", 51);
  size_t unitAt = 0;
  std::vector<uint8_t> bytes = gameImage(makeTempDir("image-sparse-build"), g, unitAt);
  ASSERT_FALSE(bytes.empty());
  std::string image = disk.dir() + "/game.hdm";
  writeFile(image, bytes);
  int fd = ::open(image.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(unitAt + CLUSTER),
                        off_t(PAGE)),
            0);
  ::close(fd);
  disk.fill();
  const std::vector<uint8_t> before = readFile(image);
  std::string work = makeTempDir("image-sparse-work");

  RunResult t = runProgram("v2ptool", work, {}, {"--disk", image, "set-param", "10", "2", "attack", "77"});
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(lines(t.err),
            (std::vector<std::string>{"書き込みエラー (unit.dat)",
                                      "v2ptool: " + image + "::\\GAMES\\V2\\UNIT.DAT: cannot write: the disk "
                                      "image cannot hold the write: the disk is full; nothing was "
                                      "written"}))
      << t.err;
  EXPECT_EQ(t.out, "");
  EXPECT_EQ(readFile(image), before);

  RunResult e = runHeadless(work, RAISE_ATTACK_AND_HP, {"V2PEDIT_DISK=" + image});
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_NE(e.out.find("書き込みエラー (unit.dat)"), std::string::npos) << e.out;
  EXPECT_NE(e.err.find("the disk is full; nothing was written"), std::string::npos) << e.err;
  EXPECT_EQ(readFile(image), before);

  // Room again: the change is written, and only its bytes differ.
  fs::remove(disk.dir() + "/filler");
  t = runProgram("v2ptool", work, {}, {"--disk", image, "set-param", "10", "2", "attack", "77"});
  EXPECT_EQ(t.status, 0) << t.err;
  std::vector<uint8_t> after = readFile(image);
  EXPECT_EQ(differingBytes(before, after), (std::vector<size_t>{unitAt + 28 * 36 + 2}));
  EXPECT_EQ(after[unitAt + 28 * 36 + 2], 77);
}

// The image lies on a file system mounted read-only: the reason says that, as the system
// gives it, and not that permission is lacking.
TEST(ImageWrites, AnImageOnAReadOnlyFileSystemSaysSo) {
  SmallDisk disk(4 * 1024 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (no root, no user namespaces)";
  GameFolder g = makeGameFolder("image-rofs", 52);
  size_t unitAt = 0;
  std::vector<uint8_t> bytes = gameImage(makeTempDir("image-rofs-build"), g, unitAt);
  ASSERT_FALSE(bytes.empty());
  std::string image = disk.dir() + "/game.hdm";
  writeFile(image, bytes);
  ASSERT_TRUE(disk.makeReadOnly());
  std::string work = makeTempDir("image-rofs-work");
  RunResult t = runProgram("v2ptool", work, {}, {"--disk", image, "set-level", "FLAG0", "1", "2"});
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(lines(t.err),
            (std::vector<std::string>{"オープンに失敗しました (FLAG0)",
                                      "v2ptool: " + image + "::\\GAMES\\V2\\FLAG0: cannot open: " + image +
                                          " opens for reading only: read-only file system; "
                                          "nothing written"}))
      << t.err;
  RunResult e = runHeadless(work, "key RETURN\nkey DOWN\nkey RETURN\nkey RETURN\nkey RETURN\nkey ESC\ntype y\n",
                            {"V2PEDIT_DISK=" + image});
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_NE(e.err.find("opens for reading only: read-only file system"), std::string::npos) << e.err;
  EXPECT_EQ(e.err.find("permission"), std::string::npos) << e.err;
  EXPECT_EQ(readFile(image), bytes);
}

// A FIFO named as the image, with a program blocked writing into it: v2ptool and the
// editor refuse it without opening it, so the writer stays blocked until the test reads,
// and then writes all it has and ends normally (not killed by SIGPIPE).
TEST(ImageWrites, AFifoGivenAsTheImageIsRefusedWithoutBeingOpened) {
  struct Case {
    const char* name;
    bool editor;
  } cases[] = {{"v2ptool", false}, {"editor", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = makeTempDir("image-fifo");
    std::string fifo = dir + "/game.hdm";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      int fd = ::open(fifo.c_str(), O_WRONLY);  // waits for a reader
      if (fd < 0) _exit(2);
      const char said[] = "written";
      _exit(::write(fd, said, sizeof said) == ssize_t(sizeof said) ? 0 : 3);
    }
    // The writer waits inside its open before the run starts anything else.
    ASSERT_TRUE(waitUntil([writer] { return syscallOf(writer) == SYS_openat; }, 30000));
    RunResult r = c.editor ? runHeadless(dir, "key ESC\ntype y\n", {"V2PEDIT_DISK=" + fifo})
                           : runProgram("v2ptool", dir, {}, {"--disk", fifo, "show"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(fifo + ": cannot open the disk image: it is a FIFO, not a regular file"),
              std::string::npos)
        << r.err;
    // Now the test reads: the writer comes, and what it writes arrives.
    int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (got.size() < 8 && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[16];
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, size_t(n));
    }
    ::close(fd);
    EXPECT_EQ(got, std::string("written", 8));
    if (got.size() < 8) ::kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

// The process's file size limit falls inside what a write into the image goes over: at
// the start of unit.dat's second cluster (the first cluster written whole, the second
// refused), inside the second cluster before the hit points, and inside the first cluster
// before the attack (each a write that stops partway through a piece).  The pieces that
// reached the image are put back and nothing else is touched, so the image is as it was
// and the message says so; the cause names the limit.  By v2ptool and the editor alike.
TEST(ImageWrites, AWriteStoppedByTheFileSizeLimitIsPutBackWhole) {
  GameFolder g = makeGameFolder("image-fsize", 53);
  size_t unitAt = 0;
  const std::vector<uint8_t> bytes = gameImage(makeTempDir("image-fsize-build"), g, unitAt);
  ASSERT_FALSE(bytes.empty());
  const size_t limits[] = {unitAt + CLUSTER, unitAt + CLUSTER + 6, unitAt + 1000};
  for (size_t limit : limits) {
    SCOPED_TRACE(limit - unitAt);
    std::string work = makeTempDir("image-fsize-work");
    std::string image = work + "/game.hdm";
    writeFile(image, bytes);
    writeFile(work + "/script.txt", std::string(RAISE_ATTACK_AND_HP));
    std::string prlimit = "exec /usr/bin/prlimit --fsize=" + std::to_string(limit) + " '" +
                          binaryDir() + "/";
    std::string cause = "cannot write: the image could not be written: the process may write "
                        "no byte past the first " + std::to_string(limit) + " of a file (its "
                        "file size limit); the bytes it had written were put back, so the file "
                        "is as it was";

    RunResult t = runProgram("/bin/sh", work, {},
                             {"-c", prlimit + "v2ptool' --disk game.hdm set-param 10 2 hp 77"});
    EXPECT_EQ(t.status, 1);
    const std::string unitDat = "game.hdm::\\GAMES\\V2\\UNIT.DAT: ";
    EXPECT_EQ(lines(t.err), (std::vector<std::string>{"書き込みエラー (unit.dat)",
                                                      "v2ptool: " + unitDat + cause + "; nothing changed"}))
        << t.err;
    EXPECT_EQ(t.out, "");
    EXPECT_EQ(readFile(image), bytes);

    RunResult e = runProgram("/bin/sh", work,
                             {"V2PEDIT_FRONTEND=headless", "V2PEDIT_SCRIPT=script.txt",
                              "V2PEDIT_DISK=game.hdm"},
                             {"-c", prlimit + "v2pedit'"});
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_NE(e.out.find("書き込みエラー (unit.dat)"), std::string::npos) << e.out;
    EXPECT_NE(e.err.find("v2pedit: " + unitDat + cause + "\n"), std::string::npos) << e.err;
    EXPECT_EQ(e.err.find("damaged"), std::string::npos) << e.err;
    EXPECT_EQ(readFile(image), bytes);
  }
}
