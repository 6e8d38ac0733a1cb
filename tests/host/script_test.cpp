// The headless input script: what each line expands to, and the refusals of malformed
// lines with their line numbers, in the parser and in the executable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/script.h"
#include "host/text_quote.h"
#include "support/support.h"

namespace {

using host::Button;
using host::Step;
using host::StepKind;
using machine::console::Key;

std::vector<Step> parse(const std::string& text) {
  std::vector<Step> steps;
  std::string error;
  EXPECT_TRUE(host::parseScript(text, steps, error)) << error;
  return steps;
}

TEST(Script, KeysByNameAndCount) {
  std::vector<Step> s = parse("key RETURN\nkey SHIFT+F10 3\nkey ROLLDOWN\nkey SHIFT+HOME 1\n");
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].key, Key::RETURN);
  EXPECT_EQ(s[0].count, 1);
  EXPECT_EQ(s[1].kind, StepKind::key);
  EXPECT_EQ(s[1].key, Key::SHIFT_F10);
  EXPECT_EQ(s[1].count, 3);
  EXPECT_EQ(host::actions(s[1]), 3u);
  EXPECT_EQ(s[1].line, 2);
  EXPECT_EQ(s[2].key, Key::ROLLDOWN);
  EXPECT_EQ(s[3].key, Key::SHIFT_HOME);
  EXPECT_EQ(s[3].count, 1);
  EXPECT_EQ(s[3].line, 4);
}

// A key with a count is one stored step: the reader's memory follows the script's
// bytes, not the number of keys it presses (20,000 lines of 10,000 keys each).
TEST(Script, CountsTakeNoMemory) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "key DOWN 10000\n";
  std::vector<Step> s = parse(text);
  ASSERT_EQ(s.size(), 20000u);
  uint64_t presses = 0;
  for (const Step& st : s) presses += host::actions(st);
  EXPECT_EQ(presses, 200000000u);
  EXPECT_LE(s.capacity() * sizeof(Step), 16 * text.size());
  // A long `type` line is one step too, its text kept once.
  std::vector<Step> t = parse("type " + std::string(100000, 'x') + "\n");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(host::actions(t[0]), 100000u);
}

TEST(Script, EveryKeyNameIsItsKey) {
  // Each name of the keyboard with the key it must press; every key once, so a name
  // missing, misspelt or sending its neighbour's key fails here.
  const struct {
    const char* name;
    Key key;
  } cases[] = {
      {"RETURN", Key::RETURN},       {"ESC", Key::ESC},
      {"UP", Key::UP},               {"DOWN", Key::DOWN},
      {"LEFT", Key::LEFT},           {"RIGHT", Key::RIGHT},
      {"BS", Key::BS},               {"TAB", Key::TAB},
      {"INS", Key::INS},             {"DEL", Key::DEL},
      {"HOME", Key::HOME},           {"HELP", Key::HELP},
      {"ROLLUP", Key::ROLLUP},       {"ROLLDOWN", Key::ROLLDOWN},
      {"F1", Key::F1},               {"F2", Key::F2},
      {"F3", Key::F3},               {"F4", Key::F4},
      {"F5", Key::F5},               {"F6", Key::F6},
      {"F7", Key::F7},               {"F8", Key::F8},
      {"F9", Key::F9},               {"F10", Key::F10},
      {"SHIFT+F1", Key::SHIFT_F1},   {"SHIFT+F2", Key::SHIFT_F2},
      {"SHIFT+F3", Key::SHIFT_F3},   {"SHIFT+F4", Key::SHIFT_F4},
      {"SHIFT+F5", Key::SHIFT_F5},   {"SHIFT+F6", Key::SHIFT_F6},
      {"SHIFT+F7", Key::SHIFT_F7},   {"SHIFT+F8", Key::SHIFT_F8},
      {"SHIFT+F9", Key::SHIFT_F9},   {"SHIFT+F10", Key::SHIFT_F10},
      {"SHIFT+HOME", Key::SHIFT_HOME},
  };
  std::vector<int> named(size_t(Key::SHIFT_HOME) + 1, 0);
  for (const auto& c : cases) {
    std::vector<Step> s = parse(std::string("key ") + c.name + "\n");
    ASSERT_EQ(s.size(), 1u) << c.name;
    EXPECT_EQ(s[0].kind, StepKind::key) << c.name;
    EXPECT_EQ(s[0].key, c.key) << c.name;
    ++named[size_t(c.key)];
  }
  for (size_t k = 0; k < named.size(); ++k) EXPECT_EQ(named[k], 1) << "key " << k;
}

