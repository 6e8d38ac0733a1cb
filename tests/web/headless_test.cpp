// The headless front end built to WebAssembly and run by node, against the native one:
// the same scripts over copies of the same game folder (or disk image) give the same
// status, standard output and error, plane dumps at every picture, pictures pixel for
// pixel, and file bytes.  The WebAssembly build lives in V2P_WEB_BUILD (build-web/, made
// with emcmake); its CTest runs these tests with the label `web`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>

#include "support/disk_images.h"
#include "support/gamefolder.h"
#include "support/session.h"
#include "support/support.h"
#include "support/walkthroughs.h"

using namespace testing_support;
namespace fs = std::filesystem;
namespace img = testing_support::images;

namespace {

std::string webBuild() {
  const char* d = std::getenv("V2P_WEB_BUILD");
  return d ? d : sourceDir() + "/build-web";
}

std::string node() {
  const char* n = std::getenv("V2P_NODE");
  return n && *n ? n : "/usr/bin/node";
}

// The fonts of the native run, as tables for the WebAssembly one (written by v2pglyphs).
std::vector<std::string> fontSettings(bool web) {
  if (!web) return {};
  return {"V2PEDIT_KANJI_FONT=" + binaryDir() + "/glyphs/shnmk16.glyphs",
          "V2PEDIT_ANK_FONT=" + binaryDir() + "/glyphs/shnm8x16r.glyphs"};
}

// A plane dump beside every picture: the script's own steps, no others.
std::string withDumps(const std::string& script) {
  std::istringstream in(script);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    out += line + "\n";
    if (line.rfind("shot ", 0) == 0) out += "vram " + line.substr(5) + ".vram\n";
  }
  return out;
}

struct Case {
  const char* name;
  std::string script;
  std::vector<std::string> env;
  std::vector<std::string> args;
  // Lays out the run's folder (the game files, an image...) the same for both builds.
  std::function<void(const std::string& dir)> prepare;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void gameFolderIn(const std::string& dir) {
  GameFolder g = makeGameFolder("web-game", 3);
  for (const auto& e : fs::directory_iterator(g.dir)) fs::copy_file(e.path(), dir + "/" + e.path().filename().string());
}

// A 2HD floppy image (HDM) made by mtools, holding the game in GAMES\V2.
void imageIn(const std::string& dir) {
  img::writeBytes(dir + "/game.hdm", img::gameFloppy(dir, makeGameFolder("web-image", 3)).bytes);
  fs::remove(dir + "/volume");
}

struct Outcome {
  RunResult run;
  std::string dir;
};

// Both runs start from copies of one prepared folder (mformat gives each volume a serial
// number of its own).
Outcome runIn(const Case& c, const std::string& prepared, bool web) {
  Outcome o{{}, makeTempDir(std::string(web ? "web-" : "native-") + c.name)};
  fs::copy(prepared, o.dir, fs::copy_options::recursive);
  writeFile(o.dir + "/script.txt", c.script);
  std::vector<std::string> env = {"V2PEDIT_FRONTEND=headless", "V2PEDIT_SCRIPT=script.txt"};
  for (const auto& e : c.env) env.push_back(e);
  for (const auto& e : fontSettings(web)) env.push_back(e);
  if (!web) {
    o.run = runProgram("v2pedit", o.dir, env, c.args);
  } else {
    std::vector<std::string> args = {"--no-experimental-fetch", webBuild() + "/v2pedit.js"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    o.run = runProgram(node(), o.dir, env, args);
  }
  return o;
}

class WebHeadless : public ::testing::TestWithParam<Case> {};

TEST_P(WebHeadless, RunsTheScriptAsTheNativeBuildDoes) {
  ASSERT_TRUE(fs::exists(webBuild() + "/v2pedit.js")) << "no WebAssembly build in " << webBuild();
  const Case& c = GetParam();
  std::string prepared = makeTempDir(std::string("prepared-") + c.name);
  c.prepare(prepared);
  Outcome native = runIn(c, prepared, false), web = runIn(c, prepared, true);
  EXPECT_EQ(web.run.status, native.run.status) << web.run.err;
  EXPECT_EQ(web.run.out, native.run.out);
  EXPECT_EQ(web.run.err, native.run.err);
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(native.dir)) {
    std::string name = e.path().filename().string();
    std::string other = web.dir + "/" + name;
    ASSERT_TRUE(fs::exists(other)) << name << " only in the native run";
    if (name.size() > 4 && name.substr(name.size() - 4) == ".png") {
      // The two builds compress differently: the pixels are what must agree.
      int w = 0, h = 0, ww = 0, wh = 0;
      std::vector<uint32_t> a, b;
      ASSERT_TRUE(readPng(e.path().string(), w, h, a)) << name;
      ASSERT_TRUE(readPng(other, ww, wh, b)) << other;
      EXPECT_EQ(w, ww);
      EXPECT_EQ(h, wh);
      EXPECT_TRUE(a == b) << name << " differs";
    } else {
      EXPECT_TRUE(readFile(e.path().string()) == readFile(other)) << name << " differs";
    }
    ++files;
  }
  size_t webFiles = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(web.dir)) ++webFiles;
  EXPECT_EQ(webFiles, files);
}

