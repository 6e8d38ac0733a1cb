// The program's console, CRT BIOS and key-definition calls: the registers each one sets,
// the buffers it hands over, and what the machine's console does with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/program.h"
#include "machine/cg.h"
#include "machine/console/console.h"
#include "machine/cpu.h"
#include "machine/crtbios.h"
#include "pc98/console.h"
#include "pc98/dos.h"
#include "pc98/far.h"
#include "pc98/state.h"
#include "support/support.h"

namespace {

namespace console = machine::console;
using console::Key;
using machine::Registers;

// An empty run counts as blank, since all_of holds for no bytes. Most callers want it false, to
// show that two equal glyphs are not merely both empty.
bool blank(const uint8_t* bytes, size_t n) {
  return std::all_of(bytes, bytes + n, [](uint8_t b) { return b == 0; });
}

// Every test starts from a fresh power-on, and whatever the console passes on to the host is
// gathered in host in the order it comes.
class ConsoleBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::powerOn();
    console::setHostOutput([this](const std::string& s) { host += s; });
  }
  // The output hook holds this fixture's address, so it has to go before the fixture and its
  // string do.
  void TearDown() override { console::setHostOutput(nullptr); }

  // Every byte the keys put into the console input, read as the program reads it.
  std::string keyBytes(Key k) {
    // The input is drained until DOS reports no key, so nothing is left over for the next key
    // pressed. A key that sends no bytes gives an empty string.
    console::pressKey(k);
    std::string got;
    while (dosKeyAvailable()) got += char(dosReadKey());
    return got;
  }

  std::string host;
};

TEST_F(ConsoleBinding, ProgramTableGivesTheMenuCodesAndSilentFunctionKeys) {
  // Saving must come before writing: the other way round the saved table would be the program's
  // own, and the user's keys could not be put back below.
  readKeyTable(savedKeyTable());
  writeKeyTable(programKeyTable);
  struct Case {
    Key key;
    std::string bytes;
  };
  const Case cases[] = {
      {Key::UP, "\x1e"},         {Key::LEFT, "\x1d"}, {Key::RIGHT, "\x1c"}, {Key::DOWN, "\x1f"},
      {Key::INS, "\x11"},        {Key::DEL, "\x7f"},  {Key::HOME, "\x0c"},  {Key::HELP, "\x01"},
      {Key::SHIFT_HOME, "\x0b"}, {Key::ROLLUP, ""},   {Key::ROLLDOWN, ""},  {Key::RETURN, "\r"},
      {Key::ESC, "\x1b"},
  };
  for (const Case& c : cases) EXPECT_EQ(keyBytes(c.key), c.bytes) << int(c.key);
  // Counts through the enumerators by value, so F1 to SHIFT_F10 must stay consecutive in Key.
  for (int k = int(Key::F1); k <= int(Key::SHIFT_F10); ++k)
    EXPECT_EQ(keyBytes(Key(k)), "") << "function key " << k;

  // The user's keys come back with the saved table.
  writeKeyTable(savedKeyTable());
  // UP sent 1Eh under the program's table and sends 0Bh again here, so the restore is seen in a
  // key's effect as well as in the table's bytes.
  EXPECT_EQ(keyBytes(Key::UP), "\x0b");
  EXPECT_EQ(0, std::memcmp(console::keyTable(), console::DEFAULT_KEY_TABLE.data(), 386));
}

