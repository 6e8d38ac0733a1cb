// The console: keys through the key table into the input buffer, INT DCh's key table and
// erase, INT 21h's key test, read, write and exit, and standard output on the text screen
// and, as UTF-8, on the host.
#include "machine/console/console.h"
#include "machine/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "machine/cg.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "support/support.h"

namespace {

namespace console = machine::console;
using console::Key;
using machine::Registers;

constexpr uint16_t SEG = 0x2000;

// "パラメータが違います。" in Shift-JIS.
const std::string PARAMETER_MESSAGE =
    "\x83\x70\x83\x89\x83\x81\x81\x5B\x83\x5E\x82\xAA\x88\xE1\x82\xA2\x82\xDC\x82\xB7\x81\x42";

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::powerOn();
    console::setHostOutput([this](const std::string& s) { host += s; });
  }
  void TearDown() override {
    console::setHostOutput(nullptr);
    machine::setPollHook(nullptr);
  }

  // INT 21h AH=40h on a handle, through memory as the program's library does it.
  Registers write(const std::string& bytes, uint16_t handle = 1) {
    std::memcpy(machine::at(SEG, 0), bytes.data(), bytes.size());
    Registers r;
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = uint16_t(bytes.size());
    r.ds = SEG;
    r.dx = 0;
    machine::raiseInterrupt(0x21, r);
    return r;
  }

  // Everything in the input buffer, read with INT 21h AH=0Bh and 07h.
  std::string drain() {
    std::string got;
    for (;;) {
      Registers r;
      r.ax = 0x0B00;
      machine::raiseInterrupt(0x21, r);
      if (r.al() == 0) return got;
      EXPECT_EQ(r.al(), 0xFF);
      r.ax = 0x0700;
      machine::raiseInterrupt(0x21, r);
      got += char(r.al());
    }
  }

  std::string keyBytes(Key k) {
    console::pressKey(k);
    return drain();
  }

  std::vector<std::string> lines() {
    std::vector<std::string> out;
    std::string text = console::textScreenText();
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
      out.push_back(text.substr(at, nl - at));
    return out;
  }

  std::string host;
};

void keyTableCall(uint8_t cl, uint16_t ax, uint16_t offset) {
  Registers r;
  r.setCl(cl);
  r.ax = ax;
  r.ds = SEG;
  r.dx = offset;
  machine::raiseInterrupt(0xDC, r);
}

TEST_F(Console, DefaultTableGivesTheMachinesOwnCodes) {
  struct Case {
    Key key;
    std::string bytes;
  };
  const Case cases[] = {
      {Key::UP, "\x0b"},   {Key::LEFT, "\x08"},       {Key::RIGHT, "\x0c"},
      {Key::DOWN, "\x0a"}, {Key::RETURN, "\r"},       {Key::ESC, "\x1b"},
      {Key::BS, "\x08"},   {Key::TAB, "\t"},          {Key::DEL, "\x7f"},
      {Key::F1, "\x1bS"},  {Key::F10, "\x1bZ"},       {Key::SHIFT_F1, "dir a:\r"},
      {Key::HOME, "\x1e"}, {Key::SHIFT_HOME, "\x1a"},
  };
  for (const Case& c : cases) EXPECT_EQ(keyBytes(c.key), c.bytes) << int(c.key);
  console::typeChar('q');
  EXPECT_EQ(drain(), "q");
  EXPECT_EQ(0, std::memcmp(console::keyTable(), console::DEFAULT_KEY_TABLE.data(), 386));
}

