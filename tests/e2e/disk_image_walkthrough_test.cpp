// The editor and v2ptool on the game folder inside a PC-98 disk image of each format: the
// save-data and parameter walk-throughs give the same file bytes as on a host folder
// (read back with mtools), fsck.fat finds the volume clean, and a byte comparison of the
// whole image shows that only the files' data changed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <ostream>

#include "host/xvfb.h"
#include "support/disk_images.h"
#include "support/gamefolder.h"
#include "support/support.h"
#include "support/walkthroughs.h"

using namespace testing_support;
namespace img = testing_support::images;

namespace {

// The two walk-throughs of the end-to-end tests, without their pictures.
const std::string SAVE_EDIT = withoutShots(SAVE_EDIT_WALKTHROUGH);
const std::string UNIT_EDIT = withoutShots(UNIT_EDIT_WALKTHROUGH);

const char* const FILES[] = {"FLAG0", "FLAG1", "FLAG2", "FLAG3", "unit.dat"};

std::vector<uint8_t> original(const GameFolder& g, const std::string& name) {
  return name == "unit.dat" ? g.unit : g.flags[name[4] - '0'];
}

// The game folder's files after the two walk-throughs on the host.
struct HostResult {
  GameFolder game;
  std::vector<uint8_t> after[5];
};
const HostResult& onTheHost() {
  static HostResult r = [] {
    HostResult h{makeGameFolder("disk-walk-host", 3), {}};
    EXPECT_EQ(runHeadless(h.game.dir, SAVE_EDIT, {}).status, 0);
    EXPECT_EQ(runHeadless(h.game.dir, UNIT_EDIT, {}).status, 0);
    for (int i = 0; i < 5; ++i) h.after[i] = readFile(h.game.path(FILES[i]));
    return h;
  }();
  return r;
}

// A volume made by mtools holding the game folder's files in GAMES\V2.
std::vector<uint8_t> gameVolume(const std::string& dir, uint64_t bytes, uint32_t fatSector,
                                const std::vector<std::string>& extra) {
  const GameFolder& g = onTheHost().game;
  std::string v = img::formatVolume(dir, "volume", bytes, fatSector, extra);
  img::putFile(v, "AUTOEXEC.BAT", img::pattern("autoexec", 300));
  img::putFile(v, "GAMES/V2/PAD", img::pattern("pad", 200));
  for (const char* f : FILES) img::putFile(v, std::string("GAMES/V2/") + f, original(g, f));
  img::putFile(v, "GAMES/V2/README.TXT", img::pattern("readme", 3000));
  return img::readBytes(v);
}

const std::vector<std::string> FLOPPY_2HD = {"-h", "2", "-s", "8", "-S", "3", "-c", "1", "-r", "6"};

struct Format {
  const char* name;
  const char* file;  // the image's file name
  size_t volume;     // which of its volumes holds the game
  std::function<img::Image(const std::string& dir)> build;
};

// Log lines name the case rather than dumping its bytes.
void PrintTo(const Format& c, std::ostream* os) { *os << c.name; }

const Format FORMATS[] = {
    {"Hdm", "game.hdm", 0,
     [](const std::string& d) { return img::hdm(gameVolume(d, img::GEOMETRY_2HD.bytes(), 1024, FLOPPY_2HD)); }},
    {"Fdi", "game.fdi", 0,
     [](const std::string& d) {
       return img::fdi(gameVolume(d, img::GEOMETRY_2HD.bytes(), 1024, FLOPPY_2HD), img::GEOMETRY_2HD);
     }},
    {"D88", "game.d88", 0,
     [](const std::string& d) {
       return img::d88({{gameVolume(d, img::GEOMETRY_2HD.bytes(), 1024, FLOPPY_2HD),
                         img::GEOMETRY_2HD, false}});
     }},
    {"D98Of256ByteSectors", "game.d98", 0,
     [](const std::string& d) {
       img::Geometry g{256, 16, 2, 80};
       return img::d88({{gameVolume(d, g.bytes(), 512, {"-h", "2", "-s", "16"}), g, false}});
     }},
    {"Hdi", "game.hdi", 0,
     [](const std::string& d) {
       img::Geometry g{512, 17, 8, 40};
       auto hd = img::pc98Disk(g, {{1, 39, gameVolume(d, 39ull * 512 * 17 * 8, 512, {"-c", "1"}), "MS-DOS"}});
       return img::hdi(hd, g);
     }},
    {"HdiOf256ByteSectors", "game.hdi", 0,
     [](const std::string& d) {
       img::Geometry g{256, 33, 8, 40};
       auto hd = img::pc98Disk(g, {{1, 39, gameVolume(d, 39ull * 256 * 33 * 8, 1024, {}), "MS-DOS"}});
       return img::hdi(hd, g);
     }},
    {"Nhd", "game.nhd", 0,
     [](const std::string& d) {
       img::Geometry g{512, 17, 8, 40};
       auto hd = img::pc98Disk(g, {{1, 39, gameVolume(d, 39ull * 512 * 17 * 8, 512, {}), "MS-DOS"}});
       return img::nhd(hd, g);
     }},
};

class DiskImageWalkthrough : public ::testing::TestWithParam<Format> {};

size_t differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  return differingBytes(a, b).size() + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

// Checks the image after the edits: the files as on the host, fsck.fat clean, and no
// byte of the image changed but the files' own.
void expectSameAsOnTheHost(const std::string& dir, const img::Image& built, size_t volume,
                           const std::string& path) {
  const HostResult& host = onTheHost();
  img::Image after = built;
  after.bytes = img::readBytes(path);
  ASSERT_EQ(after.bytes.size(), built.bytes.size());
  std::string v = dir + "/volume-after";
  img::writeBytes(v, img::volumeOf(after, volume));
  img::fsck(v);
  size_t changedInFiles = 0;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(img::mtype(v, std::string("GAMES/V2/") + FILES[i]), host.after[i]) << FILES[i];
    changedInFiles += differing(original(host.game, FILES[i]), host.after[i]);
  }
  EXPECT_GT(changedInFiles, 0u);
  EXPECT_EQ(differing(built.bytes, after.bytes), changedInFiles);
  EXPECT_EQ(img::mtype(v, "GAMES/V2/README.TXT"), img::pattern("readme", 3000));
}

