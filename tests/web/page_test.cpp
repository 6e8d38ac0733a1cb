// The page in Debian's headless Chromium (web/tests/page_driver.js, puppeteer-core),
// against the native headless build: the title and the main menu on the canvas, and F12's
// picture, equal the native pictures pixel for pixel; the walk-throughs, typed and clicked as the page's own
// events, give the native file bytes through "Open files" (the downloads of "Save changed
// files") and through "Open folder" (a folder of the origin-private file system, the kind
// of handle the picker gives, edited in place); a disk image made with mtools comes back
// with only the files' bytes changed and fsck.fat clean; the failures say what the native
// build says, and nothing is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>

#include "support/disk_images.h"
#include "support/gamefolder.h"
#include "support/session.h"
#include "support/support.h"
#include "support/walkthroughs.h"

using namespace testing_support;
namespace fs = std::filesystem;
namespace img = testing_support::images;

namespace {

const char* const GAME_FILES[] = {"FLAG0", "FLAG1", "FLAG2", "FLAG3", "unit.dat"};

std::string env(const char* name, const std::string& otherwise) {
  const char* v = std::getenv(name);
  return v && *v ? v : otherwise;
}
std::string webBuild() { return env("V2P_WEB_BUILD", sourceDir() + "/build-web"); }

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string readFileText(const std::string& path) {
  std::vector<uint8_t> bytes = readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

struct PageRun {
  RunResult run;
  std::string out;  // the driver's folder: NAME.rgba pictures, after/, messages.txt
  std::string messages() const { return readFileText(out + "/messages.txt"); }
};

// What a scenario asks beyond its files and script (see page_driver.js).
struct PageOptions {
  bool save = true;        // "Save changed files" at the end (Open files)
  std::string mouse;       // the page's mouse convention, chosen first ("" leaves 0)
  bool noPicker = false;   // no File System Access API
  bool restart = false;    // a key once the program has ended
  bool plainTypes = false; // the module served as application/octet-stream
};

// Runs the page through one scenario (see page_driver.js).
PageRun runPage(const std::string& tag, const std::string& mode,
                const std::vector<std::string>& files, const std::string& script, bool ends,
                const PageOptions& o = {}) {
  PageRun p{{}, makeTempDir("page-" + tag)};
  std::string json = "{\"site\": " + jsonString(webBuild() + "/site") + ", \"out\": " + jsonString(p.out) +
                     ", \"mode\": " + jsonString(mode) + ", \"ends\": " + (ends ? "true" : "false") +
                     ", \"save\": " + (o.save ? "true" : "false") +
                     (o.mouse.empty() ? "" : ", \"mouse\": " + jsonString(o.mouse)) +
                     (o.noPicker ? ", \"noPicker\": true" : "") +
                     (o.restart ? ", \"restart\": true" : "") +
                     (o.plainTypes ? ", \"plainTypes\": true" : "") + ", \"files\": [";
  for (size_t i = 0; i < files.size(); ++i)
    json += (i ? ", " : "") + std::string("{\"name\": ") + jsonString(fs::path(files[i]).filename()) +
            ", \"path\": " + jsonString(files[i]) + "}";
  json += "], \"script\": [";
  std::vector<std::string> steps = lines(script);
  for (size_t i = 0; i < steps.size(); ++i) json += (i ? ", " : "") + jsonString(steps[i]);
  json += "]}";
  writeFile(p.out + "/scenario.json", json);
  p.run = runProgram(env("V2P_NODE", "/usr/bin/node"), p.out,
                     {"V2P_PAGE_TESTS=" + webBuild() + "/page-tests"},
                     {sourceDir() + "/web/tests/page_driver.js", p.out + "/scenario.json"});
  return p;
}

// The canvas as the driver saved it, as readPng gives a picture.
std::vector<uint32_t> canvasPicture(const PageRun& p, const std::string& name) {
  std::vector<uint8_t> bytes = readFile(p.out + "/" + name + ".rgba");
  std::vector<uint32_t> px(bytes.size() / 4);
  for (size_t i = 0; i < px.size(); ++i)
    px[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 |
            uint32_t(bytes[4 * i + 2]) << 16 | uint32_t(bytes[4 * i + 3]) << 24;
  return px;
}

void expectSamePicture(const PageRun& p, const std::string& name, const std::string& png) {
  int w = 0, h = 0;
  std::vector<uint32_t> native;
  ASSERT_TRUE(readPng(png, w, h, native)) << png;
  std::vector<uint32_t> page = canvasPicture(p, name);
  ASSERT_EQ(page.size(), native.size()) << name;
  size_t differing = 0;
  for (size_t i = 0; i < page.size(); ++i) differing += page[i] != native[i];
  EXPECT_EQ(differing, 0u) << name << ": the canvas differs from " << png;
}

void expectPageDidIt(const PageRun& p) {
  ASSERT_EQ(p.run.status, 0) << p.run.out << p.run.err;
}

bool haveBrowser() {
  return fs::exists(webBuild() + "/site/v2pedit-page.wasm") &&
         fs::exists(webBuild() + "/page-tests/node_modules/puppeteer-core");
}

// A copy of the game folder of the walk-throughs, and the native run's outcome in it.
struct Native {
  GameFolder game;
  std::string dir;  // where the native run left its files and pictures
  RunResult run;
};
Native nativeRun(const std::string& tag, const std::string& script, const std::string& mouse) {
  Native n{makeGameFolder("page-game-" + tag, 3), {}, {}};
  n.dir = makeTempDir("page-native-" + tag);
  for (const char* f : GAME_FILES) fs::copy_file(n.game.path(f), n.dir + "/" + f);
  writeFile(n.dir + "/script.txt", script);
  // The page gives the program the convention's argument, as the command line would.
  n.run = runEditor(n.dir, {"V2PEDIT_FRONTEND=headless", "V2PEDIT_SCRIPT=script.txt"},
                    {mouse.empty() ? "0" : mouse});
  fs::remove(n.dir + "/script.txt");
  return n;
}

std::vector<std::string> gameFilePaths(const GameFolder& g) {
  std::vector<std::string> paths;
  for (const char* f : GAME_FILES) paths.push_back(g.path(f));
  return paths;
}

// A demo game folder holding the native build's title picture, title.png.
std::string demoWithNativeTitle(const std::string& tag) {
  std::string demo = makeTempDir(tag);
  EXPECT_EQ(runProgram("v2pdemo", demo, {}, {demo}).status, 0);
  RunResult native = runHeadless(demo, "shot title.png\n");
  EXPECT_EQ(native.status, 3) << native.err;
  return demo;
}

class WebPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(haveBrowser()) << "no page or puppeteer-core in " << webBuild()
                               << " (tools/web --build and tools/deps make them)";
  }
};

TEST_F(WebPage, TheTitleAndMainMenuEqualTheNativePictures) {
  std::string demo = makeTempDir("page-demo");
  RunResult made = runProgram("v2pdemo", demo, {}, {demo});
  ASSERT_EQ(made.status, 0) << made.err;
  RunResult native = runHeadless(demo, "shot title.png\nkey RETURN\nshot menu.png\n");
  ASSERT_EQ(native.status, 3) << native.err;
  PageRun p = runPage("title", "demo", {}, "shot title\nf12 f12.png\nkey RETURN\nshot menu\n", false);
  expectPageDidIt(p);
  expectSamePicture(p, "title", demo + "/title.png");
  expectSamePicture(p, "menu", demo + "/menu.png");
  // F12's picture is the screen, 640x400, as the native shot has it.
  int w = 0, h = 0, nw = 0, nh = 0;
  std::vector<uint32_t> f12, title;
  ASSERT_TRUE(readPng(p.out + "/f12.png", w, h, f12));
  ASSERT_TRUE(readPng(demo + "/title.png", nw, nh, title));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 400);
  EXPECT_TRUE(f12 == title) << "F12's picture differs from the native title";
}

