// The desktop wallpaper: the edge masks, the tile, and pattern fills checked against a
// pixel-by-pixel picture of what the fill must do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "pc98/planes.h"
#include "support/support.h"
#include "wm/desktop.h"

namespace {

// Pixel p (0-15) of a word as a bit of its little-endian value: the first byte is the low
// half, and bit 7 of each byte is its leftmost pixel.
uint16_t pixelBit(int p) { return uint16_t(p < 8 ? 0x80 >> p : 0x8000 >> (p - 8)); }

bool planePixel(int plane, int x, int y) {
  return (planeMemory(plane)[y * 80 + x / 8] >> (7 - x % 8)) & 1;
}

// All four planes, pixel by pixel: bit i of an entry is plane i.
std::vector<uint8_t> picture() {
  std::vector<uint8_t> p(SCREEN_WIDTH * SCREEN_HEIGHT);
  for (int y = 0; y < SCREEN_HEIGHT; ++y)
    for (int x = 0; x < SCREEN_WIDTH; ++x)
      for (int i = 0; i < 4; ++i) p[y * SCREEN_WIDTH + x] |= uint8_t(planePixel(i, x, y) << i);
  return p;
}

// What a fill must leave: inside the rectangle each plane in use takes the pattern bit
// of the pixel's screen position; everything else stays.
std::vector<uint8_t> filled(std::vector<uint8_t> p, int x1, int y1, int x2, int y2, int words,
                            const uint16_t* pattern) {
  int lines = words / planeCount;
  for (int y = std::max(y1, 0); y <= std::min(y2, SCREEN_HEIGHT - 1); ++y)
    for (int x = std::max(x1, 0); x <= std::min(x2, SCREEN_WIDTH - 1); ++x)
      for (int i = 0; i < planeCount; ++i) {
        bool on = pattern[(y % lines) * planeCount + i] & pixelBit(x % 16);
        p[y * SCREEN_WIDTH + x] = uint8_t((p[y * SCREEN_WIDTH + x] & ~(1 << i)) | (on << i));
      }
  return p;
}

// The bytes between the end of each plane and the next segment.
std::vector<uint8_t> planeTails() {
  std::vector<uint8_t> v;
  for (int i = 0; i < 4; ++i) v.insert(v.end(), planeMemory(i) + 32000, planeMemory(i) + 0x8000);
  return v;
}

void scramble(std::mt19937& rng) { testing_support::fillPlanes(rng, testing_support::PLANE_SEGMENT_BYTES); }

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::powerOn();
    for (uint16_t& w : pattern) w = uint16_t(rng());
  }
  std::mt19937 rng{1234};
  uint16_t pattern[64];
};

TEST(EdgeMasks, EntryNHoldsPixelsNTo15) {
  for (int n = 0; n < 16; ++n) {
    uint16_t want = 0;
    for (int p = n; p < 16; ++p) want |= pixelBit(p);
    EXPECT_EQ(edgeMasks[n], want) << n;
  }
  EXPECT_EQ(edgeMasks[0], 0xFFFF);
  EXPECT_EQ(edgeMasks[1], 0xFF7F);
  EXPECT_EQ(edgeMasks[7], 0xFF01);
  EXPECT_EQ(edgeMasks[8], 0xFF00);
  EXPECT_EQ(edgeMasks[9], 0x7F00);
  EXPECT_EQ(edgeMasks[15], 0x0100);
}

TEST(DesktopTile, GroundAndEmblemInTwoColours) {
  int drawnTop = 0, drawnBottom = 0;
  for (int line = 0; line < 16; ++line) {
    const uint16_t* w = desktopTile + line * 4;
    EXPECT_EQ(w[1], 0x0000) << line;
    EXPECT_EQ(w[2], 0xFFFF) << line;
    EXPECT_EQ(w[0], w[3]) << line;
    EXPECT_TRUE(w[0] & pixelBit(0)) << "pixel column 0 of line " << line;
    if (line == 0 || line == 7 || line == 15) {
      EXPECT_EQ(w[0], 0xFFFF) << line;
    }
    int drawn = 16 - __builtin_popcount(w[0]);
    (line < 7 ? drawnTop : drawnBottom) += drawn;
  }
  EXPECT_GT(drawnTop, 20);
  EXPECT_GT(drawnBottom, 20);
}