TEST_F(ConsoleBinding, KeyTableRoundTripsByteForByte) {
  // The fixed seed repeats the same ten tables on each run, so a failure can be reproduced.
  std::mt19937 random(11);
  // Tables outside the data segment: blocks from DOS, handed over by their own segment.
  KeyTable& mine = *static_cast<KeyTable*>(dosAlloc(sizeof(KeyTable)));
  KeyTable& back = *static_cast<KeyTable*>(dosAlloc(sizeof(KeyTable)));
  for (int run = 0; run < 10; ++run) {
    for (auto& b : mine.bytes) b = uint8_t(random());
    writeKeyTable(mine);
    // Cleared so that a match can only come from the read that follows.
    std::memset(back.bytes, 0, KEY_TABLE_SIZE);
    readKeyTable(back);
    ASSERT_EQ(0, std::memcmp(back.bytes, mine.bytes, KEY_TABLE_SIZE));
    // The console's own copy is compared too: a write and a read that went wrong in matching ways
    // would still pass the round trip alone.
    ASSERT_EQ(0, std::memcmp(console::keyTable(), mine.bytes, KEY_TABLE_SIZE));
  }
  // The same trip with tables inside the data segment, read back into a block outside it.
  readKeyTable(savedKeyTable());
  writeKeyTable(programKeyTable);
  readKeyTable(back);
  EXPECT_EQ(0, std::memcmp(back.bytes, programKeyTable.bytes, KEY_TABLE_SIZE));
  dosFree(&back);
  dosFree(&mine);
}

TEST_F(ConsoleBinding, ProgramTableIsZeroButForOneByteEditingKeys) {
  for (int i = 0; i < 320; ++i) ASSERT_EQ(programKeyTable.bytes[i], 0) << i;
  const uint8_t codes[11] = {0, 0, 0x11, 0x7F, 0x1E, 0x1D, 0x1C, 0x1F, 0x0C, 0x01, 0x0B};
  for (int k = 0; k < 11; ++k) {
    // The editing keys follow the first 320 bytes, six bytes each: entry 4 starts at 320 + 4 * 6 =
    // 344 and holds 1Eh, and entry 10 ends at byte 385, the last of 386. Entries 0 and 1 are zero
    // throughout.
    const uint8_t* e = programKeyTable.bytes + 320 + k * 6;
    EXPECT_EQ(e[0], codes[k]) << k;
    EXPECT_TRUE(blank(e + 1, 5)) << k;
  }
}

TEST_F(ConsoleBinding, LetterAPatternComesFromTheCharacterGenerator) {
  CharPattern p = readCharPattern(0x8041);
  EXPECT_EQ(0, std::memcmp(p.pattern, machine::cg::ankGlyph(0x41), 16));
  EXPECT_FALSE(blank(p.pattern, 16));
  // Rows count from 0, so this is the tenth; 7Ch is 01111100, five dots side by side.
  EXPECT_EQ(p.pattern[9], 0x7C);  // the crossbar of the Shinonome A

  p = readCharPattern(0x3021);  // 亜
  // Two bytes across and 32 bytes in all make 16 rows, so one height unit stands for 8 rows.
  EXPECT_EQ(p.heightUnits, 2);
  EXPECT_EQ(p.widthBytes, 2);
  EXPECT_EQ(0, std::memcmp(p.pattern, machine::cg::kanjiGlyph(0x3021), 32));
  EXPECT_FALSE(blank(p.pattern, 32));
}

TEST_F(ConsoleBinding, UserCharacterIsSavedRedefinedAndPutBack) {
  readCharPattern(USER_CHAR_CODE, savedUserChar());
  EXPECT_EQ(0, std::memcmp(savedUserChar().pattern, machine::cg::POWER_ON_USER_CHAR, 32));
  // The two patterns must differ, or the checks after the redefinition would pass even if it did
  // nothing.
  EXPECT_NE(0, std::memcmp(savedUserChar().pattern, userCharPattern.pattern, 32));

  defineUserChar(USER_CHAR_CODE, userCharPattern);
  // This form reads through the data segment's charPattern, not savedUserChar, so the saved
  // pattern is still intact for the restore below.
  CharPattern now = readCharPattern(USER_CHAR_CODE);
  EXPECT_EQ(now.heightUnits, 2);
  EXPECT_EQ(now.widthBytes, 2);
  EXPECT_EQ(0, std::memcmp(now.pattern, userCharPattern.pattern, 32));

  defineUserChar(USER_CHAR_CODE, savedUserChar());
  now = readCharPattern(USER_CHAR_CODE);
  EXPECT_EQ(0, std::memcmp(now.pattern, machine::cg::POWER_ON_USER_CHAR, 32));
}

