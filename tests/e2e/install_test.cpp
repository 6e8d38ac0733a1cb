// What `cmake --install` and tools/package put on a machine: the two programs, the desktop
// entry and the wrapper it starts, the icon and the man pages; the Debian package with its
// dependencies, unpacked into a scratch root, its programs run from there, and lintian's
// verdict on it.  Everything goes under the test's own folders.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/xvfb.h"
#include "support/session.h"
#include "support/support.h"
#include "wm/desktop.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// The program `name` along PATH, or empty.
std::string onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
  return "";
}

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& dir, const std::vector<std::string>& env = {}) {
  std::string exe = program.find('/') == std::string::npos ? onPath(program) : program;
  EXPECT_FALSE(exe.empty()) << program << " is not installed";
  return runProgram(exe.empty() ? "/nonexistent/" + program : exe, dir, env, args);
}

// A demo game folder made by this build's v2pdemo.
std::string demoFolder(const std::string& tag) {
  std::string dir = makeTempDir(tag);
  EXPECT_EQ(run(binaryDir() + "/v2pdemo", {dir}, dir).status, 0);
  return dir;
}

const char* const LEAVE_FROM_THE_MENU = "key RETURN\nshot menu.png\nkey ESC\ntype y\n";

// The installed editor, headless, shows its main menu in the demo folder and leaves; the
// installed v2ptool shows the same folder.
void runInstalledPrograms(const std::string& bin) {
  std::string demo = demoFolder("installed-demo");
  writeFile(demo + "/script.txt", std::string(LEAVE_FROM_THE_MENU));
  RunResult r = run(bin + "/v2pedit", {}, demo,
                    {"V2PEDIT_FRONTEND=headless", "V2PEDIT_SCRIPT=script.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fs::is_regular_file(demo + "/menu.png"));
  r = run(bin + "/v2ptool", {"show", demo}, demo);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("FLAG0"), std::string::npos) << r.out;
}

// Width and height from a PNG's header.
std::pair<int, int> pngSize(const std::string& path) {
  std::vector<uint8_t> b = readFile(path);
  if (b.size() < 24) return {0, 0};
  auto be = [&](size_t at) { return int(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]); };
  return {be(16), be(20)};
}

void expectInstalledTree(const std::string& usr) {
  struct Entry {
    const char* path;
    bool executable;
  };
  const Entry entries[] = {
      {"bin/v2pedit", true},
      {"bin/v2ptool", true},
      {"bin/v2pedit-open", true},
      {"share/applications/v2pedit.desktop", false},
      {"share/icons/hicolor/128x128/apps/v2pedit.png", false},
      {"share/man/man1/v2pedit.1.gz", false},
      {"share/man/man1/v2ptool.1.gz", false},
      {"share/man/man1/v2pedit-open.1.gz", false},
      {"share/doc/v2pedit/copyright", false},
      {"share/doc/v2pedit/changelog.gz", false},
  };
  // The SDL front end, when the build makes it a module of its own, is installed too, in
  // a folder of the editor's own that ldconfig does not search.
  if (fs::exists(binaryDir() + "/v2pedit-sdl.so")) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(usr + "/lib"))
      if (e.path().filename() == "v2pedit-sdl.so") found.push_back(e.path().string());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(fs::path(found[0]).parent_path().filename(), "v2pedit") << found[0];
    EXPECT_NE(fs::path(found[0]).parent_path().parent_path(), fs::path(usr + "/lib")) << found[0];
  }
  for (const Entry& e : entries) {
    std::string path = usr + "/" + e.path;
    EXPECT_TRUE(fs::is_regular_file(path)) << path;
    EXPECT_EQ(access(path.c_str(), X_OK) == 0, e.executable) << path;
  }
  EXPECT_EQ(pngSize(usr + "/share/icons/hicolor/128x128/apps/v2pedit.png"),
            std::make_pair(128, 128));
  RunResult r = run("desktop-file-validate", {usr + "/share/applications/v2pedit.desktop"}, usr);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out + r.err, "");
  // The man pages read without a warning, and their NAME lines are what apropos finds.
  for (const char* page : {"v2pedit", "v2ptool"}) {
    std::string path = usr + "/share/man/man1/" + page + ".1.gz";
    r = run("man", {"--warnings", "-E", "UTF-8", "-l", path}, usr,
            {"MANWIDTH=80", "LC_ALL=C.UTF-8", "MANPAGER=cat", "PAGER=cat"});
    EXPECT_EQ(r.status, 0) << page << ": " << r.err;
    EXPECT_EQ(r.err, "") << page;
    EXPECT_NE(r.out.find("EXIT STATUS"), std::string::npos) << r.out;
    r = run("lexgrog", {path}, usr);
    EXPECT_EQ(r.status, 0) << page << ": " << r.out;
    EXPECT_NE(r.out.find(std::string(": \"") + page + " - "), std::string::npos) << r.out;
  }
}