TEST_P(DiskImageWalkthrough, TheEditorWritesWhatItWritesOnTheHost) {
  const Format& f = GetParam();
  std::string dir = makeTempDir(std::string("disk-walk-") + f.name);
  img::Image built = f.build(dir);
  std::string path = dir + "/" + f.file;
  img::writeBytes(path, built.bytes);
  // The editor runs in a folder without game files: they can only come from the image.
  std::string work = makeTempDir("disk-walk-work");
  RunResult r = runHeadless(work, SAVE_EDIT, {"V2PEDIT_DISK=" + path});
  ASSERT_EQ(r.status, 0) << r.err;
  r = runHeadless(work, UNIT_EDIT, {"V2PEDIT_DISK=" + path});
  ASSERT_EQ(r.status, 0) << r.err;
  expectSameAsOnTheHost(dir, built, f.volume, path);
}

TEST_P(DiskImageWalkthrough, V2ptoolWritesWhatItWritesOnTheHost) {
  const Format& f = GetParam();
  std::string dir = makeTempDir(std::string("disk-tool-") + f.name);
  // The same edits as the walk-throughs, on a host folder and on the image.
  GameFolder g = makeGameFolder("disk-tool-host", 3);
  std::vector<std::vector<std::string>> edits = {
      {"set-level", "FLAG2", "5", "2"},   {"set-param", "5", "3", "attack", "54"},
      {"set-param", "5", "3", "hp", "250"}};
  for (auto& e : edits) ASSERT_EQ(runProgram("v2ptool", g.dir, {}, e).status, 0);
  img::Image built = f.build(dir);
  std::string path = dir + "/" + f.file;
  img::writeBytes(path, built.bytes);
  std::string work = makeTempDir("disk-tool-work");
  for (auto e : edits) {
    e.insert(e.begin(), {"--disk", path});
    RunResult r = runProgram("v2ptool", work, {}, e);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  RunResult shown = runProgram("v2ptool", work, {}, {"--disk", path, "show"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  // Inside the image, DOS's separator throughout.
  EXPECT_NE(shown.out.find(path + "::\\GAMES\\V2\\FLAG2"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("V2/"), std::string::npos) << shown.out;
  auto after = built;
  after.bytes = img::readBytes(path);
  std::string v = dir + "/volume-after";
  img::writeBytes(v, img::volumeOf(after, f.volume));
  img::fsck(v);
  for (const char* name : FILES)
    EXPECT_EQ(img::mtype(v, std::string("GAMES/V2/") + name), readFile(g.path(name))) << name;
}

// The backups of the files in the image: undo puts the image back byte for byte, a
// second undo puts the edit back, and restoring both runs, newest first, leaves the image
// as it was built.
TEST_P(DiskImageWalkthrough, UndoPutsTheImageBackByteForByte) {
  const Format& f = GetParam();
  std::string dir = makeTempDir(std::string("disk-undo-") + f.name);
  img::Image built = f.build(dir);
  std::string path = dir + "/" + f.file;
  img::writeBytes(path, built.bytes);
  std::string work = makeTempDir("disk-undo-work");
  std::vector<std::string> env = {"V2PEDIT_DISK=" + path, "XDG_STATE_HOME=" + dir + "/state"};
  ASSERT_EQ(runHeadless(work, SAVE_EDIT, env).status, 0);
  std::vector<uint8_t> saved = img::readBytes(path);
  ASSERT_EQ(runHeadless(work, UNIT_EDIT, env).status, 0);
  std::vector<uint8_t> edited = img::readBytes(path);
  ASSERT_NE(saved, built.bytes);
  ASSERT_NE(edited, saved);
  RunResult r = runProgram("v2ptool", work, env, {"undo"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The image, its partition on a hard disk (@1), the folder and the file.
  EXPECT_EQ(r.out.rfind("put back " + path, 0), 0u) << r.out;
  EXPECT_NE(r.out.find("::\\GAMES\\V2\\UNIT.DAT as it was before run"), std::string::npos) << r.out;
  EXPECT_EQ(img::readBytes(path), saved);
  r = runProgram("v2ptool", work, env, {"undo"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(img::readBytes(path), edited);
  RunResult h = runProgram("v2ptool", work, env, {"history"});
  EXPECT_NE(h.out.find("FLAG2: unit 5 level 1 -> 2"), std::string::npos) << h.out;
  // The runs: the two undos, then the parameter and the save-data walk-throughs.
  std::vector<std::string> ids;
  for (const std::string& line : lines(h.out))
    if (line.rfind(' ', 0) != 0) ids.push_back(line.substr(0, line.find(' ')));
  ASSERT_EQ(ids.size(), 4u) << h.out;
  for (size_t i : {2, 3}) {
    r = runProgram("v2ptool", work, env, {"restore", ids[i]});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(img::readBytes(path), built.bytes);
}

INSTANTIATE_TEST_SUITE_P(Each, DiskImageWalkthrough, ::testing::ValuesIn(FORMATS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DiskImageSetting, ABadImageIsNamedAndNothingStarts) {
  std::string dir = makeTempDir("disk-bad-setting");
  writeFile(dir + "/game.hdi", std::string(8192, 'x'));
  RunResult r = runEditor(dir, {"V2PEDIT_FRONTEND=headless", "V2PEDIT_DISK=game.hdi"}, {});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("V2PEDIT_DISK=game.hdi: game.hdi: not a valid HDI image"), std::string::npos)
      << r.err;
  RunResult t = runProgram("v2ptool", dir, {}, {"--disk", "game.hdi", "show"});
  EXPECT_EQ(t.status, 1);
  EXPECT_NE(t.err.find("game.hdi: not a valid HDI image"), std::string::npos) << t.err;
  EXPECT_EQ(readFile(dir + "/game.hdi"), std::vector<uint8_t>(8192, 'x'));
}

// A save file shorter in the image than the editor writes: the write is refused with the
// program's own message, and the image stays as it was.
TEST(DiskImageSetting, AFileThatWouldGrowIsRefused) {
  std::string dir = makeTempDir("disk-grow");
  const GameFolder& g = onTheHost().game;
  std::string v = img::formatVolume(dir, "volume", img::GEOMETRY_2HD.bytes(), 1024, FLOPPY_2HD);
  for (const char* f : FILES) {
    auto bytes = original(g, f);
    if (std::string(f) == "FLAG2") bytes.resize(900);
    img::putFile(v, std::string("GAMES/V2/") + f, bytes);
  }
  auto before = img::readBytes(v);
  std::string path = dir + "/game.hdm";
  img::writeBytes(path, before);
  RunResult r = runHeadless(makeTempDir("disk-grow-work"), SAVE_EDIT, {"V2PEDIT_DISK=" + path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\xE6\x9B\xB8\xE3\x81\x8D\xE8\xBE\xBC\xE3\x81\xBF\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC (FLAG2)"),
            std::string::npos) << r.out;  // 書き込みエラー (FLAG2)
  EXPECT_EQ(img::readBytes(path), before);
  img::fsck(path);
}

// Under --disk the files are looked for in the image's folder alone: the messages name it
// (never the current folder or PATH), and a host folder given with a file or to show is
// refused by name.  Nothing is written: the image and the host's file stay as they were.
TEST(DiskImageTool, MessagesNameTheImageFolderSearched) {
  std::string dir = makeTempDir("disk-tool-where");
  std::string v = img::formatVolume(dir, "volume", img::GEOMETRY_2HD.bytes(), 1024, FLOPPY_2HD);
  img::putFile(v, "GAMES/V2/FLAG0", img::pattern("FLAG0", 978));
  EXPECT_EQ(img::tool("mmd", {"-i", v, "::EMPTY"}).status, 0);
  const auto image = img::readBytes(v);
  img::writeBytes(dir + "/game.hdm", image);
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  const auto hostFlag = img::pattern("host FLAG0", 978);
  img::writeBytes(dir + "/sub/FLAG0", hostFlag);

  struct Case {
    const char* folder;  // after "game.hdm::"
    std::vector<std::string> args;
    int status;
    const char* says;  // a whole line of stderr
  };
  const Case cases[] = {
      {"\\EMPTY", {"show"}, 1,
       "v2ptool: no game file (FLAG0 to FLAG3, unit.dat) was found in game.hdm::\\EMPTY\n"},
      {"\\EMPTY", {"set-level", "FLAG0", "1", "1"}, 1,
       "v2ptool: FLAG0 was not found in game.hdm::\\EMPTY; nothing written\n"},
      {"\\EMPTY", {"set-param", "1", "1", "hp", "5"}, 1,
       "v2ptool: unit.dat was not found in game.hdm::\\EMPTY; nothing written\n"},
      {"\\EMPTY", {"set-level", "FLAG0", "Foo", "1"}, 1,
       "v2ptool: unit.dat was not found in game.hdm::\\EMPTY, so unit \"Foo\" cannot be looked "
       "up by name\n"},
      {"\\GAMES\\V2", {"set-level", "sub/FLAG0", "1", "1"}, 2,
       "v2ptool: FILE sub/FLAG0 names a host folder, and with --disk only game.hdm::\\GAMES\\V2 "
       "is searched: give FLAG0 alone, and a folder inside the image as --disk IMAGE::FOLDER\n"},
      {"\\GAMES\\V2", {"show", "sub"}, 2,
       "v2ptool: FOLDER sub is a host folder, and with --disk only game.hdm::\\GAMES\\V2 is "
       "searched: name a folder inside the image as --disk IMAGE::FOLDER\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--disk", std::string("game.hdm::") + c.folder};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = runProgram("v2ptool", dir, {}, args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("PATH"), std::string::npos) << r.err;
    EXPECT_EQ(img::readBytes(dir + "/game.hdm"), image);
    EXPECT_EQ(img::readBytes(dir + "/sub/FLAG0"), hostFlag);
  }
}

}  // namespace

namespace {

// tools/run with a disk image: the editor starts beside the image with V2PEDIT_DISK
// naming it, its partition, disk and folder kept as given.
TEST(DiskImageRun, ToolsRunStartsTheEditorOnTheImage) {
  std::string dir = makeTempDir("disk-run");
  std::string image = dir + "/Game.HDM";
  img::writeBytes(image, img::hdm(gameVolume(dir, img::GEOMETRY_2HD.bytes(), 1024, FLOPPY_2HD)).bytes);
  writeFile(dir + "/notes.txt", std::string("not an image"));
  std::string home = makeTempDir("disk-run-home");
  std::vector<std::string> env = {"V2P_RUN_DRY=1", "V2P_RUN_BUILD_DIR=" + binaryDir(),
                                  "HOME=" + home, "XDG_STATE_HOME=" + home + "/state",
                                  "PATH=/usr/bin:/bin"};
  struct Case {
    std::string arg, disk;
  } cases[] = {{"Game.HDM", image}, {"Game.HDM::\\GAMES\\V2", image + "::\\\\GAMES\\\\V2"},
               {"Game.HDM@1", image + "@1"}};
  for (const Case& c : cases) {
    RunResult r = runProgram(sourceDir() + "/tools/run", dir, env, {c.arg, "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "tools/run: would run in " + dir + ": V2PEDIT_DISK=" + c.disk + " " +
                         binaryDir() + "/v2pedit 1\n");
  }
  RunResult r = runProgram(sourceDir() + "/tools/run", dir, env, {"notes.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("tools/run: notes.txt is a file, not a folder or a disk image", 0), 0u)
      << r.err;
}

}  // namespace

namespace {

// The SDL window's title says which image and folder are being edited.
TEST(DiskImageRun, TheWindowTitleNamesTheImageAndFolder) {
  if (!host_test::haveProgram("xdotool")) X_UNAVAILABLE("xdotool is not installed");
  host_test::XServer x;
  if (!x.start(1280, 1024)) X_UNAVAILABLE(x.why());
  std::string dir = makeTempDir("disk-title");
  std::string image = dir + "/game.d88";
  img::writeBytes(image, img::d88({{gameVolume(dir, img::GEOMETRY_2HD.bytes(), 1024, FLOPPY_2HD),
                                    img::GEOMETRY_2HD, false}}).bytes);
  pid_t editor = host_test::startProgram({binaryDir() + "/v2pedit"}, dir,
                                         {"V2PEDIT_FRONTEND=sdl", "V2PEDIT_DISK=" + image,
                                          "XDG_CONFIG_HOME=" + dir, "HOME=" + dir});
  std::string window = host_test::waitForWindow(editor);
  ASSERT_FALSE(window.empty()) << "no window";
  auto name = host_test::runTool({"xdotool", "getwindowname", window});
  EXPECT_NE(name.out.find(image + "::\\GAMES\\V2"), std::string::npos) << name.out;
  host_test::endProgram(editor);
}

}  // namespace
