// The program's entry: command line, start-up and shut-down, the title wait.
#include <gtest/gtest.h>

#include <cstring>

#include "app/texts.h"
#include "pc98/mouse.h"
#include "machine/cg.h"
#include "machine/console/console.h"
#include "machine/crtbios.h"
#include "machine/lio/lio.h"
#include "machine/memory.h"
#include "machine/mouse_driver.h"
#include "support/gamefolder.h"
#include "support/session.h"
#include "support/support.h"
#include "wm/window.h"

using namespace testing_support;
using machine::console::Key;

namespace {

// Holds copies of the machine's global state, so that one taken before a session can still be
// compared after the session has changed the original.
struct MachineSnapshot {
  std::vector<uint8_t> keyTable;
  std::vector<uint8_t> userChar;
  uint8_t kcgMode;
  bool cursorShown;
  bool functionKeyRow;
  machine::lio::State lio;

  static MachineSnapshot take() {
    MachineSnapshot s;
    s.keyTable.assign(machine::console::keyTable(),
                      machine::console::keyTable() + machine::console::KEY_TABLE_BYTES);
    // The 32 bytes are copied out, as the pointer alone would show whatever stands there later.
    const uint8_t* u = machine::cg::kanjiGlyph(0x765D);
    s.userChar.assign(u, u + 32);
    s.kcgMode = machine::crtbios::state.kcgMode;
    s.cursorShown = machine::crtbios::state.cursorShown;
    s.functionKeyRow = machine::console::functionKeyRowShown();
    s.lio = machine::lio::state;
    return s;
  }
};

// The lio part is left out on purpose of this comparison: each test checks for itself the palette
// fields it expects to be unchanged or reset.
void expectSameConsoleState(const MachineSnapshot& before, const MachineSnapshot& after) {
  EXPECT_EQ(before.keyTable, after.keyTable);
  EXPECT_EQ(before.userChar, after.userChar);
  EXPECT_EQ(before.kcgMode, after.kcgMode);
  EXPECT_EQ(before.cursorShown, after.cursorShown);
  EXPECT_EQ(before.functionKeyRow, after.functionKeyRow);
}

}  // namespace

TEST(Entry, WrongCommandLinesAreRefusedWithTheirMessage) {
  // The argument is matched as text, not as a number, so "01" and " 1" fail although they read as
  // 1. An empty argument still counts as one and is a wrong value. With two or more, the count is
  // refused even if each value is valid.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"a"}, "パラメータが違います。\n"},      {{"01"}, "パラメータが違います。\n"},
      {{" 1"}, "パラメータが違います。\n"},     {{"1 "}, "パラメータが違います。\n"},
      {{"2"}, "パラメータが違います。\n"},      {{""}, "パラメータが違います。\n"},
      {{"0", "1"}, "パラメータの数が違います。\n"}, {{"1", "1", "1"}, "パラメータの数が違います。\n"},
  };
  for (const auto& c : cases) {
    SessionResult r = runSession(c.args, {});
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.output, c.message) << c.args[0];
    // The script is empty, yet scriptEnded must be false: the program ended by itself before it
    // asked for any input.
    EXPECT_FALSE(r.scriptEnded);
  }
}

