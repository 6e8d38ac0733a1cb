// Window frames drawn over a patterned screen and compared pixel for pixel with the
// picture they must give: rectangles at the coordinates worked out for each window, and
// the title's glyphs as the glyph source gives them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "pc98/far.h"
#include "pc98/lio.h"
#include "pc98/planes.h"
#include "support/support.h"
#include "text/draw.h"
#include "text/glyphs.h"
#include "text/textout.h"
#include "wm/frames.h"
#include "wm/window.h"

namespace {

// メイン・メニュー
const char MAIN_MENU_TITLE[] = "\x83\x81\x83\x43\x83\x93\x81\x45\x83\x81\x83\x6A\x83\x85\x81\x5B";

int colourAt(int x, int y) { return testing_support::colourAt(x, y, planeCount); }

void setColour(int x, int y, int c) {
  for (int p = 0; p < planeCount; ++p) {
    uint8_t& b = planeMemory(p)[y * 80 + x / 8];
    uint8_t bit = uint8_t(0x80 >> (x % 8));
    b = (c >> p) & 1 ? uint8_t(b | bit) : uint8_t(b & ~bit);
  }
}

// The picture a frame must leave: starts as the screen stands and takes rectangles.
struct Picture {
  std::vector<int> pixels;
  Picture() : pixels(640 * 400) {
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 640; ++x) pixels[y * 640 + x] = colourAt(x, y);
  }
  int& at(int x, int y) { return pixels[y * 640 + x]; }
  void fill(int x1, int y1, int x2, int y2, int c) {
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) at(x, y) = c;
  }
  void outline(int x1, int y1, int x2, int y2, int c) {
    fill(x1, y1, x2, y1, c);
    fill(x1, y2, x2, y2, c);
    fill(x1, y1, x1, y2, c);
    fill(x2, y1, x2, y2, c);
  }
  // Text as the glyph source draws it, fg on bg, from (x, y).
  void text(int x, int y, const char* s, int fg, int bg) {
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(s); *p;) {
      GlyphBuffer g;
      if (isShiftJisLeadByte(*p)) {
        fetchGlyph(shiftJisToJis(uint16_t(p[0] << 8 | p[1])), g);
        p += 2;
      } else {
        fetchGlyph(*p, g);
        p += 1;
      }
      int wb = g.glyphWidth / 8;
      for (int r = 0; r < g.glyphHeight; ++r)
        for (int i = 0; i < g.glyphWidth; ++i)
          at(x + i, y + r) = g.bits[r * wb + i / 8] & (0x80 >> (i % 8)) ? fg : bg;
      x += g.glyphWidth;
    }
  }
  // The first pixel where the screen differs from the picture; empty when none does.
  std::string firstDifference() const {
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 640; ++x)
        if (colourAt(x, y) != pixels[y * 640 + x]) {
          char text[80];
          std::snprintf(text, sizeof text, "(%d, %d): %d on screen, %d wanted", x, y,
                        colourAt(x, y), pixels[y * 640 + x]);
          return text;
        }
    return "";
  }
};

// A window record as the window manager fills it, without its save-under.
Window makeWindow(int16_t x, int16_t y, int16_t columns, int16_t rows, int16_t cellHeight,
                  int16_t titleHeight, bool shadow) {
  Window w;
  std::memset(&w, 0, sizeof w);
  w.x = x;
  w.y = y;
  w.cellWidth = 8;
  w.cellHeight = cellHeight;
  w.shadow = shadow ? 8 : 0;
  w.columns = int16_t(columns + (shadow ? 1 : 0));
  w.rows = rows;
  w.titleHeight = titleHeight;
  w.pixelWidth = int16_t(w.columns * w.cellWidth);
  w.pixelHeight = int16_t(rows * cellHeight + titleHeight + w.shadow + 8);
  w.vramOffset = uint16_t(y * 80 + x / 8);
  return w;
}

