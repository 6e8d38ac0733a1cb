// Text cursor, attributes, colours and strings of a window, and the start screen's title
// line written double height over the desktop wallpaper.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pc98/console.h"
#include "pc98/planes.h"
#include "support/support.h"
#include "text/draw.h"
#include "text/glyphs.h"
#include "text/textout.h"
#include "wm/desktop.h"
#include "wm/window.h"

namespace {

Window makeWindow(int16_t x, int16_t y, int16_t cellWidth, int16_t cellHeight,
                  int16_t titleHeight) {
  Window w{};
  w.x = x;
  w.y = y;
  w.cellWidth = cellWidth;
  w.cellHeight = cellHeight;
  w.titleHeight = titleHeight;
  return w;
}

using testing_support::colourAt;

std::vector<uint8_t> planeBytes() {
  std::vector<uint8_t> v;
  for (int i = 0; i < 4; ++i) v.insert(v.end(), planeMemory(i), planeMemory(i) + 32000);
  return v;
}

class TextOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::powerOn();
    screenWindow = makeWindow(0, 0, 8, 16, 0);
    screenWindow.fgColor = 7;
    screenWindow.columns = 80;
    screenWindow.rows = 25;
  }
};

TEST_F(TextOutTest, CursorFromColumnAndRow) {
  struct Case {
    bool screen;
    int16_t x, y, cellWidth, cellHeight, titleHeight, column, row, cursorX, cursorY;
  } cases[] = {
      {true, 0, 0, 8, 16, 0, 18, 0, 144, 0},       // the screen: no extra column
      {false, 200, 66, 8, 18, 20, 0, 1, 208, 105},  // a window: one column in, centred
      {false, 0, 0, 8, 17, 0, 0, 0, 8, 0},          // centre rounds towards zero
      {false, 0, 0, 8, 12, 0, 0, 2, 8, 24},         // a short cell: centre 0, not -2
      {false, 10, 10, 8, 20, 5, -1, -1, 10, -3},     // outside the grid: nothing limits it
      {false, 30000, 0, 16, 16, 0, 3000, 0, int16_t(30000 + 3001 * 16 - 65536), 0},
  };
  for (const Case& c : cases) {
    Window local = makeWindow(c.x, c.y, c.cellWidth, c.cellHeight, c.titleHeight);
    Window* w = &local;
    if (c.screen) {
      screenWindow = local;
      w = &screenWindow;
    }
    currentWindow = nullptr;
    setTextCursor(w, c.column, c.row);
    EXPECT_EQ(w->cursorX, c.cursorX) << c.column << "," << c.row;
    EXPECT_EQ(w->cursorY, c.cursorY) << c.column << "," << c.row;
    EXPECT_EQ(currentWindow, w);
  }
}

TEST_F(TextOutTest, AttributeOperations) {
  struct Case {
    uint16_t operation, want;
  } cases[] = {
      {ATTR_CLEAR, 0x14}, {ATTR_SET, 0x17}, {ATTR_TOGGLE, 0x16}, {ATTR_ASSIGN, 0x03},
      {4, 0x15},          {0xFFFF, 0x15},
  };
  for (const Case& c : cases) {
    Window w = makeWindow(0, 0, 8, 16, 0);
    w.textAttr = 0x15;
    setTextAttr(&w, 0x03, c.operation);
    EXPECT_EQ(w.textAttr, c.want) << "operation " << c.operation;
  }
  Window w = makeWindow(0, 0, 8, 16, 0);
  w.textAttr = 0x09;
  setTextAttr(&w, ATTR_DOUBLE_HEIGHT | ATTR_ITALIC, ATTR_TOGGLE);
  EXPECT_EQ(w.textAttr, 0x03);
  setTextAttr(&w, ATTR_DOUBLE_HEIGHT | ATTR_ITALIC, ATTR_TOGGLE);
  EXPECT_EQ(w.textAttr, 0x09);
}

TEST_F(TextOutTest, ColoursOfAWindowAndOfTheCurrentWindow) {
  Window a = makeWindow(0, 0, 8, 16, 0), b = makeWindow(100, 100, 8, 16, 0);
  a.fgColor = 1, a.bgColor = 2, b.fgColor = 3, b.bgColor = 4;
  setWindowColours(&a, 5, COLOUR_KEEP);
  EXPECT_EQ(a.fgColor, 5);
  EXPECT_EQ(a.bgColor, 2);
  setWindowColours(&a, COLOUR_KEEP, 9);
  EXPECT_EQ(a.fgColor, 5);
  EXPECT_EQ(a.bgColor, 9);
  // Text sent to another window through putChar alone does not change the current one.
  setTextCursor(&a, 0, 0);
  b.cursorX = 200;
  putChar(&b, 'x');
  setCurrentColours(12, COLOUR_KEEP);
  EXPECT_EQ(a.fgColor, 12);
  EXPECT_EQ(a.bgColor, 9);
  EXPECT_EQ(b.fgColor, 3);
  setCurrentColours(COLOUR_KEEP, 0);
  EXPECT_EQ(a.fgColor, 12);
  EXPECT_EQ(a.bgColor, 0);
  EXPECT_EQ(currentWindow, &a);
}