TEST_F(Console, KeysFollowTheTableInForce) {
  uint8_t* t = machine::at(SEG, 0x100);
  std::memset(t, 0, 386);
  std::memcpy(t + 0, "abc", 3);  // f1
  std::memcpy(t + 16 * 19, "\376LABELxy", 8);                   // SHIFT+f10, labelled
  std::memcpy(t + 16 * 10, "0123456789abcdef", 16);              // SHIFT+f1 without its zero
  t[320 + 4 * 6] = 0x1E;                                         // up
  std::memcpy(t + 320 + 10 * 6, "\x01\x02\x03\x04\x05\x06", 6);  // SHIFT+HOME, full
  keyTableCall(0x0D, 0, 0x100);

  EXPECT_EQ(keyBytes(Key::F1), "abc");
  EXPECT_EQ(keyBytes(Key::SHIFT_F10), "xy");
  EXPECT_EQ(keyBytes(Key::SHIFT_F1), "0123456789abcdef");
  EXPECT_EQ(keyBytes(Key::UP), "\x1e");
  EXPECT_EQ(keyBytes(Key::SHIFT_HOME), "\x01\x02\x03\x04\x05\x06");
  EXPECT_EQ(keyBytes(Key::F2), "");
  EXPECT_EQ(keyBytes(Key::DOWN), "");
  EXPECT_EQ(keyBytes(Key::RETURN), "\r");  // not in the table
}

TEST_F(Console, KeyTableReadsBackByteForByte) {
  std::mt19937 random(7);
  for (int run = 0; run < 20; ++run) {
    std::vector<uint8_t> table(386);
    for (auto& b : table) b = uint8_t(random());
    std::memcpy(machine::at(SEG, 0x100), table.data(), 386);
    keyTableCall(0x0D, 0, 0x100);
    std::memset(machine::at(SEG, 0x400), 0x55, 400);
    keyTableCall(0x0C, 0, 0x400);
    ASSERT_EQ(0, std::memcmp(machine::at(SEG, 0x400), table.data(), 386));
    ASSERT_EQ(machine::at(SEG, 0x400)[386], 0x55) << "wrote past the table";
  }
}

TEST_F(Console, SingleKeyNumbersReachTheirEntries) {
  // 1: f1 (16 bytes), 0Bh: SHIFT+f1, 19h: up (6 bytes), 1Fh: SHIFT+HOME.
  const std::pair<uint16_t, size_t> cases[] = {{1, 0}, {0x0B, 160}, {0x19, 344}, {0x1F, 380}};
  for (auto [number, offset] : cases) {
    size_t size = number <= 20 ? 16 : 6;
    std::memset(machine::at(SEG, 0), 0x5A, 16);
    keyTableCall(0x0D, number, 0);
    EXPECT_TRUE(std::all_of(console::keyTable() + offset, console::keyTable() + offset + size,
                            [](uint8_t b) { return b == 0x5A; }))
        << number;
    EXPECT_NE(console::keyTable()[offset + size], 0x5A) << number;
  }
}

TEST_F(Console, KeyTestPollsTheFrontEndEveryTime) {
  std::vector<machine::Poll> polls;
  machine::setPollHook([&](machine::Poll p) {
    polls.push_back(p);
    if (polls.size() == 3) console::pressKey(Key::UP);
  });
  std::vector<uint8_t> answers;
  for (int i = 0; i < 4; ++i) {
    Registers r;
    r.ax = 0x0B00;
    machine::raiseInterrupt(0x21, r);
    answers.push_back(r.al());
  }
  EXPECT_EQ(answers, (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0xFF}));
  EXPECT_EQ(polls, std::vector<machine::Poll>(4, machine::Poll::keyAvailable));
}

TEST_F(Console, ReadWaitsForTheFrontEnd) {
  int polls = 0;
  machine::setPollHook([&](machine::Poll) {
    if (++polls == 5) console::typeChar('z');
  });
  Registers r;
  r.ax = 0x0800;
  machine::raiseInterrupt(0x21, r);
  EXPECT_EQ(r.al(), 'z');
  EXPECT_EQ(polls, 5);
  EXPECT_TRUE(console::inputEmpty());
}

TEST_F(Console, MessageReachesHostAndScreen) {
  Registers r = write(PARAMETER_MESSAGE + "\r\n");
  EXPECT_EQ(r.ax, PARAMETER_MESSAGE.size() + 2);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(host, "パラメータが違います。\n");
  EXPECT_EQ(lines().at(0), "パラメータが違います。");
  EXPECT_EQ(console::state.cursorRow, 1);
  EXPECT_EQ(console::state.cursorColumn, 0);
}