// A key's name in any letter case is that key, as v2ptool takes its unit and field names;
// a name that is no key is still refused, with the list of keys.
TEST(Script, KeyNamesInAnyLetterCase) {
  struct Case {
    const char* line;
    Key key;
  } cases[] = {
      {"key return", Key::RETURN},     {"key Return", Key::RETURN},
      {"key esc", Key::ESC},           {"key f10", Key::F10},
      {"key shift+f3", Key::SHIFT_F3}, {"key Shift+Home", Key::SHIFT_HOME},
      {"key rollDown", Key::ROLLDOWN},
  };
  for (const Case& c : cases) {
    std::vector<Step> s = parse(std::string(c.line) + "\n");
    ASSERT_EQ(s.size(), 1u) << c.line;
    EXPECT_EQ(s[0].key, c.key) << c.line;
  }
  for (const char* bad : {"key retur", "key returnn", "key shift-f3", "key f11", "key \xC3\xA9sc"}) {
    std::vector<Step> steps;
    std::string error;
    EXPECT_FALSE(host::parseScript(std::string(bad) + "\n", steps, error)) << bad;
    EXPECT_NE(error.find("; the keys are RETURN ESC UP"), std::string::npos) << error;
    EXPECT_TRUE(steps.empty());
  }
}

TEST(Script, TypeActsOncePerCharacterVerbatim) {
  std::vector<Step> s = parse("type a b#~\n");
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].kind, StepKind::type);
  EXPECT_EQ(s[0].text, "a b#~");
  EXPECT_EQ(host::actions(s[0]), 5u);
}

TEST(Script, ByteOrderMarkAtTheStartIsSkipped) {
  std::vector<Step> s = parse("\xEF\xBB\xBFkey ESC\r\ntype x\n");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].key, Key::ESC);
  EXPECT_EQ(s[1].line, 2);
  // Anywhere else it is no text of a script.
  std::vector<Step> steps;
  std::string error;
  EXPECT_FALSE(host::parseScript("key ESC\n\xEF\xBB\xBFkey ESC\n", steps, error));
  EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
}

TEST(Script, PointerStepsAndClicks) {
  std::vector<Step> s = parse(
      "move -5 400\n"
      "press right\n"
      "release right\n"
      "click left 10 20   # with a move\n"
      "click right\n");
  ASSERT_EQ(s.size(), 8u);
  EXPECT_EQ(s[0].kind, StepKind::move);
  EXPECT_EQ(s[0].x, -5);
  EXPECT_EQ(s[0].y, 400);
  EXPECT_EQ(s[1].kind, StepKind::press);
  EXPECT_EQ(s[1].button, Button::right);
  EXPECT_EQ(s[2].kind, StepKind::release);
  // click left 10 20: move, press, release, all of line 4.
  EXPECT_EQ(s[3].kind, StepKind::move);
  EXPECT_EQ(s[3].x, 10);
  EXPECT_EQ(s[3].y, 20);
  EXPECT_EQ(s[4].kind, StepKind::press);
  EXPECT_EQ(s[4].button, Button::left);
  EXPECT_EQ(s[5].kind, StepKind::release);
  for (int i = 3; i <= 5; ++i) EXPECT_EQ(s[i].line, 4);
  // click right without a position: press and release where the pointer is.
  EXPECT_EQ(s[6].kind, StepKind::press);
  EXPECT_EQ(s[6].button, Button::right);
  EXPECT_EQ(s[7].kind, StepKind::release);
}

TEST(Script, FilesCommentsAndBlankLines) {
  std::vector<Step> s = parse("# start\n\n   \nshot a.png # the title\r\n\tvram out/planes.bin\n");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].kind, StepKind::shot);
  EXPECT_EQ(s[0].file, "a.png");
  EXPECT_EQ(s[0].line, 4);
  EXPECT_EQ(s[1].kind, StepKind::vram);
  EXPECT_EQ(s[1].file, "out/planes.bin");
  EXPECT_TRUE(parse("").empty());
  EXPECT_TRUE(parse("# nothing\n").empty());
}

