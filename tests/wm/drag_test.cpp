// Dragging: the XOR outline, the pointer's range, where the window lands, and what the
// planes show at every mouse read of the drag.  The emulated mouse driver is driven
// through its host side from the poll hook, which runs at each state read.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "input/events.h"
#include "pc98/mouse.h"
#include "machine/dos/heap.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"
#include "pc98/far.h"
#include "pc98/planes.h"
#include "support/support.h"
#include "wm/wm_support.h"
#include "text/textout.h"
#include "wm/drag.h"
#include "wm/window.h"

namespace {

using wm_test::Planes;
using wm_test::paintWindow;
using wm_test::readPlanes;
namespace mouse = machine::mouse;

void start() {
  wm_test::startMachine(32, 400000, 5);
  machine::setPollHook({});
}

// An outline pixel by pixel: the top line, the line below the rectangle when it is on
// the screen, and the first and last pixel column of the rectangle's lines, each edge
// toggling its pixels once, in the planes of the mask's colour bits.
void outline(Planes& p, int x, int y, int width, int height, int mask) {
  x &= ~7;
  auto toggle = [&](int px, int py) {
    for (int k = 0; k < 3; ++k)
      if (mask & (1 << k)) p[k * PLANE_BYTES + py * 80 + px / 8] ^= uint8_t(0x80 >> (px & 7));
  };
  for (int i = 0; i < width; ++i) {
    toggle(x + i, y);
    if (y + height < 400) toggle(x + i, y + height);
  }
  for (int i = 0; i < height; ++i) {
    toggle(x, y + i);
    toggle(x + width - 1, y + i);
  }
}

// Plane bytes that differ, leaving out the pointer's box where the driver drew it.
int differences(const Planes& want) {
  Planes got = readPlanes();
  int n = 0;
  for (int k = 0; k < 4; ++k)
    for (int l = 0; l < 400; ++l)
      for (int b = 0; b < 80; ++b) {
        bool pointer = mouse::state.shown && l >= mouse::state.drawnY &&
                       l < mouse::state.drawnY + mouse::POINTER_HEIGHT &&
                       b >= (mouse::state.drawnX >> 3) &&
                       b < (mouse::state.drawnX >> 3) + mouse::POINTER_SAVE_BYTES;
        size_t i = size_t(k) * PLANE_BYTES + l * 80 + b;
        if (!pointer && got[i] != want[i]) ++n;
      }
  return n;
}

// The bytes just past each plane, where a bottom edge on line 400 would land.
std::vector<uint8_t> pastThePlanes() {
  std::vector<uint8_t> bytes;
  for (int k = 0; k < 4; ++k)
    for (uint16_t i = 0; i < 80; ++i) bytes.push_back(MK_FP(planeSegments[k], uint16_t(PLANE_BYTES + i))[0]);
  return bytes;
}

struct Step {
  int16_t x, y;
  bool left;
};

// Drags w from the pointer at (grabX, grabY) with the left button down.  Before mouse
// read i, check(i) looks at the machine, then step i is fed to the driver; past the last
// step the button is released.
void drag(Window* w, int16_t grabX, int16_t grabY, const std::vector<Step>& steps,
          const std::function<void(size_t)>& check = {}) {
  mouseX = grabX;
  mouseY = grabY;
  mouse::setHostPosition(grabX, grabY);
  mouse::setHostButtons(true, false);
  size_t reads = 0;
  machine::setPollHook([&](machine::Poll kind) {
    if (kind != machine::Poll::mouseState) return;
    size_t i = reads++;
    EXPECT_TRUE(mouse::state.shown) << "the pointer is hidden during read " << i;
    if (check) check(i);
    if (i < steps.size()) {
      mouse::setHostPosition(steps[i].x, steps[i].y);
      mouse::setHostButtons(steps[i].left, false);
    } else {
      mouse::setHostButtons(false, false);
    }
  });
  dragWindow(w);
  machine::setPollHook({});
  EXPECT_TRUE(mouse::state.shown);  // a drag ends with the pointer up
  EXPECT_EQ(mouseShown, 1);
}

void expectFullRange() {
  EXPECT_EQ(mouse::state.xMin, 0);
  EXPECT_EQ(mouse::state.yMin, 0);
  EXPECT_EQ(mouse::state.xMax, 639);
  EXPECT_EQ(mouse::state.yMax, 399);
  mouse::setHostPosition(-5, -5);
  EXPECT_EQ(mouse::state.x, 0);
  EXPECT_EQ(mouse::state.y, 0);
  mouse::setHostPosition(700, 500);
  EXPECT_EQ(mouse::state.x, 639);
  EXPECT_EQ(mouse::state.y, 399);
}

TEST(XorOutline, DrawnTwiceLeavesThePlanesAsTheyWere) {
  start();
  const int16_t cases[][5] = {
      {0, 0, 640, 400, 7}, {0, 0, 640, 399, 7}, {203, 145, 208, 64, 7}, {5, 7, 8, 1, 3},
      {632, 300, 8, 99, 3}, {432, 336, 208, 64, 7}, {96, 100, 208, 64, 3},
  };
  Planes before = readPlanes();
  for (const auto& c : cases) {
    xorOutline(c[0], c[1], c[2], c[3], uint16_t(c[4]));
    EXPECT_NE(readPlanes(), before) << c[0] << ", " << c[1];
    xorOutline(c[0], c[1], c[2], c[3], uint16_t(c[4]));
    EXPECT_EQ(readPlanes(), before) << c[0] << ", " << c[1];
  }
}

TEST(XorOutline, EdgesCornersAndPlanes) {
  const int16_t cases[][5] = {
      {16, 10, 24, 5, 7}, {19, 10, 24, 5, 7}, {16, 10, 24, 5, 3}, {0, 0, 640, 400, 7},
      {600, 390, 40, 10, 3}, {8, 3, 8, 6, 7},
  };
  for (const auto& c : cases) {
    start();
    Planes want = readPlanes();
    std::vector<uint8_t> past = pastThePlanes();
    outline(want, c[0], c[1], c[2], c[3], c[4]);
    xorOutline(c[0], c[1], c[2], c[3], uint16_t(c[4]));
    EXPECT_EQ(readPlanes(), want) << c[0] << ", " << c[1] << " mask " << c[4];
    EXPECT_EQ(pastThePlanes(), past);
  }
  // On an empty screen: top corners toggled twice, bottom corners once.
  start();
  for (int k = 0; k < 4; ++k) std::memset(planeMemory(k), 0, PLANE_BYTES);
  xorOutline(16, 10, 24, 5, 3);
  const uint8_t* blue = planeMemory(0);
  EXPECT_EQ(blue[10 * 80 + 2], 0x7F);
  EXPECT_EQ(blue[10 * 80 + 3], 0xFF);
  EXPECT_EQ(blue[10 * 80 + 4], 0xFE);
  EXPECT_EQ(blue[12 * 80 + 2], 0x80);
  EXPECT_EQ(blue[12 * 80 + 4], 0x01);
  EXPECT_EQ(blue[15 * 80 + 2], 0xFF);
  EXPECT_EQ(blue[15 * 80 + 4], 0xFF);
  EXPECT_EQ(planeMemory(1)[15 * 80 + 3], 0xFF);
  for (uint16_t i = 0; i < PLANE_BYTES; ++i) {
    ASSERT_EQ(planeMemory(2)[i], 0) << "green is not in mask 3";
    ASSERT_EQ(planeMemory(3)[i], 0);
  }
}

TEST(DragWindow, RangeKeepsTheWindowOnTheScreen) {
  start();
  Window* w = createWindow(96, 100, 26, 2, 8, 18, 20, 0);  // 208 x 64
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->pixelHeight, 64);
  Planes under = readPlanes();
  paintWindow(w, 1);
  Planes base = readPlanes();
  drag(w, 106, 105, {{639, 399, true}, {639, 399, true}}, [&](size_t i) {
    EXPECT_EQ(mouse::state.xMin, 10);
    EXPECT_EQ(mouse::state.xMax, 442);
    EXPECT_EQ(mouse::state.yMin, 5);
    EXPECT_EQ(mouse::state.yMax, 341);
    if (i == 1) {
      // The outline at (432, 336); its bottom edge would be line 400.
      Planes want = base;
      outline(want, 96, 100, 208, 64, 3);
      outline(want, 432, 336, 208, 64, 7);
      EXPECT_EQ(differences(want), 0);
    }
  });
  EXPECT_EQ(w->x, 432);
  EXPECT_EQ(w->y, 336);
  EXPECT_EQ(mouseX, 442);
  EXPECT_EQ(mouseY, 341);
  mouseHide();
  Planes want = under;
  paintWindow(w, 1, &want);
  EXPECT_EQ(readPlanes(), want);
  expectFullRange();
}