// A server that does not say application/wasm (an older or plain one): the page compiles
// the module from its bytes instead, and shows the same title.
TEST_F(WebPage, AModuleServedWithoutItsTypeStillGivesTheTitle) {
  std::string demo = demoWithNativeTitle("page-plain-types");
  PageOptions plain;
  plain.plainTypes = true;
  PageRun p = runPage("plain-types", "demo", {}, "shot title\n", false, plain);
  expectPageDidIt(p);
  expectSamePicture(p, "title", demo + "/title.png");
}

struct Walk {
  const char* name;
  const char* script;
  const char* mode;   // "files" or "folder"
  const char* mouse;  // the convention chosen on the page ("" the first, 0)
};
void PrintTo(const Walk& w, std::ostream* os) { *os << w.name; }

class WebPageWalkthrough : public ::testing::TestWithParam<Walk> {};

TEST_P(WebPageWalkthrough, GivesTheNativeBytesAndPictures) {
  ASSERT_TRUE(haveBrowser()) << "no page or puppeteer-core in " << webBuild();
  const Walk& w = GetParam();
  Native n = nativeRun(w.name, w.script, w.mouse);
  ASSERT_EQ(n.run.status, 0) << n.run.err;
  PageOptions chosen;
  chosen.mouse = w.mouse;
  PageRun p = runPage(w.name, w.mode, gameFilePaths(n.game), w.script, true, chosen);
  expectPageDidIt(p);
  for (const std::string& line : lines(w.script)) {
    if (line.rfind("shot ", 0) != 0) continue;
    std::string png = line.substr(5);
    expectSamePicture(p, png, n.dir + "/" + png);
  }
  // Through Open files only the changed files come down; in place, every file is there.
  size_t changed = 0;
  for (const char* f : GAME_FILES) {
    std::vector<uint8_t> native = readFile(n.dir + "/" + f), before = readFile(n.game.path(f));
    bool there = fs::exists(p.out + "/after/" + f);
    if (native != before) ++changed;
    if (std::string(w.mode) == "files" && native == before) {
      EXPECT_FALSE(there) << f << " did not change, yet came down";
      continue;
    }
    ASSERT_TRUE(there) << f;
    EXPECT_TRUE(readFile(p.out + "/after/" + f) == native) << f << " differs from the native run's";
  }
  EXPECT_GT(changed, 0u);
}

