// Character drawing: pairing of Shift-JIS bytes, the cursor, the attribute effects and the
// slanted write, checked as pictures of the emulated planes.  Single-byte glyphs are a
// made-up set loaded into the glyph table, so each picture is known; double-byte glyphs
// come from the character generator.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "pc98/console.h"
#include "pc98/planes.h"
#include "support/support.h"
#include "text/draw.h"
#include "text/glyphs.h"
#include "wm/window.h"

namespace {

using Picture = std::vector<uint8_t>;  // one colour index per pixel

using testing_support::colourAt;

Picture snapshot() {
  Picture p(SCREEN_WIDTH * SCREEN_HEIGHT);
  for (int y = 0; y < SCREEN_HEIGHT; ++y)
    for (int x = 0; x < SCREEN_WIDTH; ++x) p[y * SCREEN_WIDTH + x] = colourAt(x, y);
  return p;
}

// Every byte of the four plane segments, including the 768 bytes past each plane's end.
std::vector<uint8_t> segmentBytes() { return testing_support::planeBytes(testing_support::PLANE_SEGMENT_BYTES); }

void fillRandom(std::mt19937& rng) { testing_support::fillPlanes(rng); }

// A glyph as a pixel function, before it is placed.
struct Bitmap {
  int width = 0, height = 0;
  std::vector<uint8_t> on;  // width * height
  bool at(int c, int r) const {
    return c >= 0 && c < width && r >= 0 && r < height && on[r * width + c];
  }
};

Bitmap fromBits(const uint8_t* bits, int width, int height) {
  Bitmap b{width, height, std::vector<uint8_t>(size_t(width * height))};
  int wb = width / 8;
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) b.on[r * width + c] = (bits[r * wb + c / 8] >> (7 - c % 8)) & 1;
  return b;
}

// The attribute effects, pixel by pixel.  Bold sets each pixel's left neighbour; the
// last pixel of a byte is also reached from two pixels to its right, because the byte
// to its right lends its bit 7 after it has itself been made bold.
Bitmap applyAttributes(Bitmap g, uint16_t attr) {
  if (attr & ATTR_BOLD) {
    Bitmap b = g;
    for (int r = 0; r < g.height; ++r)
      for (int c = 0; c < g.width; ++c)
        b.on[r * g.width + c] =
            g.at(c, r) || g.at(c + 1, r) || (c % 8 == 7 && g.at(c + 2, r));
    g = b;
  }
  if (attr & ATTR_DOUBLE_WIDTH) {
    Bitmap b{g.width * 2, g.height, std::vector<uint8_t>(size_t(g.width * 2 * g.height))};
    for (int r = 0; r < b.height; ++r)
      for (int c = 0; c < b.width; ++c) b.on[r * b.width + c] = g.at(c / 2, r);
    g = b;
  }
  if (attr & ATTR_DOUBLE_HEIGHT) {
    Bitmap b{g.width, g.height * 2, std::vector<uint8_t>(size_t(g.width * g.height * 2))};
    for (int r = 0; r < b.height; ++r)
      for (int c = 0; c < b.width; ++c) b.on[r * b.width + c] = g.at(c, r / 2);
    g = b;
  }
  if (attr & ATTR_UNDERLINE)
    for (int c = 0; c < g.width; ++c) g.on[(g.height - 1) * g.width + c] = 1;
  return g;
}

// Places a finished glyph into a picture: its left edge at x rounded down to a byte,
// each row shifted right by a quarter of the rows below it when slanted, off-screen
// pixels dropped.  Only colour bits of planes in use count.
void place(Picture& pic, int x, int y, const Bitmap& g, bool slanted, int fg, int bg) {
  int left = (x >= 0 ? x / 8 : (x - 7) / 8) * 8;
  int mask = (1 << planeCount) - 1;
  for (int r = 0; r < g.height; ++r) {
    int shift = slanted ? (g.height - 1 - r) / 4 : 0;
    for (int c = 0; c < g.width; ++c) {
      int px = left + shift + c, py = y + r;
      if (px < 0 || px >= SCREEN_WIDTH || py < 0 || py >= SCREEN_HEIGHT) continue;
      uint8_t& p = pic[py * SCREEN_WIDTH + px];
      p = uint8_t((p & ~mask) | ((g.at(c, r) ? fg : bg) & mask));
    }
  }
}

Bitmap ankBitmap(uint8_t code) { return fromBits(ankGlyphs + code * 16, 8, 16); }

Bitmap cgBitmap(uint16_t jis) {
  const CharPattern p = readCharPattern(jis);
  return fromBits(p.pattern, 16, 16);
}