TEST(Script, MalformedLinesAreRefusedWithTheirNumber) {
  struct Case {
    std::string script;
    int line;
    const char* says;
  };
  const Case cases[] = {
      {"jump 3\n", 1, "unknown command \"jump\""},
      {"key RETURN\nkey Retrun\n", 2, "unknown key \"Retrun\""},
      {"key\n", 1, "usage: key NAME [COUNT]"},
      {"key ESC 0\n", 1, "the count"},
      {"key ESC 10001\n", 1, "the count"},
      {"key ESC two\n", 1, "the count"},
      {"key ESC 2 3\n", 1, "usage: key NAME [COUNT]"},
      {"\n\ntype\n", 3, "usage: type TEXT"},
      {"type \n", 1, "usage: type TEXT"},
      {"type caf\xC3\xA9\n", 1, "printable ASCII"},
      {"type a\tb\n", 1, "printable ASCII"},
      {"move 1\n", 1, "usage: move X Y"},
      {"move 1 2 3\n", 1, "usage: move X Y"},
      {"move 1 y\n", 1, "coordinate"},
      {"move 32768 0\n", 1, "coordinate"},
      {"press middle\n", 1, "the button is left or right"},
      {"release\n", 1, "usage: release BUTTON"},
      {"click left 5\n", 1, "usage: click BUTTON [X Y]"},
      {"click up 5 5\n", 1, "the button is left or right"},
      {"shot\n", 1, "usage: shot FILE"},
      {"vram a b\n", 1, "usage: vram FILE"},
      {"KEY RETURN\n", 1, "unknown command"},
      // Lines that are no text, and endless words, quoted short and printable.
      {std::string("key ESC\nkey\0ESC\n", 16), 2, "a NUL byte in \"key\\x00ESC\""},
      {"move 1 2\x1b[2J\n", 1, "a control character in \"move 1 2\\x1B[2J\""},
      {"\x7f\x45LF\x02\x01\x01\n", 1, "a control character in \"\\x7FELF\\x02\\x01\\x01\""},
      {"shot caf\xE9.png\n", 1, "bytes that are not UTF-8 in \"shot caf\\xE9.png\""},
      {"\x89PNG\r\n", 1, "bytes that are not UTF-8 in \"\\x89PNG\""},
      {"move 1 2\nunknown\xC2\x9B\n", 2, "a control character"},
      {"jump \xE2\x80\xAE\n", 1, "unknown command \"jump\""},
      {"\xE2\x80\xAEkey\n", 1, "unknown command \"\\xE2\\x80\\xAEkey\""},
      {"shot " + std::string(4097, 'a') + "\n", 1,
       "a word longer than 4096 bytes in \"shot aaaaaaaa"},
      {"key " + std::string(5000, 'Q') + "\n", 1, "a word longer than 4096 bytes"},
  };
  for (const Case& c : cases) {
    std::vector<Step> steps;
    std::string error;
    EXPECT_FALSE(host::parseScript(c.script, steps, error)) << host::quoteText(c.script);
    EXPECT_TRUE(steps.empty());
    std::string prefix = "line " + std::to_string(c.line) + ": ";
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << host::quoteText(c.script) << " -> " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << host::quoteText(c.script) << " -> " << error;
    // Never the raw bytes, never more than a short line.
    for (char ch : error) EXPECT_TRUE(ch >= 0x20 || ch < 0) << int(ch) << " in " << error;
    EXPECT_LT(error.size(), 400u) << error;
  }
}

// A script with no end to its line (a file without line breaks, a device) is refused once
// the line passes LINE_BYTES_MAX, without reading the rest.
TEST(Script, AnEndlessLineIsRefusedWithoutReadingOn) {
  std::vector<Step> steps;
  std::string error;
  EXPECT_FALSE(host::parseScript("key ESC\ntype " + std::string(host::LINE_BYTES_MAX, 'x'), steps,
                                 error));
  EXPECT_EQ(error.rfind("line 2: a line longer than 1048576 bytes: \"type xxx", 0), 0u) << error;
  EXPECT_LT(error.size(), 200u);
  EXPECT_FALSE(host::readScript("/dev/zero", steps, error));
  EXPECT_NE(error.find("/dev/zero: line 1: a line longer than"), std::string::npos) << error;
  EXPECT_NE(error.find("\\x00\\x00"), std::string::npos) << error;
  EXPECT_TRUE(steps.empty());
  // A folder is no script.
  EXPECT_FALSE(host::readScript(testing_support::makeTempDir("script-dir"), steps, error));
  EXPECT_NE(error.find("cannot read the input script"), std::string::npos) << error;
}