struct Landing {
  int16_t pointerX, pointerY;  // where the button comes up
  int16_t wantX, wantY;
  int16_t cursorDx;
};

TEST(DragWindow, WindowLandsOnTheByteWhereTheOutlineWas) {
  const Landing cases[] = {
      {213, 150, 200, 145, 104},  // outline at x 203
      {103, 105, 88, 100, -8},    // 3 pixels left: a whole byte left
      {106, 105, 96, 100, 0},     // back where it started
      {110, 90, 96, 85, 0},       // 4 pixels right stays in the same byte
  };
  for (const Landing& c : cases) {
    start();
    Window* w = createWindow(96, 100, 26, 2, 8, 18, 20, 0);
    Planes under = readPlanes();
    paintWindow(w, 1);
    Planes base = readPlanes();
    w->cursorX = 120;
    w->cursorY = 130;
    drag(w, 106, 105, {{150, 300, true}, {c.pointerX, c.pointerY, true}, {c.pointerX, c.pointerY, false}},
         [&](size_t i) {
           if (i < 2) return;
           Planes want = base;
           outline(want, 96, 100, 208, 64, 3);
           outline(want, c.pointerX - 10, c.pointerY - 5, 208, 64, 7);
           EXPECT_EQ(differences(want), 0) << c.pointerX;
         });
    SCOPED_TRACE(c.pointerX);
    EXPECT_EQ(w->x, c.wantX);
    EXPECT_EQ(w->y, c.wantY);
    EXPECT_EQ(w->cursorX, 120 + c.cursorDx);
    EXPECT_EQ(w->cursorY, 130 + (c.wantY - 100));
    EXPECT_EQ(w->vramOffset, c.wantY * 80 + c.wantX / 8);
    mouseHide();
    Planes want = under;
    paintWindow(w, 1, &want);
    EXPECT_EQ(readPlanes(), want);
  }
}