TEST_F(ConsoleBinding, CursorAndKcgModeReachTheCrtBios) {
  // Each state is set both ways, so a call that does nothing cannot pass on the value already
  // there.
  hideTextCursor();
  EXPECT_FALSE(machine::crtbios::state.cursorShown);
  showTextCursor();
  EXPECT_TRUE(machine::crtbios::state.cursorShown);
  setKcgMode(KCG_DOT_ACCESS);
  EXPECT_EQ(machine::crtbios::state.kcgMode, 1);
  setKcgMode(KCG_CODE_ACCESS);
  EXPECT_EQ(machine::crtbios::state.kcgMode, 0);
}

TEST_F(ConsoleBinding, FunctionKeyRowSequencesTouchNeitherHostNorScreen) {
  dosPuts("abc");
  hideFunctionKeyRow();
  EXPECT_FALSE(console::functionKeyRowShown());
  showFunctionKeyRow();
  EXPECT_TRUE(console::functionKeyRowShown());
  EXPECT_EQ(host, "abc\n");  // the lines that held only the sequences are not passed on
  std::string text = console::textScreenText();
  EXPECT_EQ(text.substr(0, text.find('\n')), "abc");
  // Looking for the escape byte alone is not enough: a console that swallowed it but drew the rest
  // would leave "[>" on the screen.
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.find("[>"), std::string::npos);
}

TEST_F(ConsoleBinding, ClearTextScreenErasesEverything) {
  dosPuts("first");
  dosPuts("second");
  clearTextScreen();
  std::string text = console::textScreenText();
  EXPECT_EQ(text.find("first"), std::string::npos);
  EXPECT_EQ(text.find("second"), std::string::npos);
}

// ---- Registers, seen by a handler standing in for the BIOS or DOS ---------------------

constexpr uint16_t SPY_SEGMENT = 0xF000;

// What the handlers saw: a copy of the registers for each interrupt, in order of arrival.
struct Spy {
  std::vector<Registers> calls;
  std::string written;  // INT 21h AH=40h bytes
};

// Points the given vectors at recording handlers that do none of the real work and leave the
// registers as they came. The record is static because the handlers outlive this call; each new
// call empties it, so a reference from an earlier call sees the new record.
Spy& spyOn(std::initializer_list<uint8_t> vectors) {
  static Spy spy;
  spy = Spy{};
  uint16_t offset = 0;
  for (uint8_t v : vectors) {
    machine::installHandler(SPY_SEGMENT, offset, [v](Registers& r) {
      spy.calls.push_back(r);
      // The text is copied during the call, while the caller's buffer at DS:DX still holds it. CX
      // gives its length; there is no terminator to look for.
      if (v == 0x21 && r.ah() == 0x40)
        spy.written.append(reinterpret_cast<const char*>(machine::at(r.ds, r.dx)), r.cx);
    });
    machine::setVector(v, SPY_SEGMENT, offset);
    // Handlers sit 16 bytes apart, so three vectors get F000:0000, F000:0010 and F000:0020.
    offset = uint16_t(offset + 0x10);
  }
  return spy;
}