TEST_F(TextOutTest, StringsGoOutByteByByte) {
  Window w = makeWindow(16, 32, 8, 18, 0);
  w.fgColor = 7;
  std::vector<uint8_t> blank = planeBytes();
  writeString(&w, 2, 1, "");
  EXPECT_EQ(w.cursorX, 16 + 3 * 8);
  EXPECT_EQ(w.cursorY, 32 + 18 + 1);
  EXPECT_EQ(planeBytes(), blank);
  EXPECT_EQ(pendingLeadByte, 0);

  // 'A', a pair (4 columns with double width), and a lead byte left waiting at the end.
  setTextAttr(&w, ATTR_DOUBLE_WIDTH, ATTR_SET);
  putString(&w, "A\x82\xA0\x82");
  EXPECT_EQ(w.cursorX, 40 + 16 + 32);
  EXPECT_EQ(pendingLeadByte, 0x82);
  // The next byte anywhere completes it: it lands in the screen window, at its cursor.
  writeString(&screenWindow, 10, 5, "\xA0");
  EXPECT_EQ(screenWindow.cursorX, 80 + 16);
  EXPECT_EQ(pendingLeadByte, 0);
  const CharPattern p = readCharPattern(0x2422);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) {
      bool on = (p.pattern[r * 2 + c / 8] >> (7 - c % 8)) & 1;
      ASSERT_EQ(colourAt(80 + c, 80 + r), on ? 7 : 0) << r << "," << c;
    }
}

// The start screen's title: the desktop, then the line double height in 1 on 7.
void writePpm(const std::string& path) {
  // The program's 16-colour palette: 0-7 at level 15, 9-15 at level 10, 8 grey.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "P6\n640 400\n255\n");
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x) {
      int c = colourAt(x, y);
      int level = c == 8 ? 7 : c < 8 ? 15 : 10;
      uint8_t rgb[3] = {uint8_t((c & 2 || c == 8) ? level * 17 : 0),
                        uint8_t((c & 4 || c == 8) ? level * 17 : 0),
                        uint8_t((c & 1 || c == 8) ? level * 17 : 0)};
      std::fwrite(rgb, 1, 3, f);
    }
  std::fclose(f);
}

TEST_F(TextOutTest, TitleLineOverTheDesktop) {
  // "§ ヴェルトリア２パラメータＥＤＩＴＥＲ §"
  const char* title =
      "\x81\x98\x20\x83\x94\x83\x46\x83\x8B\x83\x67\x83\x8A\x83\x41\x82\x51\x83\x70\x83\x89"
      "\x83\x81\x81\x5B\x83\x5E\x82\x64\x82\x63\x82\x68\x82\x73\x82\x64\x82\x71\x20\x81\x98";
  loadAnkGlyphs(nullptr);
  patternFill(0, 0, 639, 399, 64, desktopTile);
  setTextCursor(&screenWindow, 18, 0);
  setTextAttr(&screenWindow, ATTR_DOUBLE_HEIGHT, ATTR_TOGGLE);
  setCurrentColours(1, 7);
  putString(&screenWindow, title);
  setTextAttr(&screenWindow, ATTR_DOUBLE_HEIGHT, ATTR_TOGGLE);
  EXPECT_EQ(screenWindow.textAttr, 0);
  EXPECT_EQ(screenWindow.cursorX, 144 + 42 * 8);
  EXPECT_EQ(screenWindow.cursorY, 0);

  std::string dir = testing_support::makeTempDir("title");
  writePpm(dir + "/title.ppm");
  std::printf("title picture: %s/title.ppm\n", dir.c_str());

  // The line covers x 144-479, rows 0-31, in its two colours only, each glyph row twice.
  int ink = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 144; x < 480; ++x) {
      uint8_t c = colourAt(x, y);
      ASSERT_TRUE(c == 1 || c == 7) << x << "," << y;
      if (y % 2) {
        ASSERT_EQ(c, colourAt(x, y - 1)) << x << "," << y;
      }
      ink += c == 1;
    }
  EXPECT_GT(ink, 500);
  // Around it the wallpaper stands: ground 13 and emblem 4, and nothing else.
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x) {
      if (y < 32 && x >= 144 && x < 480) continue;
      uint8_t c = colourAt(x, y);
      ASSERT_TRUE(c == 13 || c == 4) << x << "," << y;
    }
  // The last character is the CG's section sign (JIS 2178), doubled in height.
  const CharPattern p = readCharPattern(0x2178);
  for (int r = 0; r < 32; ++r)
    for (int c = 0; c < 16; ++c) {
      bool on = (p.pattern[(r / 2) * 2 + c / 8] >> (7 - c % 8)) & 1;
      ASSERT_EQ(colourAt(464 + c, r), on ? 1 : 7) << r << "," << c;
    }
}

}  // namespace