TEST(DragWindow, PressAndReleaseInPlaceRaisesTheWindow) {
  for (size_t held : {size_t(0), size_t(1), size_t(4)}) {
    start();
    Planes background = readPlanes();
    auto [a, b] = wm_test::openPaintedPair();
    std::vector<Step> steps(held, Step{50, 50, true});
    steps.push_back(Step{50, 50, false});
    drag(a, 50, 50, steps);
    EXPECT_EQ(windowStackTop, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(a->x, 40);
    EXPECT_EQ(a->y, 40);
    mouseHide();
    Planes want = background;
    paintWindow(b, 2, &want);
    paintWindow(a, 1, &want);
    EXPECT_EQ(readPlanes(), want) << "held for " << held << " reads";
    expectFullRange();
  }
}

TEST(DragWindow, FullHeightWindowMovesOnlySideways) {
  start();
  Window* w = createWindow(200, 0, 10, 24, 8, 16, 8, 0);
  ASSERT_EQ(w->pixelHeight, 400);
  Planes under = readPlanes();
  paintWindow(w, 3);
  Planes base = readPlanes();
  std::vector<uint8_t> past = pastThePlanes();
  // Grabbed 4 pixels from its left edge, the pointer sits on the outline's left side.
  drag(w, 204, 50, {{308, 150, true}, {302, 10, true}, {390, 399, true}}, [&](size_t i) {
    EXPECT_EQ(mouse::state.yMin, 50);
    EXPECT_EQ(mouse::state.yMax, 50);
    EXPECT_EQ(pastThePlanes(), past) << "read " << i;
    const int16_t at[] = {200, 304, 298, 386};
    Planes want = base;
    outline(want, 200, 0, 80, 400, 3);
    outline(want, at[i < 4 ? i : 3], 0, 80, 400, 7);
    EXPECT_EQ(differences(want), 0) << "read " << i;
  });
  EXPECT_EQ(w->x, 384);
  EXPECT_EQ(w->y, 0);
  EXPECT_EQ(mouseY, 50);
  mouseHide();
  EXPECT_EQ(pastThePlanes(), past);
  Planes want = under;
  paintWindow(w, 3, &want);
  EXPECT_EQ(readPlanes(), want);
  expectFullRange();
}

TEST(DragWindow, WindowGoesToTheLastOutlineAndTheMouseToTheLastRead) {
  start();
  Window* a = createWindow(296, 200, 12, 3, 8, 18, 20, 0);
  Planes under = readPlanes();
  paintWindow(a, 4);
  // The read that reports the release also reports a new place; the outline was
  // never drawn there, so the window does not go there either.
  drag(a, 306, 210, {{250, 100, true}, {260, 300, false}});
  EXPECT_EQ(a->x, 240);
  EXPECT_EQ(a->y, 90);
  EXPECT_EQ(mouseX, 260);
  EXPECT_EQ(mouseY, 300);
  mouseHide();
  Planes want = under;
  paintWindow(a, 4, &want);
  EXPECT_EQ(readPlanes(), want);
}

TEST(DragWindow, ShortOfMemoryTheWindowStaysAndTheOutlinesGo) {
  start();
  auto [a, b] = wm_test::openPaintedPair();
  Planes before = readPlanes();
  uint32_t heap = machine::heap::bytesInUse();
  machine::heap::failAllocation(1);
  drag(a, 50, 50, {{300, 300, true}, {300, 300, false}});
  machine::heap::failAllocation(0);
  EXPECT_EQ(windowStackTop, b);
  EXPECT_EQ(a->x, 40);
  mouseHide();
  EXPECT_EQ(readPlanes(), before);
  EXPECT_EQ(machine::heap::bytesInUse(), heap);
  expectFullRange();
}

}  // namespace
