// What the editor leaves on the terminal it was started from: its standard output in lines
// of their own, without the blank lines that the function-key row's escape sequences make
// on the machine's screen, and ended with a line break however the run ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/gamefolder.h"
#include "support/support.h"

namespace {

using namespace testing_support;

TEST(Terminal, StandardOutputHasNoStrayBlankLinesAndEndsWithALineBreak) {
  struct Case {
    const char* what;
    const char* script;
    int status;
    const char* out;  // all of standard output
  };
  const Case cases[] = {
      // The title and leaving: nothing at all on the terminal.
      {"leaving", "key ESC\n", 0, ""},
      // A save file that cannot be opened: the program's own message starts with a line
      // break; the script's end must not continue its line.
      {"open failure, then the script's end",
       "key RETURN\nkey DOWN\nkey RETURN\nkey DOWN 2\nkey RETURN\n", 3,
       "\nオープンに失敗しました (FLAG2)\n"},
  };
  for (const Case& c : cases) {
    GameFolder g = makeGameFolder("terminal");
    std::filesystem::remove(g.path("FLAG2"));
    std::filesystem::create_directory(g.path("FLAG2"));
    RunResult r = runHeadless(g.dir, c.script);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
  }
}

// With standard output and standard error on one terminal (or file), the cause of a
// failure that the editor adds on standard error starts a line of its own instead of
// continuing the program's message.
TEST(Terminal, AFailuresCauseStartsItsOwnLineWhereBothOutputsMeet) {
  GameFolder g = makeGameFolder("terminal-both");
  std::filesystem::remove(g.path("FLAG2"));
  std::filesystem::create_directory(g.path("FLAG2"));
  writeFile(g.path("script.txt"),
            std::string("key RETURN\nkey DOWN\nkey RETURN\nkey DOWN 2\nkey RETURN\n"));
  std::string both = g.path("both.txt");
  std::string command = "cd '" + g.dir + "' && XDG_CACHE_HOME='" + makeTempDir("cache") +
                        "' XDG_STATE_HOME='" + makeTempDir("state") +
                        "' V2PEDIT_FRONTEND=headless V2PEDIT_SCRIPT=script.txt '" +
                        V2P_BINARY_DIR + "/v2pedit' >'" + both + "' 2>&1";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  std::vector<uint8_t> bytes = readFile(both);
  std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("(FLAG2)\nv2pedit: " + g.path("FLAG2") + ": cannot open: "),
            std::string::npos)
      << text;
}

}  // namespace
