// The program's LIO binding against the emulated BIOS: the vectors, the calling
// convention, the bytes each operation leaves in the parameter block, the palettes, the
// clearing of the screen, and the drawing effects the frames rely on.
#include <gtest/gtest.h>

#include <cstring>

#include "machine/cpu.h"
#include "machine/lio/lio.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "pc98/far.h"
#include "pc98/lio.h"
#include "pc98/planes.h"
#include "support/support.h"

namespace {

// Reads with the program's current planeCount, so a test that changes the number of planes also
// changes how many bits make up the colour seen here.
int colourAt(int x, int y) { return testing_support::colourAt(x, y, planeCount); }

// Low byte first, and unsigned: a coordinate of -3 in the block reads back as FFFDh. The byte at
// off + 1 must also lie in the block.
uint16_t blockWord(int off) { return uint16_t(lioParams().bytes[off] | (lioParams().bytes[off + 1] << 8)); }

// The display as the program sets it up with four planes.
struct LioBinding : ::testing::Test {
  // gtest runs this before each test body, so scribbled parameter blocks, filled planes and
  // replaced handlers start from a newly powered machine every time.
  void SetUp() override {
    testing_support::powerOn();
    testing_support::setUpDisplay();
  }
};

}  // namespace

// A plain TEST, because the fixture sets up the display first and this test needs the state before
// lioInit.
TEST(LioInit, CopiesTheRomTableAndNothingDrawsBefore) {
  testing_support::powerOn();
  // The call reports 0 although nothing is drawn, so the return value proves nothing here and the
  // planes themselves are searched.
  EXPECT_EQ(lioLine(0, 0, 639, 399, 7, LINE_FILLED_BOX, FILL_PLAIN), 0);
  for (int p = 0; p < 4; ++p)
    for (uint32_t i = 0; i < machine::PLANE_SIZE; ++i) ASSERT_EQ(machine::plane(p)[i], 0);
  EXPECT_FALSE(machine::lio::state.initialised);

  lioInit();
  for (int i = 0; i < 16; ++i) {
    // The table at F990h holds one entry every four bytes from offset 6, and its first word is the
    // handler's offset. For i = 7, vector A7h must equal the word at 6 + 28 = 34.
    machine::FarAddress v = machine::getVector(uint8_t(0xA0 + i));
    EXPECT_EQ(v.segment, 0xF990);
    EXPECT_EQ(v.offset, machine::readWord(machine::linear(0xF990, uint16_t(6 + 4 * i))));
  }
  EXPECT_TRUE(machine::lio::state.initialised);
  EXPECT_EQ(machine::lio::state.calls[0], 1u);

  // INT C5h returns at once from a handler in the program's own memory.
  machine::FarAddress c5 = machine::getVector(0xC5);
  // CFh is the IRET opcode, so the handler is a single instruction. The two bounds that follow
  // place it inside the data segment, below the tile buffer.
  EXPECT_EQ(*machine::at(c5), 0xCF);
  EXPECT_GE(machine::linear(c5.segment, c5.offset), machine::linear(DATA_SEGMENT, 0));
  EXPECT_LT(machine::linear(c5.segment, c5.offset),
            machine::linear(DATA_SEGMENT, dsOffset(lioTileBuffer())));
  machine::Registers r;
  // An arbitrary value that must come back unchanged, since the handler only returns.
  r.ax = 0x1234;
  machine::raiseInterrupt(0xC5, r);
  EXPECT_EQ(r.ax, 0x1234);

  // The same box as before the initialisation now shows colour 7, so the empty planes above were
  // due to the missing lioInit and not to the arguments.
  lioColor1(0, 0, 7, 2);
  lioLine(0, 0, 639, 399, 7, LINE_FILLED_BOX, FILL_PLAIN);
  EXPECT_EQ(colourAt(320, 200), 7);
}