struct Frames : ::testing::Test {
  void SetUp() override {
    testing_support::powerOn();
    testing_support::setUpDisplay();
    loadAnkGlyphs(nullptr);
    // Diagonal bands of all 16 colours, so that an untouched pixel is seen to be one.
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 640; ++x) setColour(x, y, (x + 2 * y) / 3 % 16);
  }
};

// The main menu's frame at (200, 66): 26 columns, 2 rows of 18, colours 0, 0, 6, 0.
Picture mainMenuPicture(bool shadow) {
  Picture p;
  if (shadow) {
    p.fill(200, 66, 407, 129, 6);
    p.fill(208, 130, 415, 137, 0);
    p.fill(408, 74, 415, 137, 0);
  } else {
    p.fill(200, 66, 407, 129, 6);
  }
  for (int y = 68; y <= 83; ++y) p.fill(203, y, 404, y, y % 2 == 0 ? 6 : 0);
  p.text(232, 68, " ", 0, 6);
  p.text(240, 68, MAIN_MENU_TITLE, 0, 6);
  p.text(368, 68, " ", 0, 6);
  p.outline(200, 66, 407, 129, 0);
  if (shadow) {
    p.fill(203, 84, 203, 125, 14);
    p.fill(204, 84, 403, 84, 14);
    p.outline(204, 85, 404, 126, 0);
  } else {
    p.fill(203, 84, 203, 124, 14);
    p.fill(204, 84, 402, 84, 14);
    p.outline(204, 85, 403, 125, 0);
    p.fill(201, 128, 406, 128, 14);
    p.fill(406, 67, 406, 127, 14);
  }
  return p;
}

}  // namespace

TEST_F(Frames, MainMenuWithAndWithoutShadow) {
  for (bool shadow : {false, true}) {
    SCOPED_TRACE(shadow ? "shadow" : "no shadow");
    SetUp();
    Window w = makeWindow(200, 66, 26, 2, 18, 20, shadow);
    EXPECT_EQ(w.pixelWidth, shadow ? 216 : 208);
    EXPECT_EQ(w.pixelHeight, shadow ? 72 : 64);
    w.textAttr = ATTR_DOUBLE_HEIGHT | ATTR_UNDERLINE;
    Picture want = mainMenuPicture(shadow);
    int inked = 0;
    for (int x = 240; x < 368; ++x)
      for (int y = 68; y < 84; ++y) inked += want.at(x, y) == 0;
    ASSERT_GT(inked, 100) << "the title's glyphs are blank";
    drawTitledFrame(&w, MAIN_MENU_TITLE, 0, 0, 6, 0);
    EXPECT_EQ(want.firstDifference(), "");
    // The cursor ends after the closing space; the caller's attributes are back.
    EXPECT_EQ(w.cursorX, 232 + 18 * 8);
    EXPECT_EQ(w.cursorY, 68);
    EXPECT_EQ(w.textAttr, ATTR_DOUBLE_HEIGHT | ATTR_UNDERLINE);
    EXPECT_EQ(w.fgColor, 0);
    EXPECT_EQ(w.bgColor, 6);
  }
}

TEST_F(Frames, OddTitleRemainderAndOddTopLine) {
  // 13 bytes in 26 columns: the half column is dropped.  The top line is odd, so the
  // stripes of c fall on the odd lines.
  const char title[] = "Level chooser";
  ASSERT_EQ(std::strlen(title), 13u);
  Window w = makeWindow(96, 51, 26, 3, 18, 20, false);
  Picture want;
  int left = 96, top = 51, right = 96 + 207, bottom = 51 + 3 * 18 + 20 + 8 - 1;
  want.fill(left, top, right, bottom, 3);
  for (int y = top + 2; y <= top + 17; ++y)
    want.fill(left + 3, y, right - 3, y, y % 2 == 1 ? 3 : 0);
  want.text(left + 40, top + 2, " Level chooser ", 7, 3);
  want.outline(left, top, right, bottom, 0);
  want.fill(left + 3, top + 18, left + 3, bottom - 5, 11);
  want.fill(left + 4, top + 18, right - 5, top + 18, 11);
  want.outline(left + 4, top + 19, right - 4, bottom - 4, 0);
  want.fill(left + 1, bottom - 1, right - 1, bottom - 1, 11);
  want.fill(right - 1, top + 1, right - 1, bottom - 2, 11);
  drawTitledFrame(&w, title, 7, 0, 3, 0);
  EXPECT_EQ(want.firstDifference(), "");
  EXPECT_EQ(w.cursorX, left + 40 + 15 * 8);
  EXPECT_EQ(w.fgColor, 0);
  EXPECT_EQ(w.bgColor, 3);
}