bool blank(const Bitmap& b) {
  for (uint8_t v : b.on)
    if (v) return false;
  return true;
}

Window makeWindow(int16_t x, int16_t y, int16_t fg, int16_t bg) {
  Window w{};
  w.cellWidth = 8;
  w.cellHeight = 16;
  w.cursorX = x;
  w.cursorY = y;
  w.fgColor = fg;
  w.bgColor = bg;
  return w;
}

class DrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::powerOn();
    // A made-up glyph set with every kind of row: blank, full, edges, and noise.
    std::mt19937 rng(41);
    for (int n = 0; n < 256 * 16; ++n) ankGlyphs[n] = uint8_t(rng());
    ankGlyphs[0x41 * 16 + 3] = 0x00;
    ankGlyphs[0x41 * 16 + 4] = 0xFF;
    ankGlyphs[0x41 * 16 + 5] = 0x81;
  }
};

TEST_F(DrawTest, DoubleByteCharacterDrawsCgGlyphAndAdvancesTwoCells) {
  struct Case {
    uint16_t attr;
    int width, advance;
  } cases[] = {{0, 16, 16}, {ATTR_DOUBLE_WIDTH, 32, 32}};
  Bitmap glyph = cgBitmap(0x2422);
  ASSERT_FALSE(blank(glyph)) << "the character generator gives no glyph for 2422h";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    testing_support::powerOn();
    Window w = makeWindow(96, 40, 6, 1);
    w.textAttr = c.attr;
    Picture expected = snapshot();
    putChar(&w, 0x82);
    EXPECT_EQ(w.cursorX, 96);
    EXPECT_EQ(pendingLeadByte, 0x82);
    putChar(&w, 0xA0);
    EXPECT_EQ(w.cursorX, 96 + c.advance);
    EXPECT_EQ(w.cursorY, 40);
    EXPECT_EQ(pendingLeadByte, 0);
    Bitmap g = applyAttributes(glyph, c.attr);
    EXPECT_EQ(g.width, c.width);
    place(expected, 96, 40, g, false, 6, 1);
    EXPECT_EQ(snapshot(), expected);
  }
}

TEST_F(DrawTest, TrailOutsideTheConversionDrawsGlyphZeroAcrossTwoCells) {
  for (uint8_t trail : {uint8_t(0x08), uint8_t(0x7F), uint8_t(0x20)}) {
    SCOPED_TRACE(int(trail));
    testing_support::powerOn();
    Window w = makeWindow(200, 100, 15, 2);
    Picture expected = snapshot();
    putChar(&w, 0x81);
    putChar(&w, trail);  // 08h here is a trail byte, not a backspace
    EXPECT_EQ(w.cursorX, 216);
    EXPECT_EQ(pendingLeadByte, 0);
    place(expected, 200, 100, ankBitmap(0), false, 15, 2);
    EXPECT_EQ(snapshot(), expected);
  }
}

TEST_F(DrawTest, PairCompletesInTheWindowOfTheTrailByte) {
  Window first = makeWindow(0, 0, 7, 0);
  Window second = makeWindow(320, 200, 3, 5);
  second.textAttr = ATTR_DOUBLE_HEIGHT;
  Picture expected = snapshot();
  putChar(&first, 0x82);
  putChar(&second, 0xA0);
  EXPECT_EQ(first.cursorX, 0);
  EXPECT_EQ(second.cursorX, 336);
  EXPECT_EQ(pendingLeadByte, 0);
  place(expected, 320, 200, applyAttributes(cgBitmap(0x2422), ATTR_DOUBLE_HEIGHT), false, 3, 5);
  EXPECT_EQ(snapshot(), expected);
}

TEST_F(DrawTest, ControlBytesOtherThanBackspaceDrawTheirGlyph) {
  Window w = makeWindow(8, 16, 7, 0);
  Picture expected = snapshot();
  int x = 8;
  for (uint8_t b : {uint8_t(0x0A), uint8_t(0x0D), uint8_t(0x09), uint8_t(0x1B)}) {
    putChar(&w, b);
    place(expected, x, 16, ankBitmap(b), false, 7, 0);
    x += 8;
    EXPECT_EQ(w.cursorX, x);
  }
  EXPECT_EQ(snapshot(), expected);
}