TEST_F(Console, DoubleByteCharacterSplitAcrossWrites) {
  for (char b : PARAMETER_MESSAGE) write(std::string(1, b));
  write("\n");
  EXPECT_EQ(host, "パラメータが違います。\n");
  EXPECT_EQ(lines().at(0), "パラメータが違います。");
}

TEST_F(Console, EscapeSequencesReachNeitherHostNorScreen) {
  write("A\x1b[>1hB\r\n");
  EXPECT_FALSE(console::functionKeyRowShown());
  write("\x1b[>1lC\x1b[7mD\x1b[0m\x1b[>5h\r\n");
  EXPECT_TRUE(console::functionKeyRowShown());
  EXPECT_EQ(host, "AB\nCD\n");
  EXPECT_EQ(lines().at(0), "AB");
  EXPECT_EQ(lines().at(1), "CD");
  write("\x1b[2J");
  EXPECT_EQ(lines().at(0), "");
  EXPECT_EQ(lines().at(1), "");
  EXPECT_EQ(host, "AB\nCD\n");
  // A sequence split across writes is still swallowed.
  write("\x1b");
  write("[>");
  write("1hE");
  EXPECT_FALSE(console::functionKeyRowShown());
  EXPECT_EQ(host, "AB\nCD\nE");
  EXPECT_EQ(lines().at(0), "E");
}

// On the machine the sequences that switch the function-key row at start and exit stand on
// lines of their own; on the host such a line would be a stray blank line.  A line break
// of the program's own (an empty line it writes) still reaches the host.
TEST_F(Console, LinesOfOnlyEscapeSequencesLeaveNoBlankLineOnTheHost) {
  struct Case {
    const char* written;
    const char* host;
  };
  const Case cases[] = {
      {"\x1b[>1h\r\n", ""},
      {"\x1b[>1h\r\nA\r\n\x1b[>1l\r\n", "A\n"},
      {"\x1b[>1h\r\n\r\nA", "\nA"},
      {"\r\n", "\n"},
      {"A\x1b[>1l\r\n", "A\n"},
      {"\x1b[>1h\tB\r\n", "\tB\n"},
      {"\x1b[>1h\x88\xE1\r\n", "違\n"},
  };
  for (const Case& c : cases) {
    testing_support::powerOn();
    host.clear();
    write(c.written);
    EXPECT_EQ(host, c.host) << c.written;
  }
}

// When the program ends in the middle of a line, the host's line is ended for it, once.
TEST_F(Console, TheEndOfTheProgramEndsAnOpenHostLine) {
  console::endHostLine();
  EXPECT_EQ(host, "");
  write("\x1b[>1h\r\n\n");
  console::endHostLine();
  EXPECT_EQ(host, "\n");
  write("abc");
  console::endHostLine();
  console::endHostLine();
  EXPECT_EQ(host, "\nabc\n");
  write("d\r\n");
  console::endHostLine();
  EXPECT_EQ(host, "\nabc\nd\n");
}

TEST_F(Console, FunctionKeyRowShowsTheLabelsOfTheTableInForce) {
  EXPECT_TRUE(console::functionKeyRowShown());
  std::string bottom = lines().at(24);
  EXPECT_NE(bottom.find("C1"), std::string::npos) << bottom;
  EXPECT_NE(bottom.find("VOID"), std::string::npos) << bottom;

  std::vector<uint8_t> mine(386, 0);
  std::memcpy(mine.data() + 16 * 2, "hello", 5);  // f3, no label: its text is shown
  std::memcpy(machine::at(SEG, 0x100), mine.data(), 386);
  keyTableCall(0x0D, 0, 0x100);
  bottom = lines().at(24);
  EXPECT_EQ(bottom.find("C1"), std::string::npos) << bottom;
  EXPECT_NE(bottom.find("hello"), std::string::npos) << bottom;

  write("\x1b[>1h");
  EXPECT_EQ(lines().at(24), "");
}

