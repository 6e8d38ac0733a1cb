// Host settings: defaults, the settings file, the environment over the file, and the
// messages for bad values and unknown names, which must say where the value was set.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <string>

#include "host/settings.h"
#include "support/support.h"

namespace {

using host::Settings;
using Env = std::map<std::string, std::string>;

// Stands in for the process environment. An absent name gives null and a name set to "" gives an
// empty string, so a test can tell unset from empty. The function holds a reference to the map and
// returns pointers into its strings, so the map must outlive each use. A map written inside the
// call, as in `readSettings(lookup({...}), s, error)`, lives until that full expression ends; a
// lookup kept from such a temporary would dangle.
host::Environment lookup(const Env& env) {
  return [&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
}

// A configuration home with the given settings file (none when `file` is null).
struct ConfigHome {
  std::string dir = testing_support::makeTempDir("settings");
  // Built from `dir`, so `dir` must stay declared before it: members are initialised in order of
  // declaration.
  std::string path = dir + "/v2pedit/settings.ini";
  // With null not even the v2pedit folder is made, so a test that places something else at `path`
  // creates the folder first. The text is taken as a C string and ends at its first NUL byte.
  explicit ConfigHome(const char* file) {
    if (!file) return;
    std::filesystem::create_directories(dir + "/v2pedit");
    testing_support::writeFile(path, std::string(file));
  }
};

// Returns false on a refused setting, with the message in `error`. The lookup is used up within
// this call, so a map written as the argument lives long enough.
bool read(const Env& env, Settings& s, std::string& error) {
  return host::readSettings(lookup(env), s, error);
}

TEST(Settings, DefaultsWithoutFileOrEnvironment) {
  ConfigHome home(nullptr);
  Settings s;
  std::string error;
  // XDG_CONFIG_HOME names an empty folder here, so this also shows that a missing settings file is
  // no error.
  ASSERT_TRUE(read({{"XDG_CONFIG_HOME", home.dir}}, s, error)) << error;
  EXPECT_EQ(s.frontend, host::Frontend::sdl);
  EXPECT_EQ(s.script, "-");
  EXPECT_EQ(s.scale, 0);  // the largest that fits the display
  EXPECT_EQ(s.machine.mouse, machine::MouseConvention::pc98);
  EXPECT_EQ(s.machine.emsPages, 32);
  EXPECT_EQ(s.machine.heapBytes, 400000u);
}

TEST(Settings, BackupsAreOnUnderTheStateFolderWithTheirLimits) {
  // One environment and the backup settings it must give; `runs` and `bytes` are two separate
  // limits.
  struct Case {
    Env env;
    bool on;
    const char* folder;
    uint32_t runs;
    uint64_t bytes;
  };
  // 1 << 20 is 1048576. The 64-bit type carries into the products below, so 1024 * MB is
  // 1073741824 computed in 64 bits.
  const uint64_t MB = 1 << 20;
  // An empty or relative XDG_STATE_HOME counts as unset and HOME is used; with neither, the folder
  // is empty while backups stay on. The keep value holds a number of runs, a size, or both with a
  // comma between, and the part left out keeps its default: "10MB" leaves 200 runs, "50" leaves 20
  // MB, "1G, 7" sets both. Units may be in either case and may drop the B.
  const Case cases[] = {
      {{{"XDG_STATE_HOME", "/s"}, {"HOME", "/h"}}, true, "/s/v2pedit/backups", 200, 20 * MB},
      {{{"XDG_STATE_HOME", ""}, {"HOME", "/h"}}, true, "/h/.local/state/v2pedit/backups", 200, 20 * MB},
      {{{"XDG_STATE_HOME", "relative"}, {"HOME", "/h"}}, true, "/h/.local/state/v2pedit/backups",
       200, 20 * MB},
      {{}, true, "", 200, 20 * MB},
      {{{"HOME", "/h"}, {"V2PEDIT_BACKUPS", "off"}}, false, "/h/.local/state/v2pedit/backups", 200,
       20 * MB},
      {{{"V2PEDIT_BACKUPS_KEEP", "50"}}, true, "", 50, 20 * MB},
      {{{"V2PEDIT_BACKUPS_KEEP", "10MB"}}, true, "", 200, 10 * MB},
      {{{"V2PEDIT_BACKUPS_KEEP", "512kb"}}, true, "", 200, 512 * 1024},
      {{{"V2PEDIT_BACKUPS_KEEP", "1G, 7"}}, true, "", 7, 1024 * MB},
  };
  for (const Case& c : cases) {
    Settings s;
    std::string error;
    // No case sets XDG_CONFIG_HOME, so those with HOME look for a settings file under /h/.config,
    // which must not exist on the machine running the test.
    ASSERT_TRUE(read(c.env, s, error)) << error;
    EXPECT_EQ(s.machine.backups.on, c.on);
    EXPECT_EQ(s.machine.backups.folder, c.folder);
    EXPECT_EQ(s.machine.backups.keepRuns, c.runs);
    EXPECT_EQ(s.machine.backups.keepBytes, c.bytes);
  }
  // From the file, and only the settings asked for when some are named.
  ConfigHome home("backups = off\nbackups_keep = 9\nscale = 3\n");
  Settings s;
  std::string error;
  // The last argument limits the read to the named settings. V2PEDIT_SCALE=x would be refused if
  // it were looked at, and the file's scale would give 3, so success with the scale still 0 shows
  // that both sources were passed over.
  ASSERT_TRUE(host::readSettings(lookup({{"XDG_CONFIG_HOME", home.dir}, {"V2PEDIT_SCALE", "x"}}), s,
                                 error, {"backups", "backups_keep"}))
      << error;
  EXPECT_FALSE(s.machine.backups.on);
  EXPECT_EQ(s.machine.backups.keepRuns, 9u);
  EXPECT_EQ(s.scale, 0);
}

TEST(Settings, FilePathFollowsXdgThenHome) {
  EXPECT_EQ(host::settingsFilePath(lookup({{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}})),
            "/x/v2pedit/settings.ini");
  // An empty XDG_CONFIG_HOME counts as unset, unlike an empty V2PEDIT_ variable, which is a bad
  // value.
  EXPECT_EQ(host::settingsFilePath(lookup({{"XDG_CONFIG_HOME", ""}, {"HOME", "/h"}})),
            "/h/.config/v2pedit/settings.ini");
  // With neither variable there is no place to look, and the empty path says so.
  EXPECT_EQ(host::settingsFilePath(lookup({})), "");
}

TEST(Settings, GlyphCacheFollowsXdgThenHome) {
  // Same rule as for the settings file, but the result is the folder itself, with no file name
  // added.
  EXPECT_EQ(host::glyphCacheFolder(lookup({{"XDG_CACHE_HOME", "/c"}, {"HOME", "/h"}})), "/c/v2pedit");
  EXPECT_EQ(host::glyphCacheFolder(lookup({{"XDG_CACHE_HOME", ""}, {"HOME", "/h"}})),
            "/h/.cache/v2pedit");
  EXPECT_EQ(host::glyphCacheFolder(lookup({})), "");
}

TEST(Settings, EveryNameInFileAndEnvironment) {
  // The lines differ in form on purpose: a comment, a blank line, no spaces round the `=`, extra
  // spaces before the name and round the value, and a CR LF ending. The values for ems_pages, heap
  // and scale sit on their limits: 0, 4096 and 8 are accepted, while -1, 4095 and 9 are refused in
  // the bad value test below.
  ConfigHome home(
      "# a comment\n"
      "\n"
      "frontend = headless\n"
      "script=run.txt\n"
      "  mouse =  ms  \n"
      "ems_pages = 0\n"
      "heap = 4096\n"
      "kanji_font = /k.pcf.gz\n"
      "ank_font = /a.pcf.gz\n"
      "scale = 8\r\n");
  Settings s;
  std::string error;
  ASSERT_TRUE(read({{"XDG_CONFIG_HOME", home.dir}}, s, error)) << error;
  EXPECT_EQ(s.frontend, host::Frontend::headless);
  EXPECT_EQ(s.script, "run.txt");
  EXPECT_EQ(s.machine.mouse, machine::MouseConvention::ms);
  EXPECT_EQ(s.machine.emsPages, 0);
  EXPECT_EQ(s.machine.heapBytes, 4096u);
  EXPECT_EQ(s.machine.kanjiFont, "/k.pcf.gz");
  EXPECT_EQ(s.machine.ankFont, "/a.pcf.gz");
  // Holds only if the carriage return before the line feed is dropped; otherwise the value would
  // be "8\r".
  EXPECT_EQ(s.scale, 8);

  // A fresh object, so nothing checked below can be left over from the file.
  Settings e;
  // HOME points to a folder that does not exist, which keeps the settings file of whoever runs the
  // test out of it. The numbers are the opposite limits from those in the file: 2048 pages, the
  // largest heap, scale 1.
  ASSERT_TRUE(read({{"HOME", "/nonexistent"},
                    {"V2PEDIT_FRONTEND", "headless"},
                    {"V2PEDIT_SCRIPT", "-"},
                    {"V2PEDIT_MOUSE", "none"},
                    {"V2PEDIT_EMS_PAGES", "2048"},
                    {"V2PEDIT_HEAP", std::to_string(host::HEAP_MAX)},
                    {"V2PEDIT_KANJI_FONT", "k"},
                    {"V2PEDIT_ANK_FONT", "a"},
                    {"V2PEDIT_SCALE", "1"}},
                   e, error))
      << error;
  EXPECT_EQ(e.frontend, host::Frontend::headless);
  EXPECT_EQ(e.machine.mouse, machine::MouseConvention::none);
  EXPECT_EQ(e.machine.emsPages, 2048);
  // The variable was set to HEAP_MAX, so this also ties that limit to the size of the heap arena:
  // changing one without the other fails here.
  EXPECT_EQ(e.machine.heapBytes, machine::heap::ARENA_BYTES);
  EXPECT_EQ(e.machine.kanjiFont, "k");
  EXPECT_EQ(e.machine.ankFont, "a");
  EXPECT_EQ(e.scale, 1);
}

// Precedence goes setting by setting: a variable replaces its own line in the file and leaves the
// other lines in force.
TEST(Settings, EnvironmentWinsOverFile) {
  ConfigHome home("scale = 3\nmouse = ms\n");
  Settings s;
  std::string error;
  ASSERT_TRUE(read({{"XDG_CONFIG_HOME", home.dir}, {"V2PEDIT_SCALE", "5"}}, s, error));
  EXPECT_EQ(s.scale, 5);                                 // from the environment
  EXPECT_EQ(s.machine.mouse, machine::MouseConvention::ms);  // from the file
}

TEST(Settings, BadEnvironmentValueNamesTheVariable) {
  struct Case {
    const char* name;
    const char* value;
  };
  // Many values lie one step outside a limit, such as 2049 pages, a heap of 4095 or scale 9. The
  // twenty-digit heap is larger than 64 bits can hold and must not wrap round to an acceptable
  // number. Names are matched with their case, so "SDL" fails, and a variable is not trimmed, so "
  // 2" fails although the file allows spaces round a value. The keep value takes at most one count
  // and one size, so "5,6" and "1MB,2MB" fail.
  const Case cases[] = {
      {"V2PEDIT_FRONTEND", "window"}, {"V2PEDIT_FRONTEND", "SDL"},
      {"V2PEDIT_SCRIPT", ""},         {"V2PEDIT_MOUSE", "pc-98"},
      {"V2PEDIT_MOUSE", ""},          {"V2PEDIT_EMS_PAGES", "-1"},
      {"V2PEDIT_EMS_PAGES", "2049"},  {"V2PEDIT_EMS_PAGES", "12x"},
      {"V2PEDIT_HEAP", "4095"},       {"V2PEDIT_HEAP", "585729"},
      {"V2PEDIT_HEAP", "99999999999999999999"},
      {"V2PEDIT_KANJI_FONT", ""},     {"V2PEDIT_ANK_FONT", ""},
      {"V2PEDIT_SCALE", "0"},         {"V2PEDIT_SCALE", "9"},
      {"V2PEDIT_SCALE", "2.5"},       {"V2PEDIT_SCALE", " 2"},
      {"V2PEDIT_BACKUPS", "yes"},     {"V2PEDIT_BACKUPS", ""},
      {"V2PEDIT_BACKUPS_KEEP", "0"},  {"V2PEDIT_BACKUPS_KEEP", "100001"},
      {"V2PEDIT_BACKUPS_KEEP", "20TB"}, {"V2PEDIT_BACKUPS_KEEP", "0MB"},
      {"V2PEDIT_BACKUPS_KEEP", "5,6"},  {"V2PEDIT_BACKUPS_KEEP", "1MB,2MB"},
      {"V2PEDIT_BACKUPS_KEEP", ""},   {"V2PEDIT_BACKUPS_KEEP", "1025GB"},
  };
  for (const Case& c : cases) {
    Settings s;
    std::string error;
    EXPECT_FALSE(read({{"HOME", "/nonexistent"}, {c.name, c.value}}, s, error))
        << c.name << "=" << c.value;
    // rfind with position 0 can match only at the start, so this is a prefix test: the message
    // must begin with, for example, "V2PEDIT_SCALE=9: ".
    EXPECT_EQ(error.rfind(std::string(c.name) + "=" + c.value + ": ", 0), 0u) << error;
  }
}

TEST(Settings, BadFileLineNamesFileAndLine) {
  struct Case {
    const char* file;
    int line;
    const char* says;  // part of the message
  };
  const Case cases[] = {
      {"scale = 2\n\nscale = 10\n", 3, "scale = 10: the window scale"},
      {"# fine\nwidth = 3\n", 2, "unknown setting \"width\""},
      {"V2PEDIT_SCALE = 3\n", 1, "unknown setting \"V2PEDIT_SCALE\""},
      {"scale 3\n", 1, "expected a line `name = value`"},
      {"heap = 100\n", 1, "heap = 100: the heap"},
      {"mouse =\n", 1, "mouse = : the mouse driver is pc98, ms or none"},
  };
  for (const Case& c : cases) {
    ConfigHome home(c.file);
    Settings s;
    std::string error;
    EXPECT_FALSE(read({{"XDG_CONFIG_HOME", home.dir}}, s, error)) << c.file;
    // The place comes first in the form path:line, and the prefix test below holds the message to
    // it.
    std::string where = home.path + ":" + std::to_string(c.line) + ": ";
    EXPECT_EQ(error.rfind(where, 0), 0u) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

// A line with nothing before its `=` names no setting, so no nearest one is offered.
TEST(Settings, ALineWithNoNameSaysSo) {
  struct Case {
    const char* file;
    int line;
    const char* quote;  // the line without its comment
  };
  // The quote is trimmed at both ends and loses its comment but keeps its inner spacing: "  =   ms
  // # a comment" is quoted as "=   ms".
  const Case cases[] = {
      {"scale = 2\n= ms\n", 2, "\"= ms\""},
      {"scale = 2\n  =   ms # a comment\n", 2, "\"=   ms\""},
      {"=\n", 1, "\"=\""},
  };
  for (const Case& c : cases) {
    ConfigHome home(c.file);
    Settings s;
    std::string error;
    EXPECT_FALSE(read({{"XDG_CONFIG_HOME", home.dir}}, s, error)) << c.file;
    // Compared whole, not searched, so a suggestion added at the end would fail the test.
    EXPECT_EQ(error, home.path + ":" + std::to_string(c.line) +
                         ": the line has no name before its `=`: " + c.quote);
  }
}

// The environment wins even over a value the file gets wrong: that value is never used.
TEST(Settings, EnvironmentWinsOverABadFileValue) {
  ConfigHome home("scale = 0\nmouse = wrong\nheap = 4096\n");
  Settings s;
  std::string error;
  ASSERT_TRUE(read({{"XDG_CONFIG_HOME", home.dir}, {"V2PEDIT_SCALE", "2"},
                    {"V2PEDIT_MOUSE", "ms"}},
                   s, error))
      << error;
  EXPECT_EQ(s.scale, 2);
  EXPECT_EQ(s.machine.mouse, machine::MouseConvention::ms);
  EXPECT_EQ(s.machine.heapBytes, 4096u);  // from the file
  // Without the variable the same line is an error.
  EXPECT_FALSE(read({{"XDG_CONFIG_HOME", home.dir}, {"V2PEDIT_MOUSE", "ms"}}, s, error));
  EXPECT_NE(error.find(home.path + ":1: scale = 0"), std::string::npos) << error;
}

TEST(Settings, CommentsStartWithHashOrSemicolonAlsoAfterAValue) {
  // A `#` or `;` starts a comment at the start of a line or after white space. In the last line
  // the `#` touches the word, so the value is the whole rest of the line and no mouse convention
  // matches it.
  ConfigHome home(
      "; a comment\n"
      "  # another\n"
      "scale = 4 ; four\n"
      "mouse = ms# not a comment inside a word, so a bad value\n");
  Settings s;
  std::string error;
  EXPECT_FALSE(read({{"XDG_CONFIG_HOME", home.dir}}, s, error));
  EXPECT_NE(error.find(home.path + ":4: mouse = ms#"), std::string::npos) << error;

  // A tab before the mark counts as white space too. In the kanji_font line the first `#` and the
  // `;` stand inside the path and stay; the `#` after the space ends the value.
  ConfigHome good(
      "; a comment\n"
      "scale = 4 ; four\n"
      "mouse = ms\t# the Microsoft convention\n"
      "kanji_font = /fonts/a#b;c.pcf # a path may hold both\n"
      "ank_font=/a.pcf;\n");  // no space before the `;`: part of the value
  ASSERT_TRUE(read({{"XDG_CONFIG_HOME", good.dir}}, s, error)) << error;
  EXPECT_EQ(s.scale, 4);
  EXPECT_EQ(s.machine.mouse, machine::MouseConvention::ms);
  EXPECT_EQ(s.machine.kanjiFont, "/fonts/a#b;c.pcf");
  EXPECT_EQ(s.machine.ankFont, "/a.pcf;");
}

TEST(Settings, ByteOrderMarkAtTheStartIsSkipped) {
  ConfigHome home("\xEF\xBB\xBFscale = 3\r\n");
  Settings s;
  std::string error;
  ASSERT_TRUE(read({{"XDG_CONFIG_HOME", home.dir}}, s, error)) << error;
  EXPECT_EQ(s.scale, 3);
}

// Bytes that are no text, and words too long to be a name or a path, are refused with
// the line number and a short quote that holds no control byte and no broken UTF-8.
TEST(Settings, BinaryOrOverlongLinesAreRefusedWithAPrintableQuote) {
  struct Case {
    // A std::string, not a C string, because one case holds a NUL byte in the middle.
    std::string file;
    int line;
    const char* says;
    const char* quote;  // the start of the quote in the message
  };
  // The first case passes its length, since a string built from the pointer alone would stop at
  // the NUL. "\x7f" is split from "ELF" because a hex escape takes in every hex digit that
  // follows, and E is one. The heap line holds both broken UTF-8 and a control byte, and the UTF-8
  // complaint is the one expected. Bytes that cannot be printed appear in the quote as \x and two
  // hex digits, and a long value is cut, with dots after the closing quote.
  const Case cases[] = {
      {std::string("scale = 2\nsca\0le = 3\n", 22), 2, "a NUL byte", "\"sca\\x00le = 3\""},
      {"scale = 2\n\nmouse = \x1b[2Jms\n", 3, "a control character", "\"mouse = \\x1B[2Jms\""},
      {"heap = \xff\xfe\x01\n", 1, "bytes that are not UTF-8", "\"heap = \\xFF\\xFE\\x01\""},
      {"\x7f" "ELF\x02\x01\x01\n", 1, "a control character", "\"\\x7FELF\\x02"},
      {"kanji_font = " + std::string(5000, 'a') + "\n", 1, "a value longer than 4096 bytes",
       "\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"..."},
      {std::string(100, 'n') + " = 1\n", 1, "a name longer than 64 bytes", "\"nnnnnnnn"},
      {"scale = 2\n\xEF\xBB\xBFmouse = ms\n", 2, "unknown setting", "\"\\xEF\\xBB\\xBFmouse\""},
  };
  for (const Case& c : cases) {
    // The file is written by hand because ConfigHome takes a C string and would cut the first case
    // at its NUL.
    ConfigHome home(nullptr);
    std::filesystem::create_directories(home.dir + "/v2pedit");
    testing_support::writeFile(home.path, c.file);
    Settings s;
    std::string error;
    EXPECT_FALSE(read({{"XDG_CONFIG_HOME", home.dir}}, s, error)) << c.says;
    std::string where = home.path + ":" + std::to_string(c.line) + ": ";
    EXPECT_EQ(error.rfind(where, 0), 0u) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_NE(error.find(c.quote), std::string::npos) << error;
    // Keeps the message short whatever the line holds: the 5000-byte value may add fewer than 200
    // bytes after the place.
    EXPECT_LT(error.size(), where.size() + 200) << error;
    // The cast matters where char is signed: a byte from 0x80 up would be negative there and fail
    // the comparison.
    for (char b : error) EXPECT_GE(uint8_t(b), 0x20) << error;
  }
}

// A FIFO, a folder or a device as settings.ini is refused without being read: opening a
// FIFO for reading would otherwise wait for a writer forever.
TEST(Settings, ASettingsFileThatIsNoRegularFileIsRefusedAndNeverBlocks) {
  struct Case {
    const char* what;
    const char* says;
  };
  const Case cases[] = {{"fifo", "it is not a regular file"},
                        {"folder", "it is a folder"},
                        {"device", "it is not a regular file"},
                        {"link to a fifo", "it is not a regular file"}};
  for (const Case& c : cases) {
    ConfigHome home(nullptr);
    std::filesystem::create_directories(home.dir + "/v2pedit");
    std::string what = c.what;
    if (what == "fifo") {
      ASSERT_EQ(mkfifo(home.path.c_str(), 0600), 0);
    }
    if (what == "folder") std::filesystem::create_directory(home.path);
    // A link serves for the device, since making a device node needs privileges. /dev/zero has no
    // end, so reading it until end of file would never finish.
    if (what == "device") std::filesystem::create_symlink("/dev/zero", home.path);
    if (what == "link to a fifo") {
      ASSERT_EQ(mkfifo((home.dir + "/fifo").c_str(), 0600), 0);
      // The check must look at what the link leads to: the link opens the FIFO and would block
      // just as the FIFO does.
      std::filesystem::create_symlink(home.dir + "/fifo", home.path);
    }
    // Runs in a thread of its own so that the wait below can time out. launch::async is needed: a
    // deferred call would not start until get(), and the wait would never report it ready.
    auto result = std::async(std::launch::async, [&] {
      Settings s;
      std::string error;
      bool ok = read({{"XDG_CONFIG_HOME", home.dir}}, s, error);
      return std::make_pair(ok, error);
    });
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Let a reader stuck in open() go, so that the failure is reported, not a hang.
      int fd = open(home.path.c_str(), O_WRONLY | O_NONBLOCK);
      // Opening the write end releases a reader waiting in open(), and closing it gives that
      // reader end of file. With O_NONBLOCK the open fails instead of waiting when a FIFO has no
      // reader, hence the test of `fd`.
      if (fd >= 0) close(fd);
      ADD_FAILURE() << c.what << ": reading the settings blocked";
    }
    // get() waits for the thread to finish, so `home`, which the thread uses by reference, is
    // still alive until then.
    auto [ok, error] = result.get();
    EXPECT_FALSE(ok) << c.what;
    // The place is the path alone, with no line number, as no line was read.
    EXPECT_EQ(error, home.path + ": cannot read the settings file: " + c.says) << c.what;
  }
}

TEST(Settings, AnUnknownNameInTheFileNamesTheNearestSetting) {
  struct Case {
    const char* file;
    const char* nearest;
  };
  // The search for the nearest name looks past case, a hyphen in place of an underscore and the
  // variable's prefix, as well as a missing letter.
  const Case cases[] = {{"scal = 3\n", "scale"},
                        {"V2PEDIT_SCALE = 3\n", "scale"},
                        {"Kanji-Font = a\n", "kanji_font"},
                        {"ems_page = 3\n", "ems_pages"}};
  for (const Case& c : cases) {
    ConfigHome home(c.file);
    Settings s;
    std::string error;
    EXPECT_FALSE(read({{"XDG_CONFIG_HOME", home.dir}}, s, error)) << c.file;
    EXPECT_NE(error.find(std::string("(did you mean \"") + c.nearest + "\"?)"),
              std::string::npos)
        << error;
  }
}

TEST(Settings, AVariableThatIsNoSettingIsWarnedAboutWithTheNearestOne) {
  struct Case {
    const char* entry;
    const char* nearest;  // null: no warning
  };
  // Only names that begin with "V2PEDIT_" are looked at, so V2PEDITOR gives no warning. Case
  // counts: V2PEDIT_ems_pages is a stray, not the setting. V2PEDIT_MICE has no `=` at all and must
  // still be handled.
  const Case cases[] = {
      {"V2PEDIT_FRONT_END=headless", "V2PEDIT_FRONTEND"},
      {"V2PEDIT_SCAL=3", "V2PEDIT_SCALE"},
      {"V2PEDIT_KANJIFONT=/k", "V2PEDIT_KANJI_FONT"},
      {"V2PEDIT_ems_pages=0", "V2PEDIT_EMS_PAGES"},
      {"V2PEDIT_MICE", "V2PEDIT_MOUSE"},
      {"V2PEDIT_SCALE=3", nullptr},
      {"V2PEDIT_FRONTEND=sdl", nullptr},
      {"HOME=/h", nullptr},
      {"V2PEDITOR=1", nullptr},
  };
  for (const Case& c : cases) {
    // Laid out like the process's own environment: "NAME=value" strings ended by a null pointer.
    // PATH is there to show that an unrelated variable adds no warning.
    const char* environment[] = {"PATH=/bin", c.entry, nullptr};
    auto warnings = host::strayVariableWarnings(environment);
    if (!c.nearest) {
      EXPECT_TRUE(warnings.empty()) << c.entry;
      continue;
    }
    ASSERT_EQ(warnings.size(), 1u) << c.entry;
    // For an entry without `=` find gives npos, and substr then takes the whole entry as the name.
    std::string name = std::string(c.entry).substr(0, std::string(c.entry).find('='));
    EXPECT_EQ(warnings[0], name + " is not a setting and is ignored; did you mean " +
                               c.nearest + "?");
  }
}

TEST(Settings, FontPathsRememberWhereTheyWereSet) {
  ConfigHome home("scale = 2\nank_font = /a.pcf\n");
  Settings s;
  std::string error;
  ASSERT_TRUE(read({{"XDG_CONFIG_HOME", home.dir}}, s, error)) << error;
  EXPECT_EQ(s.machine.kanjiFontOrigin, "the default");
  // The origin is the path and line of the setting, in the form the messages for bad lines use; a
  // font that was not set has the origin "the default".
  EXPECT_EQ(s.machine.ankFontOrigin, home.path + ":2");
  Settings e;
  ASSERT_TRUE(read({{"XDG_CONFIG_HOME", home.dir}, {"V2PEDIT_ANK_FONT", "/b"},
                    {"V2PEDIT_KANJI_FONT", "/k"}},
                   e, error));
  EXPECT_EQ(e.machine.kanjiFontOrigin, "V2PEDIT_KANJI_FONT");
  EXPECT_EQ(e.machine.ankFontOrigin, "V2PEDIT_ANK_FONT");
}

// The whole program: the warnings, and a missing font named with where it was set.
TEST(Settings, ExecutableWarnsAboutStrayVariablesAndNamesAMissingFontsOrigin) {
  std::string dir = testing_support::makeTempDir("settings-warn");
  ConfigHome home("kanji_font = /nonexistent/kanji.pcf.gz\n");
  auto r = testing_support::runEditor(
      dir,
      {"V2PEDIT_FRONTEND=headless", "V2PEDIT_SCRIPTT=x", "XDG_CONFIG_HOME=" + home.dir,
       "V2PEDIT_ANK_FONT=/nonexistent/ank.pcf.gz"},
      {}, "");
  // A missing font gives status 3, apart from the 2 for a bad setting. The stray variable does not
  // stop the run: its warning and the font errors appear together.
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("v2pedit: warning: V2PEDIT_SCRIPTT is not a setting and is ignored; "
                       "did you mean V2PEDIT_SCRIPT?\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("\"/nonexistent/kanji.pcf.gz\" (from " + home.path + ":1)"),
            std::string::npos)
      << r.err;
  // Both missing fonts are named in one run, each with its own origin: the kanji font from the
  // file, this one from the variable.
  EXPECT_NE(r.err.find("\"/nonexistent/ank.pcf.gz\" (from V2PEDIT_ANK_FONT)"),
            std::string::npos)
      << r.err;
}

// The executable refuses a bad setting before anything else, with status 2.
TEST(Settings, ExecutableExitsWithStatusTwo) {
  std::string dir = testing_support::makeTempDir("settings-run");
  auto r = testing_support::runEditor(dir, {"V2PEDIT_FRONTEND=headless", "V2PEDIT_SCALE=0"},
                                      {}, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("V2PEDIT_SCALE=0: "), std::string::npos) << r.err;
  // Nothing may reach standard output before the refusal.
  EXPECT_EQ(r.out, "");
}

}  // namespace

namespace {

// V2PEDIT_MOVES: each width's name, auto the widest; a width the processor lacks, or a
// name that is none, is refused with what a good value is.
TEST(Settings, MovesNameEachWidthAndAutoTheWidest) {
  // The expected value for "auto" is asked of the machine at run time, so the table holds on any
  // processor.
  const struct {
    const char* value;
    machine::Moves moves;
  } cases[] = {
      {"plain", machine::Moves::Plain},   {"16", machine::Moves::Bytes16},
      {"32", machine::Moves::Bytes32},    {"64", machine::Moves::Bytes64},
      {"auto", machine::widestMoves()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Settings s;
    std::string error;
    // The local `read` hides the helper of that name, so host::readSettings is called directly.
    const bool read = host::readSettings(lookup({{"HOME", "/nonexistent"}, {"V2PEDIT_MOVES", c.value}}), s, error);
    // What a named width must do depends on the processor running the test: where it is lacking,
    // the setting is refused, not replaced by a narrower one, and the message lists the missing
    // instructions.
    if (!machine::movesAvailable(c.moves)) {
      EXPECT_FALSE(read);
      EXPECT_NE(error.find(std::string("V2PEDIT_MOVES=") + c.value + ": this processor has no " + c.value +
                           "-byte moves: it lacks " + machine::missingInstructions(c.moves)),
                std::string::npos)
          << error;
      continue;
    }
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(s.moves, c.moves);
  }
  Settings s;
  std::string error;
  ASSERT_TRUE(host::readSettings(lookup({{"HOME", "/nonexistent"}}), s, error)) << error;
  // Leaving the setting out gives the same result as "auto".
  EXPECT_EQ(s.moves, machine::widestMoves());
  // Widths outside the list, a name in the wrong case and an empty value are all refused, with the
  // list of good values.
  for (const char* bad : {"8", "wide", "", "Plain", "128"}) {
    EXPECT_FALSE(host::readSettings(lookup({{"HOME", "/nonexistent"}, {"V2PEDIT_MOVES", bad}}), s, error)) << bad;
    EXPECT_NE(error.find("the moves are auto, plain, 16, 32 or 64"), std::string::npos) << error;
  }
}

TEST(Settings, MovesStandInTheFile) {
  // In the file the name goes without the V2PEDIT_ prefix, as for the other settings.
  ConfigHome home("moves = plain\n");
  Settings s;
  std::string error;
  ASSERT_TRUE(host::readSettings(lookup({{"XDG_CONFIG_HOME", home.dir}}), s, error)) << error;
  EXPECT_EQ(s.moves, machine::Moves::Plain);
}

}  // namespace
