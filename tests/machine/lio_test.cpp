// The LIO device on its own: parameter blocks built by hand at a scratch address, the
// services raised as software interrupts, and the effect read back from plane memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "machine/cpu.h"
#include "machine/lio/lio.h"
#include "machine/memory.h"
#include "machine/lio_support.h"
#include "support/support.h"

namespace {

using lio_test::block;
using lio_test::BLOCK_SEGMENT;
using lio_test::callService;
using lio_test::line;
using lio_test::putWord;
using lio_test::setPaletteMode;
using lio_test::setVectorsFromTable;
using lio_test::TILE_OFFSET;
using testing_support::colourAt;

int countColour(int colour) {
  int n = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x) n += colourAt(x, y) == colour;
  return n;
}

struct Lio : ::testing::Test {
  void SetUp() override {
    testing_support::powerOn();
    setVectorsFromTable();
    setPaletteMode(2);  // 16 colours, four planes
  }
};

}  // namespace

TEST(LioRom, TableNamesSixteenEntriesButTheVectorsAreLeftAlone) {
  testing_support::powerOn();
  for (int i = 0; i < 16; ++i) {
    uint32_t slot = machine::linear(machine::LIO_ROM_SEGMENT, uint16_t(6 + 4 * i));
    uint16_t offset = machine::readWord(slot);
    EXPECT_NE(offset, 0) << i;
    for (int j = 0; j < i; ++j)
      EXPECT_NE(offset, machine::readWord(machine::linear(machine::LIO_ROM_SEGMENT, uint16_t(6 + 4 * j))));
    machine::FarAddress v = machine::getVector(uint8_t(0xA0 + i));
    EXPECT_EQ(v.segment, 0) << i;
    EXPECT_EQ(v.offset, 0) << i;
  }
  // Without the vectors a GLINE is a bare IRET.
  line(0, 0, 639, 399, 7, 2, 0);
  EXPECT_EQ(countColour(0), 640 * 400);
  EXPECT_EQ(machine::lio::state.calls[7], 0u);
}

TEST(LioRom, PowerOnPaletteIsTheEightDigitalColoursTwice) {
  testing_support::powerOn();
  const uint16_t expected[8] = {0x000, 0x00F, 0x0F0, 0x0FF, 0xF00, 0xF0F, 0xFF0, 0xFFF};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(machine::lio::state.palette[i], expected[i & 7]) << i;
}

TEST_F(Lio, ScreenAndColourServicesKeepTheirValues) {
  block()[0] = 3; block()[1] = 0; block()[2] = 0; block()[3] = 1;
  EXPECT_EQ(callService(machine::lio::GSCREEN), 0);
  EXPECT_EQ(machine::lio::state.screenMode, 3);
  EXPECT_EQ(machine::lio::state.displayScreen, 1);

  block()[0] = 12;
  putWord(1, 0xFA5C);
  EXPECT_EQ(callService(machine::lio::GCOLOR2), 0);
  EXPECT_EQ(machine::lio::state.palette[12], 0xA5C);  // 12 bits only
  block()[0] = 16;
  EXPECT_NE(callService(machine::lio::GCOLOR2), 0);

  EXPECT_EQ(machine::lio::planesInUse(), 4);
  setPaletteMode(1);
  EXPECT_EQ(machine::lio::planesInUse(), 3);
  EXPECT_EQ(machine::lio::state.paletteMode, 1);
  EXPECT_EQ(machine::lio::state.foreground, 7);

  EXPECT_EQ(callService(0xA8), machine::lio::STATUS_NOT_AVAILABLE);
  EXPECT_EQ(callService(machine::lio::GINIT), 0);
  EXPECT_TRUE(machine::lio::state.initialised);
}