// The icon the build made is the desktop's tile, the emblem "V2P" over "EDT", eight times
// enlarged: every pixel has the ground's colour where the tile has ground and the
// emblem's colour elsewhere.
TEST(Install, TheIconIsTheDesktopEmblemAsTheEditorDrawsIt) {
  int width = 0, height = 0;
  std::vector<uint32_t> icon;
  ASSERT_TRUE(readPng(binaryDir() + "/v2pedit.png", width, height, icon));
  ASSERT_EQ(width, 128);
  ASSERT_EQ(height, 128);
  // In the A800h word of a line a set bit is ground; a word's low byte is its left half.
  auto ground = [](int x, int y) {
    uint16_t word = desktopTile[y * 4];
    uint8_t byte = uint8_t(x < 8 ? word : word >> 8);
    return (byte >> (7 - x % 8)) & 1;
  };
  uint32_t groundColour = icon[0], emblemColour = icon[(1 * 8) * 128 + 1 * 8];
  EXPECT_NE(groundColour, emblemColour);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x)
      ASSERT_EQ(icon[y * 128 + x], ground(x / 8, y / 8) ? groundColour : emblemColour)
          << x << "," << y;
}

TEST(Install, CmakeInstallPutsTheProgramsTheDesktopEntryTheIconAndTheManPagesInPlace) {
  std::string prefix = makeTempDir("install") + "/usr";
  RunResult r = run("cmake", {"--install", binaryDir(), "--prefix", prefix}, binaryDir());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expectInstalledTree(prefix);
  runInstalledPrograms(prefix + "/bin");
}

// The desktop entry starts v2pedit-open: the folder the user picks in zenity (or kdialog),
// nothing when the question is cancelled, the current folder without either program.
TEST(Install, TheDesktopWrapperStartsTheEditorInTheFolderTheUserPicks) {
  std::string prefix = makeTempDir("install-open") + "/usr";
  ASSERT_EQ(run("cmake", {"--install", binaryDir(), "--prefix", prefix}, binaryDir()).status, 0);
  std::string picked = demoFolder("open-picked"), here = demoFolder("open-here");
  std::string fakes = makeTempDir("open-fakes");
  struct Case {
    const char* what;
    const char* dialog;  // a stand-in for zenity or kdialog: its script, or null for none
    const char* name;
    int status;
    bool inPicked, inHere;  // where the editor's shot lands
  };
  std::string answer = "#!/bin/sh\necho '" + picked + "'\n";
  const Case cases[] = {
      {"zenity picks", answer.c_str(), "zenity", 0, true, false},
      {"kdialog picks", answer.c_str(), "kdialog", 0, true, false},
      {"zenity cancelled", "#!/bin/sh\nexit 1\n", "zenity", 0, false, false},
      {"no dialog program", nullptr, nullptr, 0, false, true},
  };
  for (const Case& c : cases) {
    // PATH holds the stand-in and the one tool the wrapper needs, so that a real zenity or
    // kdialog of this machine stays out.
    std::string bin = makeTempDir("open-bin");
    fs::create_symlink(onPath("dirname"), bin + "/dirname");
    if (c.dialog) {
      writeFile(bin + "/" + c.name, std::string(c.dialog));
      chmod((bin + "/" + c.name).c_str(), 0755);
    }
    writeFile(fakes + "/script.txt", std::string(LEAVE_FROM_THE_MENU));
    fs::remove(picked + "/menu.png");
    fs::remove(here + "/menu.png");
    RunResult r = run(prefix + "/bin/v2pedit-open", {}, here,
                      {"PATH=" + bin, "V2PEDIT_FRONTEND=headless",
                       "V2PEDIT_SCRIPT=" + fakes + "/script.txt"});
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_EQ(fs::exists(picked + "/menu.png"), c.inPicked) << c.what;
    EXPECT_EQ(fs::exists(here + "/menu.png"), c.inHere) << c.what;
  }
}