TEST_F(Console, OutputScrollsAboveTheFunctionKeyRow) {
  for (int i = 0; i < 30; ++i) write("line " + std::to_string(i) + "\r\n");
  auto l = lines();
  ASSERT_EQ(l.size(), 25u);
  EXPECT_EQ(l[0], "line 7");
  EXPECT_EQ(l[22], "line 29");
  EXPECT_EQ(l[23], "");
  EXPECT_NE(l[24].find("C1"), std::string::npos);

  write("\x1b[>1h");
  for (int i = 30; i < 32; ++i) write("line " + std::to_string(i) + "\n");
  l = lines();
  EXPECT_EQ(l[24], "");
  EXPECT_EQ(l[23], "line 31");
  EXPECT_EQ(l[0], "line 8");
}

TEST_F(Console, FullWidthCharacterDoesNotStraddleTheRightEdge) {
  write(std::string(79, 'x') + "\x88\xE1");  // 違
  auto l = lines();
  EXPECT_EQ(l[0], std::string(79, 'x'));
  EXPECT_EQ(l[1], "違");
  EXPECT_EQ(console::state.screen[1][0].kind, console::CellKind::doubleLeft);
  EXPECT_EQ(console::state.screen[1][1].kind, console::CellKind::doubleRight);
  // Overwriting the right half leaves no half character behind.
  write("\x1b[2;2Hy");
  EXPECT_EQ(lines()[1], " y");
}

TEST_F(Console, ClearTextScreenThroughTheExtension) {
  write("abc\r\ndef");
  Registers r;
  r.setCl(0x10);
  r.setAh(0x0A);
  r.setDl(2);
  machine::raiseInterrupt(0xDC, r);
  for (const auto& line : lines())
    EXPECT_TRUE(line.empty() || line.find("C1") != std::string::npos);
  EXPECT_EQ(console::state.cursorRow, 0);
  EXPECT_EQ(console::state.cursorColumn, 0);
}

TEST_F(Console, EraseFromOrUpToTheCursor) {
  auto erase = [](uint8_t how) {
    Registers r;
    r.setCl(0x10);
    r.setAh(0x0A);
    r.setDl(how);
    machine::raiseInterrupt(0xDC, r);
  };
  write("abc\r\ndef\x1b[1;2H");
  erase(0);
  EXPECT_EQ(lines()[0], "a");
  EXPECT_EQ(lines()[1], "");

  // A full screen leaves the cursor just past the last cell.
  write("\x1b[>1h\x1b[2J" + std::string(80 * 25, 'x'));
  EXPECT_EQ(console::state.cursorColumn, 80);
  erase(1);
  for (const auto& line : lines()) EXPECT_EQ(line, "");
}

TEST_F(Console, ErasingUpToACursorPastTheLastColumnKeepsToItsRow) {
  for (std::string erase : {"\x1b[1K", "\x1b[1J"}) {
    write("\x1b[>1h\x1b[2J\x1b[2;1H" + std::string(80, 'a') + "\x1b[3;1Hb\x1b[2;80Hz");
    ASSERT_EQ(console::state.cursorColumn, 80);
    write("\x1b[3;1H");
    write("\x1b[2;80Hz" + erase);
    EXPECT_EQ(lines()[1], "") << erase;
    EXPECT_EQ(lines()[2], "b") << erase;  // the next row's first cell stays
  }
}

