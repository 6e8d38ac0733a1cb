// Host settings: defaults, the settings file, the environment over the file, and the
// messages for bad values and unknown names, which must say where the value was set.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "host/settings.h"
#include "support/support.h"

namespace {

using host::Settings;
using Env = std::map<std::string, std::string>;

host::Environment lookup(const Env& env) {
  return [&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
}

// A configuration home with the given settings file (none when `file` is null).
struct ConfigHome {
  std::string dir = testing_support::makeTempDir("settings");
  std::string path = dir + "/v2pedit/settings.ini";
  explicit ConfigHome(const char* file) {
    if (!file) return;
    std::filesystem::create_directories(dir + "/v2pedit");
    testing_support::writeFile(path, std::string(file));
  }
};

bool read(const Env& env, Settings& s, std::string& error) {
  return host::readSettings(lookup(env), s, error);
}

TEST(Settings, DefaultsWithoutFileOrEnvironment) {
  ConfigHome home(nullptr);
  Settings s;
  std::string error;
  ASSERT_TRUE(read({{"XDG_CONFIG_HOME", home.dir}}, s, error)) << error;
  EXPECT_EQ(s.frontend, host::Frontend::sdl);
  EXPECT_EQ(s.script, "-");
  EXPECT_EQ(s.scale, 2);
  EXPECT_EQ(s.machine.mouse, machine::MouseConvention::pc98);
  EXPECT_EQ(s.machine.emsPages, 32);
  EXPECT_EQ(s.machine.heapBytes, 400000u);
}

TEST(Settings, FilePathFollowsXdgThenHome) {
  EXPECT_EQ(host::settingsFilePath(lookup({{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}})),
            "/x/v2pedit/settings.ini");
  EXPECT_EQ(host::settingsFilePath(lookup({{"XDG_CONFIG_HOME", ""}, {"HOME", "/h"}})),
            "/h/.config/v2pedit/settings.ini");
  EXPECT_EQ(host::settingsFilePath(lookup({})), "");
}

TEST(Settings, EveryNameInFileAndEnvironment) {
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
  EXPECT_EQ(s.scale, 8);

  Settings e;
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
  EXPECT_EQ(e.machine.heapBytes, machine::HEAP_END - machine::HEAP_START);
  EXPECT_EQ(e.machine.kanjiFont, "k");
  EXPECT_EQ(e.machine.ankFont, "a");
  EXPECT_EQ(e.scale, 1);
}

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
  };
  for (const Case& c : cases) {
    Settings s;
    std::string error;
    EXPECT_FALSE(read({{"HOME", "/nonexistent"}, {c.name, c.value}}, s, error))
        << c.name << "=" << c.value;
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
    std::string where = home.path + ":" + std::to_string(c.line) + ": ";
    EXPECT_EQ(error.rfind(where, 0), 0u) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(Settings, BadFileIsReportedEvenWhenTheEnvironmentSetsTheSame) {
  ConfigHome home("scale = 0\n");
  Settings s;
  std::string error;
  EXPECT_FALSE(read({{"XDG_CONFIG_HOME", home.dir}, {"V2PEDIT_SCALE", "2"}}, s, error));
  EXPECT_NE(error.find(home.path + ":1: "), std::string::npos) << error;
}

// The executable refuses a bad setting before anything else, with status 2.
TEST(Settings, ExecutableExitsWithStatusTwo) {
  std::string dir = testing_support::makeTempDir("settings-run");
  auto r = testing_support::runEditor(dir, {"V2PEDIT_FRONTEND=headless", "V2PEDIT_SCALE=0"},
                                      {}, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("V2PEDIT_SCALE=0: "), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