TEST(Package, TheDebianPackageInstallsAndRunsAndLintianFindsNothing) {
  std::string out = makeTempDir("package");
  // The maintainer is the packager's, as Debian's tools take it (no git identity here).
  const std::vector<std::string> packager = {"HOME=" + out, "GIT_CONFIG_NOSYSTEM=1",
                                             "DEBFULLNAME=Ada Packager",
                                             "DEBEMAIL=ada@packagers.example.net"};
  RunResult r = run("cpack", {"-G", "DEB", "--config", binaryDir() + "/CPackConfig.cmake", "-B", out},
                    out, packager);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string deb;
  for (const auto& e : fs::directory_iterator(out))
    if (e.path().extension() == ".deb") deb = e.path().string();
  ASSERT_FALSE(deb.empty()) << r.out;
  std::string arch = run("dpkg", {"--print-architecture"}, out).out;
  std::string version = run("dpkg-deb", {"-f", deb, "Version"}, out).out;
  EXPECT_EQ(fs::path(deb).filename().string(),
            "v2pedit_" + version.substr(0, version.find('\n')) + "_" +
                arch.substr(0, arch.find('\n')) + ".deb");

  EXPECT_EQ(run("dpkg-deb", {"-f", deb, "Maintainer"}, out).out,
            "Ada Packager <ada@packagers.example.net>\n");

  std::string depends = run("dpkg-deb", {"-f", deb, "Depends"}, out).out;
  for (const char* library : {"libsdl2-2.0-0", "libfreetype6", "libpng16-16"})
    EXPECT_NE(depends.find(library), std::string::npos) << depends;
  EXPECT_NE(run("dpkg-deb", {"-f", deb, "Recommends"}, out).out.find("xfonts-shinonome"),
            std::string::npos);

  std::string root = makeTempDir("package-root");
  ASSERT_EQ(run("dpkg-deb", {"-x", deb, root}, out).status, 0);
  std::cout << "package contents:\n" << run("dpkg-deb", {"-c", deb}, out).out << std::flush;
  expectInstalledTree(root + "/usr");
  runInstalledPrograms(root + "/usr/bin");

  if (onPath("lintian").empty()) X_UNAVAILABLE("lintian is not installed");
  r = run("lintian", {"--display-info", deb}, out, {"HOME=" + out});
  std::cout << "lintian:\n" << r.out << r.err << std::flush;
  EXPECT_EQ(r.status, 0) << r.out;
  std::istringstream lines(r.out);
  // Neither an error nor a warning (the lines lintian prints about running as root are no
  // verdict on the package).
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
    EXPECT_NE(line.rfind("W: ", 0), 0u) << line;
  }
}

// With no maintainer to be found, no package: cpack says what to set, and names no
// made-up address in its place.
TEST(Package, WithoutAMaintainerThePackagerIsToldWhatToSet) {
  std::string out = makeTempDir("package-nobody");
  RunResult r = run("cpack", {"-G", "DEB", "--config", binaryDir() + "/CPackConfig.cmake", "-B", out},
                    out,
                    {"HOME=" + out, "GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null",
                     "GIT_DIR=" + out + "/no-repository", "DEBFULLNAME=", "DEBEMAIL="});
  EXPECT_NE(r.status, 0);
  EXPECT_NE((r.out + r.err).find("the package needs a maintainer: set DEBFULLNAME and DEBEMAIL"),
            std::string::npos)
      << r.out << r.err;
  for (const auto& e : fs::directory_iterator(out)) EXPECT_NE(e.path().extension(), ".deb");
}

}  // namespace