TEST_F(DrawTest, BackspaceMovesBackWithoutErasing) {
  struct Case {
    uint16_t attr;
    int16_t start, after;
  } cases[] = {{0, 0, -8}, {ATTR_DOUBLE_WIDTH, 0, -16}, {0, 100, 92}};
  std::mt19937 rng(7);
  fillRandom(rng);
  std::vector<uint8_t> before = segmentBytes();
  for (const Case& c : cases) {
    Window w = makeWindow(c.start, 50, 7, 0);
    w.textAttr = c.attr;
    putChar(&w, 0x08);
    EXPECT_EQ(w.cursorX, c.after);
  }
  EXPECT_EQ(segmentBytes(), before);
}

TEST_F(DrawTest, EnlargedGlyphsAndTheirUnderline) {
  struct Case {
    uint16_t attr;
    int height;
  } cases[] = {{ATTR_DOUBLE_HEIGHT, 32},
               {ATTR_UNDERLINE, 16},
               {ATTR_UNDERLINE | ATTR_DOUBLE_HEIGHT, 32}};
  Bitmap a = ankBitmap('A');
  // The glyph table is in the program's data segment, which a power-on clears.
  std::vector<uint8_t> glyphs(ankGlyphs, ankGlyphs + sizeof ankGlyphs);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    testing_support::powerOn();
    std::memcpy(ankGlyphs, glyphs.data(), glyphs.size());
    Window w = makeWindow(40, 48, 7, 1);
    w.textAttr = c.attr;
    putChar(&w, 'A');
    EXPECT_EQ(w.cursorX, 48);
    EXPECT_EQ(w.cursorY, 48);
    bool tall = c.attr & ATTR_DOUBLE_HEIGHT, line = c.attr & ATTR_UNDERLINE;
    // Each glyph row once or twice, and the line under it only in the very last row.
    for (int r = 0; r < c.height + 1; ++r)
      for (int x = 40; x < 48; ++x) {
        int want = r == c.height                ? 0
                   : line && r == c.height - 1  ? 7
                   : a.at(x - 40, tall ? r / 2 : r) ? 7
                                                   : 1;
        ASSERT_EQ(colourAt(x, 48 + r), want) << "row " << r << " x " << x;
      }
  }
}

TEST_F(DrawTest, AttributesCombineInTheirOrder) {
  const uint16_t all[] = {ATTR_BOLD | ATTR_DOUBLE_WIDTH,
                          ATTR_UNDERLINE | ATTR_DOUBLE_HEIGHT | ATTR_DOUBLE_WIDTH | ATTR_BOLD,
                          ATTR_BOLD | ATTR_ITALIC | ATTR_DOUBLE_HEIGHT,
                          0xFFE0 | ATTR_UNDERLINE};  // bits beyond the five do nothing
  for (uint16_t attr : all) {
    SCOPED_TRACE(attr);
    testing_support::powerOn();
    Picture expected = snapshot();
    drawGlyph(120, 60, 'A', attr, 7, 1);
    place(expected, 120, 60, applyAttributes(ankBitmap('A'), attr & 0x1F),
          (attr & ATTR_ITALIC) != 0, 7, 1);
    EXPECT_EQ(snapshot(), expected);
  }
}

TEST(EmboldenGlyph, StrokesGrowToTheLeftAcrossBytes) {
  struct Case {
    uint8_t left, right, wantLeft, wantRight;
  } cases[] = {
      {0x00, 0x40, 0x01, 0xC0},  // pixel 1 of the right byte reaches the left byte as well
      {0x00, 0x80, 0x01, 0x80},  // pixel 0 of the right byte sets the left byte's last pixel
      {0x00, 0x01, 0x00, 0x03},
      {0x10, 0x00, 0x30, 0x00},
      {0x80, 0x00, 0x80, 0x00},  // the leftmost column has nothing to its left
      {0x00, 0x00, 0x00, 0x00},
      {0x41, 0x22, 0xC3, 0x66},
  };
  for (const Case& c : cases) {
    GlyphBuffer g{};
    g.glyphWidth = 16;
    g.glyphHeight = 2;
    g.bits[0] = c.left;
    g.bits[1] = c.right;
    g.bits[2] = 0x5A;  // the next row is made bold on its own
    g.bits[3] = 0x00;
    emboldenGlyph(g);
    EXPECT_EQ(g.bits[0], c.wantLeft) << std::hex << int(c.left) << " " << int(c.right);
    EXPECT_EQ(g.bits[1], c.wantRight) << std::hex << int(c.left) << " " << int(c.right);
    EXPECT_EQ(g.bits[2], 0xFE);
    EXPECT_EQ(g.bits[3], 0x00);
    EXPECT_EQ(g.glyphWidth, 16);
    EXPECT_EQ(g.glyphHeight, 2);
  }
}