const Walk WALKS[] = {
    {"SaveEditThroughOpenFiles", SAVE_EDIT_WALKTHROUGH, "files", ""},
    {"SaveEditInAFolder", SAVE_EDIT_WALKTHROUGH, "folder", ""},
    {"UnitEditThroughOpenFiles", UNIT_EDIT_WALKTHROUGH, "files", ""},
    {"UnitEditInAFolder", UNIT_EDIT_WALKTHROUGH, "folder", ""},
    {"UnitEditInTheMsConvention", UNIT_EDIT_WALKTHROUGH, "folder", "1"},
};
INSTANTIATE_TEST_SUITE_P(Each, WebPageWalkthrough, ::testing::ValuesIn(WALKS),
                         [](const auto& info) { return std::string(info.param.name); });

// The save walk-through on an image made with mtools, through the page (Open files, or
// a folder holding the image, edited in place): the image comes back with the bytes of
// the native edit of the same image, which changes a file's data only, and fsck.fat finds
// its volume clean.
void expectImageEditedAsNatively(const std::string& tag, const std::string& mode) {
  GameFolder g = makeGameFolder("page-" + tag, 3);
  std::string nativeDir = makeTempDir("page-" + tag + "-native"), pageDir = makeTempDir("page-" + tag);
  img::Image built = img::gameFloppy(nativeDir, g);
  img::writeBytes(nativeDir + "/game.hdm", built.bytes);
  img::writeBytes(pageDir + "/game.hdm", built.bytes);
  std::string script = withoutShots(SAVE_EDIT_WALKTHROUGH);
  RunResult native = runHeadless(nativeDir, script, {"V2PEDIT_DISK=game.hdm"});
  ASSERT_EQ(native.status, 0) << native.err;
  PageRun p = runPage(tag, mode, {pageDir + "/game.hdm"}, script, true);
  expectPageDidIt(p);
  std::vector<uint8_t> after = readFile(p.out + "/after/game.hdm");
  EXPECT_TRUE(after == readFile(nativeDir + "/game.hdm"));
  EXPECT_NE(after, built.bytes);
  img::Image edited = built;
  edited.bytes = after;
  std::string v = pageDir + "/volume-after";
  img::writeBytes(v, img::volumeOf(edited));
  img::fsck(v);
  EXPECT_EQ(img::mtype(v, "GAMES/V2/README.TXT"), img::pattern("readme", 3000));
  EXPECT_EQ(img::mtype(v, "GAMES/V2/FLAG0"), g.flags[0]);
}

TEST_F(WebPage, ADiskImageComesBackWithOnlyItsFilesChanged) {
  expectImageEditedAsNatively("image", "files");
}

TEST_F(WebPage, ADiskImageInAFolderIsEditedInPlace) {
  expectImageEditedAsNatively("image-folder", "folder");
}

// Each line the native run wrote appears among the page's messages.
void expectNativeMessages(const PageRun& p, const RunResult& native) {
  std::string shown = p.messages();
  for (const std::string& line : lines(native.out + native.err)) {
    if (line.empty() || line == "input script ended") continue;
    EXPECT_NE(shown.find(line), std::string::npos) << "the page does not say: " << line
                                                   << "\nit says:\n" << shown;
  }
}