TEST(Entry, TheArgumentChoosesTheMouseConvention) {
  // Here "" stands for no argument at all, not for an empty one, and must give the same mode as
  // "0".
  for (auto [arg, mode] : {std::pair<std::string, int>{"0", 0}, {"1", 1}, {"", 0}}) {
    int seen = -1;
    std::vector<std::string> args;
    if (!arg.empty()) args.push_back(arg);
    SessionResult r = runSession(args, {check([&] { seen = mouseMode; }), key(Key::ESC)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(seen, mode) << arg;
  }
}

TEST(Entry, WithoutAMouseDriverNothingOfTheMachineIsTouched) {
  machine::Config config;
  config.mouse = machine::MouseConvention::none;
  // Powered on here with the same configuration as the session, so that the snapshot describes the
  // state the program starts from.
  machine::powerOn(config);
  MachineSnapshot before = MachineSnapshot::take();
  std::vector<uint8_t> planes(machine::plane(0), machine::plane(0) + 32000);
  SessionResult r = runSession({}, {}, config);
  // Unlike a wrong command line, a missing driver ends the program with status 0, so only the
  // message tells the two endings apart from a normal exit.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "マウスドライバが組み込まれていません。\n");
  MachineSnapshot after = MachineSnapshot::take();
  expectSameConsoleState(before, after);
  EXPECT_EQ(std::memcmp(before.lio.palette, after.lio.palette, sizeof before.lio.palette), 0);
  EXPECT_EQ(before.lio.initialised, after.lio.initialised);
  EXPECT_EQ(machine::state.displayModeFlipFlop, 0);
}

TEST(Entry, StartUpSetsThePaletteAndShutDownGivesTheMachineBack) {
  machine::powerOn();
  MachineSnapshot before = MachineSnapshot::take();
  uint16_t palette[16] = {};
  uint8_t kcgWhileWaiting = 0xFF;
  // These start as the opposite of what is expected, as kcgWhileWaiting does with 0xFF, so a check
  // that never ran cannot pass. The values must be taken inside the session because shut-down puts
  // the old ones back.
  bool rowShown = true, cursorShown = true;
  SessionResult r = runSession({}, {check([&] {
                                      std::memcpy(palette, machine::lio::state.palette, sizeof palette);
                                      kcgWhileWaiting = machine::crtbios::state.kcgMode;
                                      rowShown = machine::console::functionKeyRowShown();
                                      cursorShown = machine::crtbios::state.cursorShown;
                                    }),
                                    key(Key::ESC)});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(palette[8], 0x777);
  EXPECT_EQ(palette[15], 0xAAA);
  EXPECT_EQ(palette[7], 0xFFF);
  EXPECT_EQ(palette[1], 0x00F);
  EXPECT_EQ(kcgWhileWaiting, 0);  // code access while waiting
  EXPECT_FALSE(rowShown);
  EXPECT_FALSE(cursorShown);
  expectSameConsoleState(before, MachineSnapshot::take());
  EXPECT_EQ(machine::lio::state.paletteMode, 0);
  // The graphics are cleared on the way out.
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 32000; ++b) ASSERT_EQ(machine::plane(i)[b], 0) << i << " " << b;
}

TEST(Entry, OnTheTitleScreenOnlyEscReturnAndClicksCount) {
  GameFolder g = makeGameFolder("title");
  InFolder in(g.dir);
  // A non-null marker that is never dereferenced: only the check step can turn it into the nullptr
  // expected below.
  Window* top = reinterpret_cast<Window*>(1);
  // ESC at the title ends the program without a question. Had one of the earlier keys opened the
  // main menu, the same ESC would only ask.
  std::vector<Step> steps = {type("ax"), key(Key::UP), key(Key::F1), key(Key::TAB),
                             check([&] { top = windowStackTop; }), key(Key::ESC)};
  SessionResult r = runSession({}, steps);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(top, nullptr);  // the other keys opened nothing

  for (auto opener : {std::vector<Step>{key(Key::RETURN)}, click(500, 300, true), click(500, 300, false)}) {
    int16_t menuX = -1;
    std::vector<Step> s = opener;
    // Guards against an empty stack, so an opener that fails gives -1 and a failed expectation,
    // not a crash.
    s.push_back(check([&] { menuX = windowStackTop ? windowStackTop->x : -1; }));
    // With the main menu open, ESC only raises the exit question, so the y is needed to end the
    // session with status 0.
    append(s, {key(Key::ESC), type("y")});
    r = runSession({}, s);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(menuX, 200);  // the main menu opened at its first corner
  }
}