// Each entry point counts its own service's calls and no other's, answers in AH and
// leaves AL as it was: the services this BIOS offers with their status, the others with
// "not available".
TEST_F(Lio, EachEntryCountsItsOwnCallsAndAnswersInAh) {
  const bool offered[16] = {true,  true,  false, true,  true,  true,  false, true,
                            false, false, true,  false, false, false, false, false};
  for (int i = 0; i < 16; ++i) {
    std::memset(block(), 0, 32);  // a valid block for every service: a point, palette 0
    uint32_t before[16];
    std::memcpy(before, machine::lio::state.calls, sizeof before);
    machine::Registers r;
    r.es = r.ds = BLOCK_SEGMENT;
    r.ax = 0xEE5A;
    machine::raiseInterrupt(uint8_t(0xA0 + i), r);
    EXPECT_EQ(r.al(), 0x5A) << i;
    if (offered[i])
      EXPECT_NE(r.ah(), machine::lio::STATUS_NOT_AVAILABLE) << i;
    else
      EXPECT_EQ(r.ah(), machine::lio::STATUS_NOT_AVAILABLE) << i;
    for (int j = 0; j < 16; ++j)
      EXPECT_EQ(machine::lio::state.calls[j], before[j] + (j == i)) << i << " " << j;
  }
}

TEST_F(Lio, ClsClearsThreePlanesOnly) {
  for (int p = 0; p < 4; ++p) std::memset(machine::plane(p), 0xA5, machine::PLANE_SIZE);
  callService(machine::lio::GCLS);
  for (int p = 0; p < 3; ++p)
    for (uint32_t i = 0; i < machine::PLANE_SIZE; ++i) ASSERT_EQ(machine::plane(p)[i], 0) << p;
  for (uint32_t i = 0; i < machine::PLANE_SIZE; ++i) ASSERT_EQ(machine::plane(3)[i], 0xA5);
}