TEST_F(LioBinding, CallConventionNormalisesTheBlockAddress) {
  machine::Registers seen;
  // The vector stays as it is and only the handler at its address is replaced, so the call still
  // takes the normal way through INT A7h.
  machine::FarAddress gline = machine::getVector(0xA7);
  machine::installHandler(gline.segment, gline.offset, [&](machine::Registers& r) {
    seen = r;
    r.setAh(0x42);
  });
  // lioCall hands back the whole of AX, here AH = 42h over AL = 0. lioLine at the end of the test
  // gives only the AH part, 42h.
  EXPECT_EQ(lioCall(0xA7), 0x4200);
  // Many segment and offset pairs name the same byte. An offset below 16 is the form with the
  // highest possible segment, and the comparison with at(ES, BX) shows that the pair still reaches
  // the block.
  EXPECT_LT(seen.bx, 16);
  EXPECT_EQ(seen.ds, seen.es);
  EXPECT_EQ(seen.ah(), 0);
  EXPECT_EQ(machine::at(seen.es, seen.bx), lioParams().bytes);
  EXPECT_EQ(lioParams().bytes, MK_FP(DATA_SEGMENT, 0));  // first in the data segment
  EXPECT_EQ(lioLine(1, 1, 2, 2, 1, LINE_SEGMENT, FILL_PLAIN), 0x42);
}

TEST_F(LioBinding, EachOperationWritesOnlyItsOwnFields) {
  uint8_t* b = lioParams().bytes;
  // 5Ah marks bytes nobody wrote. Each operation is run on a freshly marked block, and a surviving
  // 5Ah beside its fields shows where its writing stops.
  auto scribble = [&] { std::memset(b, 0x5A, sizeof lioParams().bytes); };

  scribble();
  lioScreen(3, 0, 0, 1);
  EXPECT_EQ(b[0], 3); EXPECT_EQ(b[1], 0); EXPECT_EQ(b[2], 0); EXPECT_EQ(b[3], 1);
  EXPECT_EQ(b[4], 0x5A);
  EXPECT_EQ(machine::state.displayModeFlipFlop, 0x08);
  EXPECT_EQ(machine::lio::state.displayScreen, 1);

  scribble();
  lioColor1(0, 1, 7, 2);
  // The fields of this operation start at byte 1, so byte 0 must keep its mark.
  EXPECT_EQ(b[0], 0x5A);
  EXPECT_EQ(b[1], 0); EXPECT_EQ(b[2], 1); EXPECT_EQ(b[3], 7); EXPECT_EQ(b[4], 2);
  EXPECT_EQ(b[5], 0x5A);

  scribble();
  lioColor2(9, 0x0ABC);
  EXPECT_EQ(b[0], 9);
  // A word at an odd offset: byte 1 holds BCh and byte 2 holds 0Ah.
  EXPECT_EQ(blockWord(1), 0x0ABC);
  EXPECT_EQ(b[3], 0x5A);
  EXPECT_EQ(machine::lio::state.palette[9], 0x0ABC);

  scribble();
  const uint8_t tile[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::memcpy(lioTileBuffer(), tile, 8);
  lioLine(-3, 4, 600, 399, 12, LINE_FILLED_BOX, FILL_TILE, 0x0102, 8, lioTileBuffer());
  // The left edge of -3 is stored as a 16-bit two's complement number, FFFDh, and is not clipped
  // to 0 on the way.
  EXPECT_EQ(blockWord(0x00), 0xFFFD);
  EXPECT_EQ(blockWord(0x02), 4);
  EXPECT_EQ(blockWord(0x04), 600);
  EXPECT_EQ(blockWord(0x06), 399);
  EXPECT_EQ(b[0x08], 12);
  EXPECT_EQ(b[0x09], LINE_FILLED_BOX);
  EXPECT_EQ(b[0x0A], FILL_TILE);
  EXPECT_EQ(blockWord(0x0B), 0x0102);
  EXPECT_EQ(b[0x0D], 8);
  // A tile in the data segment's tile buffer is handed over where it stands, normalised.
  EXPECT_EQ(machine::at(blockWord(0x10), blockWord(0x0E)), lioTileBuffer());
  EXPECT_LT(blockWord(0x0E), 16);
  EXPECT_EQ(b[0x12], 0x5A);

  // So is a tile anywhere else in the address space; the tile buffer is not touched.
  uint8_t* farTile = MK_FP(0x3000, 0x0010);
  std::memcpy(farTile, tile, 8);
  std::memset(lioTileBuffer(), 0, 8);
  scribble();
  lioPaint2(320, 200, 8, farTile, 3);
  EXPECT_EQ(blockWord(0x00), 320);
  EXPECT_EQ(blockWord(0x02), 200);
  EXPECT_EQ(b[0x04], 0x5A);
  EXPECT_EQ(b[0x05], 8);
  EXPECT_EQ(machine::at(blockWord(0x08), blockWord(0x06)), farTile);
  EXPECT_EQ(b[0x0A], 3);
  // The gap between the border colour and the two words at 10h is left alone.
  for (int i = 0x0B; i <= 0x0F; ++i) EXPECT_EQ(b[i], 0x5A) << i;
  // The caller passes neither of these two words; the binding supplies them itself.
  EXPECT_EQ(blockWord(0x10), 0x12F8);
  EXPECT_EQ(blockWord(0x12), 0x1200);
  EXPECT_EQ(b[0x14], 0x5A);
  // The buffer was zeroed and the tile begins with 1, so a copy made on the way would show here.
  EXPECT_EQ(lioTileBuffer()[0], 0);
}

TEST_F(LioBinding, SixteenColourPaletteAndEightColourPalette) {
  // Entries 8 to 15 differ from entries 0 to 7 in every place but none is shared by chance at the
  // same distance, so the repeat made by setPalette8 is visible: entry 9 goes from 00Ah to 00Fh.
  const uint16_t palette16[16] = {0x000, 0x00F, 0x0F0, 0x0FF, 0xF00, 0xF0F, 0xFF0, 0xFFF,
                                  0x777, 0x00A, 0x0A0, 0x0AA, 0xA00, 0xA0A, 0xAA0, 0xAAA};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(machine::lio::state.palette[i], palette16[i]) << i;
  EXPECT_EQ(machine::lio::state.paletteMode, 2);

  setPalette8();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(machine::lio::state.palette[i], palette16[i]) << i;
    EXPECT_EQ(machine::lio::state.palette[i + 8], palette16[i]) << i;
  }
}