TEST_F(Frames, EdgeColourFollowsTheFrameColour) {
  const struct {
    int16_t c, ec;
  } cases[] = {{6, 14}, {7, 15}, {3, 11}, {0, 0}, {12, 8}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.c);
    Window w = makeWindow(0, 0, 20, 2, 18, 20, false);
    drawTitledFrame(&w, "", 1, 2, k.c, 5);
    EXPECT_EQ(colourAt(3, 30), k.ec);       // the panel's left edge
    EXPECT_EQ(colourAt(50, 18), k.ec);      // its top edge
    EXPECT_EQ(colourAt(50, 62), k.ec);      // the body's bottom edge line
    EXPECT_EQ(colourAt(158, 30), k.ec);     // and its right one
    EXPECT_EQ(colourAt(2, 30), k.c);        // the body between
    EXPECT_EQ(colourAt(0, 30), 5);          // the body's outline
    EXPECT_EQ(colourAt(4, 30), 5);          // the panel's outline
    EXPECT_EQ(w.fgColor, 2);
    EXPECT_EQ(w.bgColor, k.c);
  }
}

// A dialog's frame (drawDialogFrame): a box in the background colour, a ring of
// alternating pixels between two outlines in the frame colour and white, the outer
// outline and a shadow of two lines at the right and below in the frame's edge colour
// and black.  The ring's white falls where x + y has the top line's parity.
TEST_F(Frames, DialogFrames) {
  const struct Case {
    const char* what;
    int16_t x, y, columns, rows;
    int16_t fg, bg, frame, edge;
    bool oddTile;  // the ring tile as the BIOS got it: the B row first for an odd top line
  } cases[] = {
      {"the exit question, at an odd line", 376, 301, 26, 2, 6, 1, 3, 11, true},
      {"a black frame, with grey edges", 120, 200, 20, 3, 7, 2, 0, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Window w = makeWindow(c.x, c.y, c.columns, c.rows, 18, 5, false);
    ASSERT_EQ(w.pixelHeight, c.rows * 18 + 5 + 8);
    const int left = c.x, top = c.y, right = left + w.pixelWidth - 3,
              bottom = top + w.pixelHeight - 3;
    Picture want;
    want.fill(left, top, right, bottom, c.bg);
    for (int y = top + 1; y < bottom; ++y)
      for (int x = left + 1; x < right; ++x)
        if (!(x >= left + 5 && x <= right - 5 && y >= top + 5 && y <= bottom - 5))
          want.at(x, y) = (x + y) % 2 == top % 2 ? 15 : c.frame;
    want.outline(left + 5, top + 5, right - 5, bottom - 5, c.frame);
    want.outline(left, top, right, bottom, c.edge);
    want.fill(left, bottom + 1, right + 1, bottom + 1, c.edge);
    want.fill(left, bottom + 2, right + 2, bottom + 2, 0);
    want.fill(right + 1, top, right + 1, bottom, c.edge);
    want.fill(right + 2, top, right + 2, bottom + 1, 0);
    drawDialogFrame(&w, c.fg, c.bg, c.frame);
    EXPECT_EQ(want.firstDifference(), "");
    if (c.oddTile) {
      const uint8_t tile[8] = {0xFF, 0xFF, 0x55, 0x55, 0xFF, 0xFF, 0xAA, 0xAA};
      EXPECT_EQ(std::memcmp(lioTileBuffer(), tile, 8), 0);
    }
    EXPECT_EQ(w.fgColor, c.fg);
    EXPECT_EQ(w.bgColor, c.bg);
  }
}