TEST_F(WebPage, AFileThatIsNoGameFileIsRefusedAsNativelyAndNothingIsWritten) {
  GameFolder g = makeGameFolder("page-bad", 3);
  writeFile(g.path("FLAG2"), std::string("not a save file"));
  std::string script = withoutShots(SAVE_EDIT_WALKTHROUGH);
  RunResult native = runHeadless(g.dir, script);
  PageRun p = runPage("bad", "files", gameFilePaths(g), script, native.status != 3);
  expectPageDidIt(p);
  expectNativeMessages(p, native);
  EXPECT_FALSE(fs::exists(p.out + "/after/FLAG2"));
  for (const char* f : GAME_FILES) EXPECT_FALSE(fs::exists(p.out + "/after/" + f)) << f;
}

TEST_F(WebPage, AFileRemovedBeforeItsWriteIsNamedAndNothingIsWritten) {
  GameFolder g = makeGameFolder("page-removed", 3);
  // The save walk-through up to the level chooser; FLAG2 goes before the choice is written.
  std::string script =
      "key RETURN\nkey DOWN\nkey RETURN\nkey DOWN 2\nkey RETURN\nkey DOWN 4\nkey RETURN\n"
      "key DOWN\nshot before.png\nremove FLAG2\nkey RETURN\nshot after.png\n";
  PageRun p = runPage("removed", "folder", gameFilePaths(g), script, false);
  expectPageDidIt(p);
  std::string shown = p.messages();
  // What the program says natively of a file gone at its write-back, and the cause.
  EXPECT_NE(shown.find("オープンに失敗しました (FLAG2)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("FLAG2: cannot open: no such file"), std::string::npos) << shown;
  EXPECT_FALSE(fs::exists(p.out + "/after/FLAG2"));
  for (int f : {0, 1, 3})
    EXPECT_EQ(readFile(p.out + "/after/FLAG" + std::to_string(f)), g.flags[f]) << f;
  EXPECT_EQ(readFile(p.out + "/after/unit.dat"), g.unit);
}

// Once the program has ended, a key on the screen starts it again: the title as natively.
TEST_F(WebPage, AKeyAfterTheEndStartsTheEditorAgain) {
  std::string demo = demoWithNativeTitle("page-again");
  PageOptions again;
  again.save = false;
  again.restart = true;
  PageRun p = runPage("again", "demo", {}, "key RETURN\nkey ESC\ntype y\n", true, again);
  expectPageDidIt(p);
  EXPECT_NE(readFileText(p.out + "/ended.json").find("\"status\":0"), std::string::npos);
  expectSamePicture(p, "restarted", demo + "/title.png");
}

// Where the browser cannot edit a folder in place, its button says to use Open files,
// which still gives the native bytes.
TEST_F(WebPage, WithoutTheFileSystemAccessApiOpenFilesIsTheWay) {
  Native n = nativeRun("no-picker", withoutShots(SAVE_EDIT_WALKTHROUGH), "");
  ASSERT_EQ(n.run.status, 0) << n.run.err;
  PageOptions noPicker;
  noPicker.noPicker = true;
  PageRun p = runPage("no-picker", "files", gameFilePaths(n.game), withoutShots(SAVE_EDIT_WALKTHROUGH),
                      true, noPicker);
  expectPageDidIt(p);
  std::string button = readFileText(p.out + "/open-folder.json");
  EXPECT_NE(button.find("\"disabled\":true"), std::string::npos) << button;
  EXPECT_NE(button.find("use Open files"), std::string::npos) << button;
  EXPECT_TRUE(readFile(p.out + "/after/FLAG2") == readFile(n.dir + "/FLAG2"));
}

TEST_F(WebPage, ADamagedImageIsNamedAsNatively) {
  std::string dir = makeTempDir("page-damaged");
  writeFile(dir + "/game.hdm", std::string(5000, '\x55'));
  RunResult native = runHeadless(dir, "key RETURN\n", {"V2PEDIT_DISK=game.hdm"});
  ASSERT_EQ(native.status, 2);
  // The page says what the native build says of /opened-N/game.hdm: the image by name.
  PageOptions noSave;
  noSave.save = false;
  PageRun p = runPage("damaged", "files", {dir + "/game.hdm"}, "", true, noSave);
  expectPageDidIt(p);
  std::string shown = p.messages();
  std::string said = lines(native.err).at(0);
  size_t at = said.rfind("game.hdm");
  ASSERT_NE(at, std::string::npos) << said;
  EXPECT_NE(shown.find(said.substr(at)), std::string::npos) << shown;
  EXPECT_NE(shown.find("status 2"), std::string::npos) << shown;
}

}  // namespace