TEST_F(LioBinding, ClearingTheScreen) {
  for (int p = 0; p < 4; ++p) std::memset(planeMemory(p), 0xFF, PLANE_BYTES);
  clearGraphicsScreen();
  for (int p = 0; p < 4; ++p)
    for (uint32_t i = 0; i < PLANE_BYTES; ++i) ASSERT_EQ(planeMemory(p)[i], 0) << p;

  // With three planes the fourth no longer belongs to the picture, and its 81h pattern must
  // survive the clearing.
  planeCount = 3;
  lioColor1(0, 0, 7, 1);
  for (int p = 0; p < 4; ++p) std::memset(planeMemory(p), 0x81, PLANE_BYTES);
  clearGraphicsScreen();
  for (int p = 0; p < 3; ++p)
    for (uint32_t i = 0; i < PLANE_BYTES; ++i) ASSERT_EQ(planeMemory(p)[i], 0) << p;
  for (uint32_t i = 0; i < PLANE_BYTES; ++i) ASSERT_EQ(planeMemory(3)[i], 0x81);
}

TEST_F(LioBinding, OneRowBoxDrawsExactlyItsWidth) {
  // From x = 13 the widths end before, at and after byte boundaries: width 3 would end on pixel
  // 15, while 9 covers 13 to 21 and crosses into the next byte. The full width of 640 fits only
  // from x = 0.
  for (int w : {1, 2, 7, 8, 9, 100, 640}) {
    SCOPED_TRACE(w);
    clearGraphicsScreen();
    int x = w == 640 ? 0 : 13;
    lioLine(int16_t(x), 77, int16_t(x + w - 1), 77, 9, LINE_BOX, FILL_PLAIN);
    int n = 0;
    for (int y = 0; y < 400; ++y)
      for (int px = 0; px < 640; ++px) {
        int c = colourAt(px, y);
        if (c != 0) {
          ASSERT_EQ(y, 77);
          ASSERT_EQ(c, 9);
          ++n;
        }
      }
    EXPECT_EQ(n, w);
    EXPECT_EQ(colourAt(x, 77), 9);
    EXPECT_EQ(colourAt(x + w - 1, 77), 9);
  }
}