TEST(Script, ReadFromFileNamesTheFile) {
  std::string dir = testing_support::makeTempDir("script");
  testing_support::writeFile(dir + "/ok.txt", std::string("key ESC\ntype x\n"));
  testing_support::writeFile(dir + "/bad.txt", std::string("key ESC\nkey ESK\n"));
  std::vector<Step> steps;
  std::string error;
  EXPECT_TRUE(host::readScript(dir + "/ok.txt", steps, error)) << error;
  EXPECT_EQ(steps.size(), 2u);
  EXPECT_FALSE(host::readScript(dir + "/bad.txt", steps, error));
  EXPECT_NE(error.find("bad.txt: line 2: "), std::string::npos) << error;
  EXPECT_FALSE(host::readScript(dir + "/missing.txt", steps, error));
  EXPECT_NE(error.find("missing.txt"), std::string::npos) << error;
}

// A script that can be read only once (a FIFO here, standard input as a pipe) gives each
// step as soon as its line is there, while the writer still holds the other end; a
// malformed line is found when it is reached.  A file is checked whole when opened.
TEST(Script, ReaderGivesEachStepAsItsLineArrives) {
  std::string dir = testing_support::makeTempDir("script-fifo");
  std::string fifo = dir + "/script";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int writer = open(fifo.c_str(), O_RDWR);  // a FIFO's reader then opens without waiting
  ASSERT_GE(writer, 0);
  host::ScriptReader reader;
  std::string error;
  ASSERT_TRUE(reader.open(fifo, error)) << error;
  auto say = [&](const std::string& line) {
    ASSERT_EQ(write(writer, line.data(), line.size()), ssize_t(line.size()));
  };
  Step step;
  say("key esc\n");
  ASSERT_EQ(reader.next(step, error), host::ScriptReader::Next::step) << error;
  EXPECT_EQ(step.kind, StepKind::key);
  EXPECT_EQ(step.key, Key::ESC);
  say("# nothing\nclick right 3 4\n");
  const StepKind clicks[] = {StepKind::move, StepKind::press, StepKind::release};
  for (StepKind kind : clicks) {
    ASSERT_EQ(reader.next(step, error), host::ScriptReader::Next::step) << error;
    EXPECT_EQ(step.kind, kind);
    EXPECT_EQ(step.line, 3);
  }
  say("type ok\njump\n");
  ASSERT_EQ(reader.next(step, error), host::ScriptReader::Next::step) << error;
  EXPECT_EQ(step.text, "ok");
  EXPECT_EQ(reader.next(step, error), host::ScriptReader::Next::refused);
  EXPECT_EQ(error.rfind(fifo + ": line 5: unknown command \"jump\"", 0), 0u) << error;
  EXPECT_EQ(reader.next(step, error), host::ScriptReader::Next::end);
  close(writer);

  testing_support::writeFile(dir + "/file", std::string("key ESC\ntype x\njump\n"));
  host::ScriptReader fromFile;
  EXPECT_FALSE(fromFile.open(dir + "/file", error));
  EXPECT_EQ(error, dir + "/file: line 3: unknown command \"jump\"; the commands are key, type, "
                   "move, press, release, click, shot, vram");
}

// The executable checks the script before the machine starts: nothing of the program
// runs (no output), and the status is 2.
TEST(Script, ExecutableRefusesMalformedScriptBeforeStartUp) {
  std::string dir = testing_support::makeTempDir("script-run");
  auto fromStdin = testing_support::runEditor(dir, {"V2PEDIT_FRONTEND=headless"}, {},
                                              "key RETURN\n\nclick left 1\n");
  EXPECT_EQ(fromStdin.status, 2);
  EXPECT_NE(fromStdin.err.find("line 3: "), std::string::npos) << fromStdin.err;
  EXPECT_EQ(fromStdin.out, "");

  testing_support::writeFile(dir + "/s.txt", std::string("move 1 2\nfly\n"));
  auto fromFile = testing_support::runEditor(
      dir, {"V2PEDIT_FRONTEND=headless", "V2PEDIT_SCRIPT=" + dir + "/s.txt"}, {});
  EXPECT_EQ(fromFile.status, 2);
  EXPECT_NE(fromFile.err.find("line 2: "), std::string::npos) << fromFile.err;
  EXPECT_EQ(fromFile.out, "");
}

}  // namespace