// A save edit and a unit edit in one run, saved each (the session tools/bench times): the
// second file's backup goes into the run folder the first one made.
const char* const BOTH_FILES_SCRIPT = R"(key RETURN
key DOWN
key RETURN
key DOWN 2
key RETURN
key DOWN 4
key RETURN
key DOWN 2
key RETURN
key ESC
key DOWN
key RETURN
key DOWN 4
key RETURN
key DOWN 2
key RETURN
click left 252 135
click left 268 153
click left 252 171
key ESC
type y
vram saved.vram
key ESC
type y
)";

const Case CASES[] = {
    {"BothFilesInOneRun", BOTH_FILES_SCRIPT, {}, {}, gameFolderIn},
    {"SaveEdit", withDumps(SAVE_EDIT_WALKTHROUGH), {}, {}, gameFolderIn},
    {"UnitEdit", withDumps(UNIT_EDIT_WALKTHROUGH), {}, {}, gameFolderIn},
    {"UnitEditInTheMsConvention", withDumps(UNIT_EDIT_WALKTHROUGH), {}, {"1"}, gameFolderIn},
    {"SaveEditInADiskImage", withoutShots(SAVE_EDIT_WALKTHROUGH) + "vram end.vram\n",
     {"V2PEDIT_DISK=game.hdm::GAMES/V2"}, {}, imageIn},
    {"NoGameFiles", "shot none.png\nkey RETURN\nkey DOWN\nkey RETURN\nshot chooser.png\n", {}, {},
     [](const std::string&) {}},
    {"NotAGameFile", withDumps(SAVE_EDIT_WALKTHROUGH), {}, {},
     [](const std::string& dir) {
       gameFolderIn(dir);
       writeFile(dir + "/FLAG2", std::string("not a save file"));
     }},
    {"ADamagedImage", "key RETURN\n", {"V2PEDIT_DISK=game.hdm"}, {},
     [](const std::string& dir) { writeFile(dir + "/game.hdm", std::string(5000, '\x55')); }},
    {"NoMouseDriver", "", {"V2PEDIT_MOUSE=none"}, {}, gameFolderIn},
    {"AScriptThatEnds", "key RETURN\nshot menu.png\n", {}, {}, gameFolderIn},
};

INSTANTIATE_TEST_SUITE_P(Each, WebHeadless, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Under node the files are the host's own: each backup is synced before it is renamed into
// place, as the native program syncs it (node's own calls, logged in order by a module
// node loads first).
TEST(WebHeadlessFiles, EachBackupIsSyncedBeforeItIsRenamedIntoPlace) {
  ASSERT_TRUE(fs::exists(webBuild() + "/v2pedit.js")) << "no WebAssembly build in " << webBuild();
  std::string dir = makeTempDir("web-synced");
  gameFolderIn(dir);
  writeFile(dir + "/script.txt", std::string(BOTH_FILES_SCRIPT));
  writeFile(dir + "/log.js", std::string(R"(const fs = require('fs');
const log = [];
for (const name of ['fsyncSync', 'fdatasyncSync', 'renameSync']) {
  const call = fs[name];
  fs[name] = function (...args) {
    const result = call.apply(this, args);
    log.push(name === 'renameSync' ? 'rename ' + args[1] : 'sync');
    return result;
  };
}
process.on('exit', () => fs.writeFileSync(__dirname + '/calls.txt', log.join('\n') + '\n'));
)"));
  std::vector<std::string> env = {"V2PEDIT_FRONTEND=headless", "V2PEDIT_SCRIPT=script.txt"};
  for (const auto& e : fontSettings(true)) env.push_back(e);
  RunResult run = runProgram(node(), dir, env,
                             {"--no-experimental-fetch", "-r", dir + "/log.js",
                              webBuild() + "/v2pedit.js"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<uint8_t> bytes = readFile(dir + "/calls.txt");
  std::istringstream calls(std::string(bytes.begin(), bytes.end()));
  int renames = 0;
  bool synced = false;
  for (std::string line; std::getline(calls, line);) {
    if (line == "sync") {
      synced = true;
    } else if (line.find("/v2pedit/backups/") != std::string::npos) {
      EXPECT_TRUE(synced) << line << " was not synced first";
      synced = false;
      ++renames;
    }
  }
  // Two kept files and their states after the write, the manifests, the run folder.
  EXPECT_GE(renames, 5);
}

}  // namespace