TEST_F(Lio, SegmentsBoxesAndFilledBoxes) {
  struct Case {
    const char* name;
    int x1, y1, x2, y2, kind, fill, style;
    int pixels;  // of colour 13 afterwards
  };
  const Case cases[] = {
      {"horizontal segment, reversed ends", 30, 7, 10, 7, 0, 0, 0, 21},
      {"vertical segment", 5, 100, 5, 199, 0, 0, 0, 100},
      {"diagonal segment", 0, 0, 9, 9, 0, 0, 0, 10},
      {"one-row box", 3, 9, 12, 9, 1, 0, 0, 10},
      {"box outline", 10, 10, 19, 14, 1, 0, 0, 2 * 10 + 2 * 3},
      {"filled box, reversed corners", 19, 14, 10, 10, 2, 0, 0, 50},
      {"filled box, area colour", 10, 10, 19, 14, 2, 1, 0x0002, 2 * 10 + 2 * 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    line(c.x1, c.y1, c.x2, c.y2, 13, uint8_t(c.kind), uint8_t(c.fill), uint16_t(c.style));
    EXPECT_EQ(countColour(13), c.pixels);
  }
  // The area colour fills exactly the inside of the outline.
  EXPECT_EQ(countColour(2), 8 * 3);
  EXPECT_EQ(colourAt(11, 11), 2);
  EXPECT_EQ(colourAt(10, 11), 13);
  EXPECT_EQ(colourAt(19, 14), 13);
}

TEST_F(Lio, DrawingIsClippedToTheScreen) {
  // A span past the left or right edge must not wrap into the neighbouring rows.
  line(-20, 50, 5, 50, 9, 0, 0);
  line(630, 60, 700, 60, 9, 0, 0);
  line(-5, -5, 3, 3, 9, 2, 0);
  line(600, 390, 700, 500, 9, 2, 0);
  EXPECT_EQ(countColour(9), 6 + 10 + 16 + 40 * 10);
  EXPECT_EQ(colourAt(639, 49), 0);
  EXPECT_EQ(colourAt(0, 61), 0);
}

TEST_F(Lio, TilesFollowScreenRowsAndPlaneBytes) {
  // Three rows: colour 5 pattern 10101010, colour 10 pattern 11110000, colour 15 solid.
  const uint8_t tile[12] = {0xAA, 0x00, 0xAA, 0x00, 0xF0, 0xF0, 0x00, 0x00,
                            0xFF, 0xFF, 0xFF, 0xFF};
  std::memcpy(machine::at(BLOCK_SEGMENT, TILE_OFFSET), tile, sizeof tile);
  line(3, 7, 20, 12, 1, 2, 2, 0, 12);
  for (int y = 7; y <= 12; ++y)
    for (int x = 3; x <= 20; ++x) {
      int row = y % 3, bit = 7 - x % 8, expected;
      if (row == 0) expected = (0xAA >> bit) & 1 ? 5 : 0;
      else if (row == 1) expected = (0xF0 >> bit) & 1 ? 3 : 0;
      else expected = 15;
      ASSERT_EQ(colourAt(x, y), expected) << x << "," << y;
    }
  EXPECT_EQ(colourAt(2, 8), 0);
  EXPECT_EQ(colourAt(21, 11), 0);
  EXPECT_EQ(colourAt(10, 13), 0);
}

TEST_F(Lio, EightColourModeLeavesTheFourthPlaneAlone) {
  setPaletteMode(0);
  std::memset(machine::plane(3), 0x3C, machine::PLANE_SIZE);
  line(0, 0, 639, 399, 15, 2, 0);
  // Tiles now hold three bytes a row.
  const uint8_t tile[6] = {0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF};
  std::memcpy(machine::at(BLOCK_SEGMENT, TILE_OFFSET), tile, sizeof tile);
  line(0, 10, 7, 11, 0, 2, 2, 0, 6);
  for (uint32_t i = 0; i < machine::PLANE_SIZE; ++i) ASSERT_EQ(machine::plane(3)[i], 0x3C);
  EXPECT_EQ(colourAt(0, 10) & 7, 1);
  EXPECT_EQ(colourAt(0, 11) & 7, 4);
  EXPECT_EQ(colourAt(0, 12) & 7, 7);
}

namespace {
void paint(int x, int y, uint8_t tileLength, uint8_t border) {
  putWord(0, uint16_t(x));
  putWord(2, uint16_t(y));
  block()[5] = tileLength;
  putWord(6, TILE_OFFSET);
  putWord(8, BLOCK_SEGMENT);
  block()[0x0A] = border;
  callService(machine::lio::GPAINT2);
}
}  // namespace

TEST_F(Lio, PaintDecidesTheRegionBeforePainting) {
  // A checkerboard of the border colour 3 and colour 12 over a ring between two outlines.
  const uint8_t tile[8] = {0xAA, 0xAA, 0x55, 0x55, 0x55, 0x55, 0xAA, 0xAA};
  std::memcpy(machine::at(BLOCK_SEGMENT, TILE_OFFSET), tile, sizeof tile);
  line(100, 100, 199, 149, 3, 1, 0);
  line(110, 110, 189, 139, 3, 1, 0);
  paint(101, 101, 8, 3);
  for (int y = 95; y < 155; ++y)
    for (int x = 95; x < 205; ++x) {
      bool outline = ((x == 100 || x == 199) && y >= 100 && y <= 149) ||
                     ((y == 100 || y == 149) && x >= 100 && x <= 199) ||
                     ((x == 110 || x == 189) && y >= 110 && y <= 139) ||
                     ((y == 110 || y == 139) && x >= 110 && x <= 189);
      bool ring = x > 100 && x < 199 && y > 100 && y < 149 && !(x >= 110 && x <= 189 && y >= 110 && y <= 139);
      int expected = outline ? 3 : ring ? ((x + y) % 2 == 0 ? 3 : 12) : 0;
      ASSERT_EQ(colourAt(x, y), expected) << x << "," << y;
    }
}

TEST_F(Lio, PaintIsFourConnectedAndStopsAtTheBorderSeed) {
  const uint8_t tile[4] = {0xFF, 0x00, 0x00, 0x00};
  std::memcpy(machine::at(BLOCK_SEGMENT, TILE_OFFSET), tile, sizeof tile);
  // A diagonal closes the screen's corner for a fill that moves only across edges.
  line(0, 10, 10, 0, 6, 0, 0);
  paint(0, 0, 4, 6);
  EXPECT_EQ(countColour(1), 10 * 11 / 2);
  EXPECT_EQ(colourAt(9, 0), 1);
  EXPECT_EQ(colourAt(11, 0), 0);
  EXPECT_EQ(colourAt(10, 0), 6);
  // A seed on the border colour paints nothing.
  paint(5, 5, 4, 6);
  EXPECT_EQ(countColour(1), 10 * 11 / 2);
  // Everything else is one region.
  paint(300, 300, 4, 6);
  EXPECT_EQ(countColour(1), 640 * 400 - 11);
  EXPECT_EQ(countColour(6), 11);
}

TEST_F(Lio, RandomBoxesStayInsideTheirRectangle) {
  std::mt19937 random(7);
  for (int run = 0; run < 40; ++run) {
    SetUp();
    int x1 = int(random() % 700) - 30, y1 = int(random() % 460) - 30;
    int x2 = int(random() % 700) - 30, y2 = int(random() % 460) - 30;
    line(x1, y1, x2, y2, 11, 2, 0);
    int lx = std::max(std::min(x1, x2), 0), hx = std::min(std::max(x1, x2), 639);
    int ly = std::max(std::min(y1, y2), 0), hy = std::min(std::max(y1, y2), 399);
    int expected = (lx <= hx && ly <= hy) ? (hx - lx + 1) * (hy - ly + 1) : 0;
    ASSERT_EQ(countColour(11), expected) << x1 << "," << y1 << " " << x2 << "," << y2;
  }
}

TEST_F(Lio, BlockAndTileAreReadThroughTheFramesViews) {
  // Frames 0 to 2 show buffers of their own, and the block and the tile each straddle a
  // boundary between two of them, so their bytes come from two buffers, none from the
  // frames' own memory behind them.
  std::vector<uint8_t> pages(3 * machine::FRAME_BYTES, 0);
  for (int i = 0; i < 3; ++i) machine::setFrameView(i, pages.data() + i * machine::FRAME_BYTES);
  std::memset(machine::frameOwnBytes(0), 0xEE, 3 * machine::FRAME_BYTES);
  const uint32_t base = machine::FRAMES_START + machine::FRAME_BYTES - 6;
  const uint32_t tileAt = machine::FRAMES_START + 2 * machine::FRAME_BYTES - 4;
  const uint8_t tile[8] = {0xF0, 0x0F, 0xFF, 0x00, 0x0F, 0xF0, 0x00, 0xFF};
  for (int i = 0; i < 8; ++i) *machine::at(tileAt + uint32_t(i)) = tile[i];
  auto put = [&](int off, uint16_t v) { machine::writeWord(base + uint32_t(off), v); };
  put(0, 16);
  put(2, 20);
  put(4, 31);
  put(6, 23);
  *machine::at(base + 8) = 1;
  *machine::at(base + 9) = 2;   // filled box
  *machine::at(base + 10) = 2;  // with the tile
  put(0x0B, 0);
  *machine::at(base + 0x0D) = 8;
  put(0x0E, uint16_t(tileAt & 15));
  put(0x10, uint16_t(tileAt >> 4));
  machine::Registers r;
  r.es = r.ds = uint16_t(base >> 4);
  r.bx = uint16_t(base & 15);
  machine::raiseInterrupt(machine::lio::GLINE, r);
  EXPECT_EQ(r.ah(), machine::lio::STATUS_OK);
  for (int y = 20; y <= 23; ++y)
    for (int x = 16; x <= 31; ++x) {
      const uint8_t* row = tile + (y % 2) * 4;
      int expected = 0;
      for (int p = 0; p < 4; ++p)
        if (row[p] & (0x80 >> (x % 8))) expected |= 1 << p;
      ASSERT_NE(expected, 0);
      ASSERT_EQ(colourAt(x, y), expected) << x << "," << y;
    }
  EXPECT_EQ(countColour(0), 640 * 400 - 64);  // nothing outside the box
  for (int i = 0; i < 3; ++i) machine::setFrameView(i, nullptr);
}