TEST_F(DesktopTest, WholeScreenRepeatsTheTile) {
  scramble(rng);
  patternFill(0, 0, 639, 399, 64, desktopTile);
  for (int y = 0; y < SCREEN_HEIGHT; ++y)
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
      bool ground = desktopTile[(y % 16) * 4] & pixelBit(x % 16);
      uint8_t c = 0;
      for (int i = 0; i < 4; ++i) c |= uint8_t(planePixel(i, x, y) << i);
      ASSERT_EQ(c, ground ? 13 : 4) << x << "," << y;
    }
  // Line 17 is pattern line 1, byte for byte in every plane.
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 40; ++c) {
      const uint8_t* b = planeMemory(i) + 17 * 80 + c * 2;
      EXPECT_EQ(uint16_t(b[0] | b[1] << 8), desktopTile[4 + i]);
    }
}

TEST_F(DesktopTest, RectanglesWithinAndAcrossWords) {
  struct Case {
    int16_t x1, y1, x2, y2;
  } cases[] = {
      {0, 0, 15, 0},     // one word column, the whole word
      {4, 10, 11, 10},   // one word column, pixels 4-11
      {8, 0, 23, 0},     // right half of one word, left half of the next
      {16, 0, 47, 0},    // two whole words
      {0, 0, 639, 399},  // the whole screen
      {15, 3, 16, 3},    // one pixel each side of a word boundary
      {1, 0, 638, 399},  // every word whole except the two edges
      {17, 5, 17, 200},  // one pixel wide
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2);
    scramble(rng);
    std::vector<uint8_t> want = filled(picture(), c.x1, c.y1, c.x2, c.y2, 64, pattern);
    patternFill(c.x1, c.y1, c.x2, c.y2, 64, pattern);
    EXPECT_EQ(picture(), want);
  }
}

TEST_F(DesktopTest, EdgeWordsKeepTheirOutsideBytes) {
  std::memset(planeMemory(0), 0xAA, 32000);
  uint16_t solid[4] = {0x1234, 0x5678, 0x9ABC, 0xDEF0};
  patternFill(8, 0, 23, 0, 4, solid);
  const uint8_t* row = planeMemory(0);
  EXPECT_EQ(row[0], 0xAA);  // pixels 0-7 kept
  EXPECT_EQ(row[1], 0x12);  // pixels 8-15: the pattern's second byte
  EXPECT_EQ(row[2], 0x34);  // pixels 16-23: its first byte
  EXPECT_EQ(row[3], 0xAA);  // pixels 24-31 kept
  EXPECT_EQ(row[80], 0xAA);
}

TEST_F(DesktopTest, RandomRectanglesChangeNothingOutside) {
  struct Setup {
    int16_t planes, words;
  } setups[] = {{4, 64}, {4, 4}, {4, 28}, {3, 64}, {3, 9}};
  for (const Setup& s : setups) {
    SCOPED_TRACE(testing::Message() << s.planes << " planes, " << s.words << " words");
    planeCount = s.planes;
    scramble(rng);
    std::vector<uint8_t> want = picture();
    for (int n = 0; n < 60; ++n) {
      int16_t x1 = int16_t(rng() % 640), x2 = int16_t(rng() % 640);
      int16_t y1 = int16_t(rng() % 400), y2 = int16_t(rng() % 400);
      if (x1 > x2) std::swap(x1, x2);
      if (y1 > y2) std::swap(y1, y2);
      if (n % 3 == 0) y2 = int16_t(y1 + rng() % 4);  // thin ones too
      if (n % 4 == 1) x1 = 0, x2 = 639;              // and lines across the whole screen
      for (uint16_t& w : pattern) w = uint16_t(rng());
      want = filled(want, x1, y1, x2, y2, s.words, pattern);
      patternFill(x1, y1, x2, y2, s.words, pattern);
    }
    ASSERT_EQ(picture(), want);
  }
}

TEST_F(DesktopTest, RectanglesBeyondTheScreenAreCut) {
  struct Case {
    int16_t x1, y1, x2, y2;
  } cases[] = {
      {-20, -5, 30, 10}, {600, 390, 700, 450}, {-100, -100, 1000, 1000}, {700, 0, 800, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2);
    scramble(rng);
    std::vector<uint8_t> tails = planeTails();
    std::vector<uint8_t> want = filled(picture(), c.x1, c.y1, c.x2, c.y2, 64, pattern);
    patternFill(c.x1, c.y1, c.x2, c.y2, 64, pattern);
    EXPECT_EQ(picture(), want);
    EXPECT_EQ(planeTails(), tails);
  }
}

}  // namespace