TEST(DoubleGlyphWidth, EachPixelBecomesTwo) {
  for (int n = 0; n < 16; ++n) {
    uint8_t want = 0;
    for (int bit = 0; bit < 4; ++bit)
      if (n & (1 << bit)) want |= uint8_t(3 << (2 * bit));
    EXPECT_EQ(nibbleDoubling[n], want) << n;
  }
  GlyphBuffer g{};
  g.glyphWidth = 16;
  g.glyphHeight = 2;
  const uint8_t source[4] = {0xA5, 0x0F, 0x80, 0x01};
  std::memcpy(g.bits, source, 4);
  doubleGlyphWidth(g);
  const uint8_t want[8] = {0xCC, 0x33, 0x00, 0xFF, 0xC0, 0x00, 0x00, 0x03};
  EXPECT_EQ(g.glyphWidth, 32);
  EXPECT_EQ(g.glyphHeight, 2);
  EXPECT_EQ(std::memcmp(g.bits, want, 8), 0);
}

TEST(DoubleGlyphHeight, EachRowBecomesTwo) {
  GlyphBuffer g{};
  g.glyphWidth = 16;
  g.glyphHeight = 16;
  for (int n = 0; n < 32; ++n) g.bits[n] = uint8_t(n + 1);
  doubleGlyphHeight(g);
  ASSERT_EQ(g.glyphHeight, 32);
  for (int r = 0; r < 32; ++r) {
    EXPECT_EQ(g.bits[r * 2], (r / 2) * 2 + 1) << r;
    EXPECT_EQ(g.bits[r * 2 + 1], (r / 2) * 2 + 2) << r;
  }
}

TEST_F(DrawTest, ItalicLeansAndKeepsThePixelsBesideIt) {
  std::mt19937 rng(3);
  fillRandom(rng);
  Picture before = snapshot();
  std::vector<uint8_t> oldBytes[4];
  for (int i = 0; i < 4; ++i) oldBytes[i].assign(planeMemory(i), planeMemory(i) + 32000);
  const int y = 100;
  drawGlyph(80, y, 'A', ATTR_ITALIC, 12, 3);
  Picture expected = before;
  place(expected, 80, y, ankBitmap('A'), true, 12, 3);
  EXPECT_EQ(snapshot(), expected);

  const uint8_t* glyph = ankGlyphs + 'A' * 16;
  for (int k = 0; k < 16; ++k) {
    int shift = (15 - k) / 4;
    for (int i = 0; i < 4; ++i) {
      uint8_t f = (12 >> i) & 1 ? 0xFF : 0, b = (3 >> i) & 1 ? 0xFF : 0;
      auto colour = [&](uint8_t m) { return uint8_t((f & m) | (b & ~m)); };
      const uint8_t* row = planeMemory(i) + (y + k) * 80;
      const uint8_t* old = oldBytes[i].data() + (y + k) * 80;
      uint8_t keep = uint8_t(0xFF00 >> shift);
      EXPECT_EQ(row[9], old[9]);
      EXPECT_EQ(row[10], uint8_t((old[10] & keep) | (colour(uint8_t(glyph[k] >> shift)) & ~keep)))
          << "row " << k;
      // Rows 12 to 15 stand upright and leave byte 11 alone.
      uint8_t right = shift == 0 ? old[11]
                                 : uint8_t((colour(uint8_t(glyph[k] << (8 - shift))) & keep) |
                                           (old[11] & ~keep));
      EXPECT_EQ(row[11], right) << "row " << k;
      EXPECT_EQ(row[12], old[12]);
    }
  }
  // Row 0 leans three pixels: its three leftmost pixels in byte 10 are the old picture.
  for (int k = 0; k < 4; ++k)
    for (int x = 80; x < 83; ++x) EXPECT_EQ(colourAt(x, y + k), before[(y + k) * SCREEN_WIDTH + x]);
}

TEST_F(DrawTest, ColoursOnlyReachThePlanesInUse) {
  struct Case {
    int16_t planes, fg, bg;
    uint8_t want[4];  // every byte of the glyph's rectangle, per plane
  } cases[] = {
      {4, 9, 9, {0xFF, 0x00, 0x00, 0xFF}},      // fg == bg: a solid block
      {4, 0x15, 0x15, {0xFF, 0x00, 0xFF, 0x00}},  // bit 4 belongs to no plane
      {3, 9, 9, {0xFF, 0x00, 0x00, 0x5A}},      // the fourth plane is not in use
      {3, 0, 8, {0x00, 0x00, 0x00, 0x5A}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fg);
    testing_support::powerOn();
    std::memset(planeMemory(3), 0x5A, 32000);
    planeCount = c.planes;
    drawGlyph(160, 80, 'A', 0, c.fg, c.bg);
    for (int i = 0; i < 4; ++i)
      for (int r = 0; r < 16; ++r) {
        EXPECT_EQ(planeMemory(i)[(80 + r) * 80 + 20], c.want[i]) << "plane " << i;
        EXPECT_EQ(planeMemory(i)[(80 + r) * 80 + 21], i == 3 ? 0x5A : 0) << "plane " << i;
      }
  }
}

