// The map between the program's DOS paths and the host's: PATH as the front ends hand it
// over, and the paths INT 21h takes and gives, each mapped for the file functions and
// handed back to the program as it wrote it.
#include "machine/dos/paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/cpu.h"
#include "machine/dos/dos_files.h"
#include "machine/memory.h"
#include "support/support.h"

namespace {

namespace dos = machine::dos;

TEST(DosPaths, HostPathsGoBackAndForthUnchanged) {
  const struct {
    const char* host;
    const char* dos;
  } cases[] = {
      {"/home/user/game/FLAG0", "\\home\\user\\game\\FLAG0"},
      {"relative/unit.dat", "relative\\unit.dat"},
      {"/", "\\"},
      {"", ""},
      {"/odd\\name/x", "\\odd/name\\x"},  // a host name holding a backslash
      {"game.hdi::\\GAMES\\V2/FLAG0", "game.hdi::/GAMES/V2\\FLAG0"},  // a disk image's folder
      {"/a:b/c;d", "\\a:b\\c;d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos::dosPath(c.host), c.dos) << c.host;
    EXPECT_EQ(dos::hostPath(c.dos), c.host) << c.dos;
  }
}

// Messages name a file inside a disk image with DOS's separator throughout the image's
// part; a host path stays as it is.
TEST(DosPaths, APathIsShownWithOneSeparatorInsideAnImage) {
  const struct {
    const char* host;
    const char* shown;
  } cases[] = {
      {"/g/game.hdi::\\GAMES\\V2/FLAG0", "/g/game.hdi::\\GAMES\\V2\\FLAG0"},
      {"game.hdm::\\/unit.dat", "game.hdm::\\unit.dat"},  // in the root folder
      {"/home/user/game/FLAG0", "/home/user/game/FLAG0"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(dos::shownPath(c.host), c.shown) << c.host;
}

TEST(DosPaths, HostPathListBecomesDosList) {
  const struct {
    const char* host;
    const char* dos;
  } cases[] = {
      {"/usr/bin:/tmp/game", "\\usr\\bin;\\tmp\\game"},
      {"a:b:c", "a;b;c"},
      {"a::b", "a;;b"},  // the empty folder is the current one, in either list
      {":a", ";a"},
      {"a:", "a;"},
      {"", ""},
      {"/x;y:/z", "\\z"},  // a ';' in a folder's name: DOS cannot name it
      {"/z:/x;y", "\\z"},
      {"/x;y", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(dos::dosPathList(c.host), c.dos) << c.host;
}

TEST(DosPaths, OnlyPathIsWrittenTheDosWay) {
  std::vector<std::string> host = {"PATHX=/a:/b", "XPATH=/a:/b", "PATH=/a:/b", "HOME=/h",
                                   "PATH=", "E="};
  std::vector<std::string> want = {"PATHX=/a:/b", "XPATH=/a:/b", "PATH=\\a;\\b", "HOME=/h",
                                   "PATH=", "E="};
  EXPECT_EQ(dos::dosEnvironment(host), want);
}

// The path the program hands to INT 21h is its own buffer: after the call it holds what
// the program wrote, whatever the call did with it.
class DosPathCalls : public ::testing::Test {
 protected:
  static constexpr uint16_t SEG = 0x2000, PATH_AT = 0x0000;
  void SetUp() override {
    testing_support::powerOn();
    dir = testing_support::makeTempDir("dospaths");
    std::filesystem::create_directory(dir + "/we\\ird");
    testing_support::writeFile(dir + "/we\\ird/FLAG2", std::string("x"));
  }
  machine::Registers call(uint16_t ax, const std::string& path) {
    std::memset(machine::at(SEG, PATH_AT), 0, dos::PATH_BYTES);
    std::memcpy(machine::at(SEG, PATH_AT), path.data(), path.size());
    machine::Registers r;
    r.ax = ax;
    r.cx = 0x37;  // 4Eh: every kind of entry
    r.ds = SEG;
    r.dx = PATH_AT;
    machine::raiseInterrupt(0x21, r);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(machine::at(SEG, PATH_AT))), path)
        << "the program's path changed in the call " << std::hex << ax;
    return r;
  }
  std::string dir;
};

TEST_F(DosPathCalls, EachPathIsTheHostsForTheCallAndTheProgramsAfter) {
  const std::string file = dos::dosPath(dir) + "\\we/ird\\FLAG2";
  machine::Registers r = call(0x3D00, file);  // open
  ASSERT_FALSE(r.carry) << dos::lastFailure().reason;
  machine::Registers c;
  c.ax = 0x3E00;
  c.bx = r.ax;
  machine::raiseInterrupt(0x21, c);
  EXPECT_FALSE(call(0x4300, file).carry);  // attributes
  EXPECT_FALSE(call(0x4E00, file).carry);  // find first
  // A failure names the host's path, as the user knows it.
  EXPECT_TRUE(call(0x3D00, file + "X").carry);
  EXPECT_EQ(dos::lastFailure().path, dir + "/we\\ird/FLAG2X");
  // A path as the host writes it is no DOS path: its slashes are part of one name.
  EXPECT_TRUE(call(0x3D00, dir + "/we\\ird/FLAG2").carry);
}

TEST_F(DosPathCalls, ThePathOfTheLongestLengthIsGivenBackWhole) {
  // No ending zero within the bytes DOS reads: refused, and the buffer as it was.
  std::string full(dos::PATH_BYTES, 'a');
  full[3] = '\\';
  std::memcpy(machine::at(SEG, PATH_AT), full.data(), full.size());
  *machine::at(SEG, PATH_AT + dos::PATH_BYTES) = 0x5A;
  machine::Registers r;
  r.ax = 0x3D00;
  r.ds = SEG;
  r.dx = PATH_AT;
  machine::raiseInterrupt(0x21, r);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(std::memcmp(machine::at(SEG, PATH_AT), full.data(), full.size()), 0);
  EXPECT_EQ(*machine::at(SEG, PATH_AT + dos::PATH_BYTES), 0x5A);  // not read as the path's
}

TEST_F(DosPathCalls, TheCurrentFolderComesBackTheDosWay) {
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir + "/we\\ird");
  machine::Registers r;
  r.ax = 0x4700;
  r.ds = SEG;
  r.si = PATH_AT;
  machine::raiseInterrupt(0x21, r);
  std::filesystem::current_path(before);
  ASSERT_FALSE(r.carry);
  std::string answer = reinterpret_cast<char*>(machine::at(SEG, PATH_AT));
  EXPECT_EQ(answer, dos::dosPath(dir) + "\\we/ird");
}

}  // namespace