TEST_F(LioBinding, TileRowsFollowTheScreenLineParity) {
  // Row 0 colour 6 everywhere, row 1 colour 9 everywhere.
  const uint8_t tile[8] = {0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF};
  // The same box from an even and from an odd line. At top 41 the first line drawn is already tile
  // row 1, so the box's own top does not choose the row.
  for (int top : {40, 41}) {
    SCOPED_TRACE(top);
    clearGraphicsScreen();
    std::memcpy(lioTileBuffer(), tile, 8);
    lioLine(5, int16_t(top), 30, int16_t(top + 3), 0, LINE_FILLED_BOX, FILL_TILE, 0, 8,
            lioTileBuffer());
    EXPECT_EQ(colourAt(5, top), top % 2 == 0 ? 6 : 9);
    for (int y = top; y <= top + 3; ++y)
      for (int x = 5; x <= 30; ++x) ASSERT_EQ(colourAt(x, y), y % 2 == 0 ? 6 : 9);
    EXPECT_EQ(colourAt(4, top), 0);
    EXPECT_EQ(colourAt(31, top), 0);
    EXPECT_EQ(colourAt(5, top + 4), 0);
  }
}

TEST_F(LioBinding, PaintFillsTheRingBetweenTwoOutlines) {
  // A checkerboard of the border colour 3 and 15: the tile itself paints border pixels.
  const uint8_t tile[8] = {0xFF, 0xFF, 0xAA, 0xAA, 0xFF, 0xFF, 0x55, 0x55};
  lioLine(0, 0, 639, 399, 1, LINE_FILLED_BOX, FILL_AREA_COLOUR, 1);  // a plain background
  lioLine(40, 30, 300, 200, 3, LINE_FILLED_BOX, FILL_AREA_COLOUR, 1);
  lioLine(45, 35, 295, 195, 3, LINE_BOX, FILL_PLAIN);
  std::memcpy(lioTileBuffer(), tile, 8);
  // The start lies one pixel inside the outer outline. The fill must get round the whole ring even
  // though half of the pixels it paints have the border colour.
  lioPaint2(41, 31, 8, lioTileBuffer(), 3);
  // The scan reaches past the outer box on the right and below, so paint that leaks out is found
  // as well.
  for (int y = 0; y < 230; ++y)
    for (int x = 0; x < 330; ++x) {
      bool outer = x >= 40 && x <= 300 && y >= 30 && y <= 200;
      bool innerBox = x >= 45 && x <= 295 && y >= 35 && y <= 195;
      bool outerLine = outer && (x == 40 || x == 300 || y == 30 || y == 200);
      bool innerLine = innerBox && (x == 45 || x == 295 || y == 35 || y == 195);
      int expected;
      // The outlines are decided first, because the inner one also counts as part of innerBox and
      // would otherwise be expected in the background colour.
      if (outerLine || innerLine) expected = 3;
      else if (outer && !innerBox) expected = (x + y) % 2 == 0 ? 15 : 3;
      else expected = 1;
      ASSERT_EQ(colourAt(x, y), expected) << x << "," << y;
    }
}