TEST_F(ConsoleBinding, EachCallSetsItsRegisters) {
  struct Case {
    const char* name;
    std::function<void()> call;
    uint16_t ax, cx, dx, bx, ds;  // ax with AH in the high byte; cx with CL in the low byte
  };
  const uint16_t seg = DATA_SEGMENT;
  // Every table and pattern goes by its place in the data segment, never through a copy.
  Pc98Data& ds = pc98Data();
  // Key tables are passed in DS:DX with the function in CX; character patterns in BX:CX with the
  // character code in DX. Registers a call does not use are expected to be 0, so a stray value
  // shows up. Note that bx comes after dx in each row.
  const Case cases[] = {
      {"clearTextScreen", [] { clearTextScreen(); }, 0x0A00, 0x0010, 0x0002, 0, 0},
      {"readKeyTable saved", [] { readKeyTable(savedKeyTable()); }, 0, 0x000C,
       dsOffset(&ds.savedKeyTable), 0, seg},
      {"writeKeyTable program", [] { writeKeyTable(programKeyTable); }, 0, 0x000D,
       dsOffset(&ds.programKeyTable), 0, seg},
      {"writeKeyTable saved", [] { writeKeyTable(savedKeyTable()); }, 0, 0x000D,
       dsOffset(&ds.savedKeyTable), 0, seg},
      {"showTextCursor", [] { showTextCursor(); }, 0x1100, 0, 0, 0, 0},
      {"hideTextCursor", [] { hideTextCursor(); }, 0x1200, 0, 0, 0, 0},
      {"readCharPattern", [] { readCharPattern(0x8041); }, 0x1400,
       dsOffset(&ds.charPattern), 0x8041, seg, 0},
      {"readCharPattern saved", [] { readCharPattern(USER_CHAR_CODE, savedUserChar()); }, 0x1400,
       dsOffset(&ds.savedUserChar), USER_CHAR_CODE, seg, 0},
      {"defineUserChar program", [] { defineUserChar(USER_CHAR_CODE, userCharPattern); }, 0x1A00,
       dsOffset(&ds.userChar), USER_CHAR_CODE, seg, 0},
      {"defineUserChar saved", [] { defineUserChar(USER_CHAR_CODE, savedUserChar()); }, 0x1A00,
       dsOffset(&ds.savedUserChar), USER_CHAR_CODE, seg, 0},
      {"setKcgMode dot", [] { setKcgMode(KCG_DOT_ACCESS); }, 0x1B01, 0, 0, 0, 0},
      {"setKcgMode code", [] { setKcgMode(KCG_CODE_ACCESS); }, 0x1B00, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Spying anew for each case empties the record, and watching all three vectors means an extra
    // call to any of them breaks the count of one.
    Spy& spy = spyOn({0x18, 0xDC, 0x21});
    c.call();
    ASSERT_EQ(spy.calls.size(), 1u) << c.name;
    const Registers& r = spy.calls[0];
    EXPECT_EQ(r.ax, c.ax) << c.name;
    EXPECT_EQ(r.cx, c.cx) << c.name;
    EXPECT_EQ(r.dx, c.dx) << c.name;
    EXPECT_EQ(r.bx, c.bx) << c.name;
    EXPECT_EQ(r.ds, c.ds) << c.name;
  }
}

TEST_F(ConsoleBinding, ProgramTablesAreThoseOfTheImageAfterEachLoad) {
  EXPECT_EQ(&programKeyTable, &pc98Data().programKeyTable);
  EXPECT_EQ(&userCharPattern, &pc98Data().userChar);
  // 55h differs from every value checked after the load, so those values can only have come from
  // the load itself.
  std::memset(pc98Data().programKeyTable.bytes, 0x55, KEY_TABLE_SIZE);
  std::memset(&pc98Data().userChar, 0x55, sizeof(CharPattern));
  loadProgram();
  EXPECT_EQ(programKeyTable.bytes[0], 0);
  EXPECT_EQ(programKeyTable.bytes[320 + 4 * 6], 0x1E);  // up
  EXPECT_EQ(userCharPattern.heightUnits, 2);
  EXPECT_EQ(userCharPattern.widthBytes, 2);
  EXPECT_EQ(userCharPattern.pattern[4], 0x3F);
  EXPECT_EQ(userCharPattern.pattern[5], 0xFC);
}

TEST_F(ConsoleBinding, EachEscapeSequenceEndsWithALineEnd) {
  const std::pair<std::function<void()>, std::string> cases[] = {
      {hideFunctionKeyRow, "\x1b[>1h\r\n"},
      {showFunctionKeyRow, "\x1b[>1l\r\n"},
  };
  for (const auto& [call, bytes] : cases) {
    Spy& spy = spyOn({0x21});
    call();
    // The bytes of all the calls are joined, so a sequence may go out in one write or several.
    EXPECT_EQ(spy.written, bytes);
    for (const Registers& r : spy.calls) {
      EXPECT_EQ(r.ah(), 0x40);
      EXPECT_EQ(r.bx, 1);  // standard output
    }
  }
}

}  // namespace