TEST_F(DrawTest, GlyphsAtTheScreenEdgesAreClipped) {
  struct Case {
    int16_t x, y;
    uint16_t code, attr;
  } cases[] = {
      {632, 50, 'A', ATTR_DOUBLE_WIDTH},                  // right half beyond x 639
      {639, 50, 'A', 0},                                  // last byte of the line
      {632, 200, 'A', ATTR_ITALIC},                       // the lean's extra byte beyond
      {624, 200, 'A', ATTR_ITALIC | ATTR_DOUBLE_HEIGHT},  // a 32-row lean of 7 pixels
      {100, 390, 'A', ATTR_DOUBLE_HEIGHT},                // below line 399
      {100, 399, 'A', ATTR_ITALIC},
      {-8, 20, 'A', ATTR_DOUBLE_WIDTH},                   // left of x 0
      {-3, 20, 'A', ATTR_ITALIC},
      {300, -10, 'A', ATTR_UNDERLINE},                    // above line 0
      {-16, -40, 'A', ATTR_DOUBLE_HEIGHT},                // wholly off the screen
      {636, 396, 'A', ATTR_DOUBLE_WIDTH | ATTR_DOUBLE_HEIGHT | ATTR_ITALIC},
  };
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " attr " << c.attr);
    fillRandom(rng);
    std::vector<uint8_t> segments = segmentBytes();
    Picture expected = snapshot();
    drawGlyph(c.x, c.y, c.code, c.attr, 5, 10);
    place(expected, c.x, c.y, applyAttributes(ankBitmap(uint8_t(c.code)), c.attr),
          (c.attr & ATTR_ITALIC) != 0, 5, 10);
    EXPECT_EQ(snapshot(), expected);
    // Nothing past the end of any plane changed.
    std::vector<uint8_t> after = segmentBytes();
    for (int i = 0; i < 4; ++i)
      EXPECT_TRUE(std::equal(after.begin() + i * 0x8000 + 32000, after.begin() + (i + 1) * 0x8000,
                             segments.begin() + i * 0x8000 + 32000))
          << "plane " << i;
  }
}

TEST_F(DrawTest, WritesAtOffsetsNearTheEndOfAPlaneStayInside) {
  GlyphBuffer g{};
  g.glyphWidth = 32;
  g.glyphHeight = 32;
  std::memset(g.bits, 0xFF, 128);
  std::mt19937 rng(5);
  const uint16_t offsets[] = {31999, 31920 + 78, 32000, 65535};
  for (uint16_t offset : offsets) {
    fillRandom(rng);
    std::vector<uint8_t> before = segmentBytes();
    writeGlyph(offset, g, 15, 15);
    writeGlyphItalic(offset, g, 15, 15);
    std::vector<uint8_t> after = segmentBytes();
    for (int i = 0; i < 4; ++i)
      for (int n = 32000; n < 0x8000; ++n) ASSERT_EQ(after[i * 0x8000 + n], before[i * 0x8000 + n]);
    // Only the bytes from the offset to the end of its line can change (no wrapping).
    for (int n = 0; n < 32000; ++n) {
      bool inside = n >= offset && n / 80 == offset / 80;
      if (!inside) {
        ASSERT_EQ(after[n], before[n]) << offset << " byte " << n;
      }
    }
  }
}

TEST_F(DrawTest, RandomGlyphsMatchAPixelByPixelPicture) {
  std::mt19937 rng(2024);
  fillRandom(rng);
  Picture expected = snapshot();
  for (int n = 0; n < 300; ++n) {
    int16_t x = int16_t(int(rng() % 720) - 40), y = int16_t(int(rng() % 480) - 40);
    uint8_t code = uint8_t(rng());
    uint16_t attr = uint16_t(rng() & 0x1F);
    int16_t fg = int16_t(rng() % 16), bg = int16_t(rng() % 16);
    drawGlyph(x, y, code, attr, fg, bg);
    place(expected, x, y, applyAttributes(ankBitmap(code), attr), (attr & ATTR_ITALIC) != 0, fg,
          bg);
  }
  EXPECT_EQ(snapshot(), expected);
}

}  // namespace