// Standard error is the host's: its lines reach the host's error sink whole, and neither
// standard output nor the text screen; a handle that is no file's is refused.
TEST_F(Console, WriteToOtherHandlesIsRefused) {
  std::vector<std::string> errors;
  console::setHostErrorOutput([&](const std::string& line) { errors.push_back(line); });
  const std::string screen = console::textScreenText();
  Registers r = write("abc\r\nde", 2);
  EXPECT_EQ(r.ax, 7);
  EXPECT_FALSE(r.carry);
  write("f\n", 2);
  r = write("def", 5);
  EXPECT_TRUE(r.carry);
  console::setHostErrorOutput(nullptr);
  EXPECT_EQ(errors, (std::vector<std::string>{"abc", "def"}));
  EXPECT_EQ(host, "");
  EXPECT_EQ(console::textScreenText(), screen);
}

TEST_F(Console, RenderDrawsGlyphsInWhiteAndLeavesBlankCellsAlone) {
  write("\x1b[>1h");
  write("A\x88\xE1");  // A, 違
  constexpr uint32_t GRAPHICS = 0x11223344, WHITE = 0xFFFFFFFF;
  std::vector<uint32_t> frame(640 * 400, GRAPHICS);
  console::renderTextScreen(frame.data());
  auto pixel = [&](int x, int y) { return frame[size_t(y * 640 + x)]; };
  const uint8_t* a = machine::cg::ankGlyph('A');
  const uint8_t* kanji = machine::cg::kanjiGlyph(0x3063);  // 違
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(pixel(x, y), (a[y] >> (7 - x)) & 1 ? WHITE : GRAPHICS) << x << "," << y;
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(pixel(8 + x, y), (kanji[y * 2 + x / 8] >> (7 - x % 8)) & 1 ? WHITE : GRAPHICS);
  }
  size_t white = size_t(std::count(frame.begin(), frame.end(), WHITE));
  size_t expected = 0;
  for (int i = 0; i < 16; ++i) expected += size_t(__builtin_popcount(a[i]));
  for (int i = 0; i < 32; ++i) expected += size_t(__builtin_popcount(kanji[i]));
  EXPECT_EQ(white, expected);
}

TEST_F(Console, RenderShowsTheFunctionKeyRowInReverse) {
  std::vector<uint32_t> frame(640 * 400, 0);
  console::renderTextScreen(frame.data());
  // The row's fields are filled; the rows above stay as the graphics were.
  size_t bottom = size_t(std::count(frame.begin() + 384 * 640, frame.end(), 0xFFFFFFFFu));
  size_t above = size_t(std::count(frame.begin(), frame.begin() + 384 * 640, 0xFFFFFFFFu));
  EXPECT_GT(bottom, 10u * 6 * 8 * 16 / 2);
  EXPECT_EQ(above, 0u);
}

// The program's end through DOS is an event of the machine: the run comes back to its
// starter with the status, after the output, and nothing after the call runs.
TEST_F(Console, ExitEndsTheRunWithTheStatusAfterTheOutput) {
  std::string seen;
  console::setHostOutput([&](const std::string& s) { seen += s; });
  bool after = false;
  machine::ProgramEnd end = machine::runProgram([&] {
    write("bye\n");
    Registers r;
    r.ax = 0x4C03;
    machine::raiseInterrupt(0x21, r);
    after = true;
    return 0;
  });
  console::setHostOutput(nullptr);
  EXPECT_FALSE(end.stopped);
  EXPECT_EQ(end.status, 3);
  EXPECT_EQ(seen, "bye\n");
  EXPECT_FALSE(after);
  // The machine can run the next program at once, and a return is an end with its value.
  end = machine::runProgram([] { return 7; });
  EXPECT_FALSE(end.stopped);
  EXPECT_EQ(end.status, 7);
}

TEST_F(Console, PowerOnResetsScreenKeysAndInput) {
  write("abc\x1b[>1h");
  console::pressKey(Key::F1);
  std::memset(machine::at(SEG, 0x100), 0, 386);
  keyTableCall(0x0D, 0, 0x100);
  testing_support::powerOn();
  EXPECT_TRUE(console::inputEmpty());
  EXPECT_TRUE(console::functionKeyRowShown());
  EXPECT_EQ(lines().at(0), "");
  EXPECT_EQ(keyBytes(Key::UP), "\x0b");
}

}  // namespace
