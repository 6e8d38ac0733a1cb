// GLINE and GPAINT2 against the drawing they replaced, kept here as the reference: a
// span per row and pixel, and a pixel flood over a map of the whole screen.  Over 720
// random lines, boxes and fills, every span a row holds, columns of every height and
// spacing, 240 random paints (two on each of 120 random pictures of rectangles,
// outlines, lines and noise) and 160 paints of frames (a dialog's box and ring, nested
// outlines, rings with a leak, boxes across the screen's edges), with 3 or 4 planes,
// random seeds, colours and tiles, every plane byte is the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "machine/cpu.h"
#include "machine/lio/lio.h"
#include "machine/lio/lio_paint.h"
#include "machine/lio/lio_spans.h"
#include "machine/memory.h"
#include "machine/moves.h"
#include "machine/lio_support.h"
#include "support/support.h"

namespace {

constexpr int WIDTH = machine::SCREEN_WIDTH, HEIGHT = machine::SCREEN_HEIGHT;
using lio_test::block;
using lio_test::callService;
using lio_test::putWord;
using lio_test::setPaletteMode;
using lio_test::TILE_OFFSET;
using lio_test::BLOCK_SEGMENT;

using Planes = std::vector<uint8_t>;  // four planes of 32,000 bytes

Planes readPlanes() { return testing_support::planeBytes(); }

int colourOf(const Planes& p, int planes, int x, int y) {
  int c = 0;
  for (int k = 0; k < planes; ++k)
    if (p[k * machine::PLANE_SIZE + y * 80 + x / 8] & (0x80 >> (x % 8))) c |= 1 << k;
  return c;
}

// The flood as it was: a map of the whole screen, a pixel at a time, then every row's
// region pixels take the tile row's bits.
void referencePaint(Planes& p, int planes, int sx, int sy, uint8_t border,
                    const std::vector<uint8_t>& tile) {
  border = uint8_t(border & ((1 << planes) - 1));
  int rows = int(tile.size()) / planes;
  if (rows == 0 || sx < 0 || sx >= WIDTH || sy < 0 || sy >= HEIGHT) return;
  std::vector<uint8_t> colour(WIDTH * HEIGHT);
  for (int y = 0; y < HEIGHT; ++y)
    for (int x = 0; x < WIDTH; ++x) colour[y * WIDTH + x] = uint8_t(colourOf(p, planes, x, y));
  if (colour[sy * WIDTH + sx] == border) return;
  std::vector<uint8_t> in(WIDTH * HEIGHT, 0);
  std::vector<int> pending{sy * WIDTH + sx};
  in[pending.back()] = 1;
  while (!pending.empty()) {
    int i = pending.back();
    pending.pop_back();
    int x = i % WIDTH, y = i / WIDTH;
    const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
    for (const auto& n : next) {
      if (n[0] < 0 || n[0] >= WIDTH || n[1] < 0 || n[1] >= HEIGHT) continue;
      int j = n[1] * WIDTH + n[0];
      if (in[j] || colour[j] == border) continue;
      in[j] = 1;
      pending.push_back(j);
    }
  }
  for (int y = 0; y < HEIGHT; ++y)
    for (int x = 0; x < WIDTH; ++x) {
      if (!in[y * WIDTH + x]) continue;
      uint8_t bit = uint8_t(0x80 >> (x % 8));
      for (int k = 0; k < planes; ++k) {
        uint8_t& byte = p[k * machine::PLANE_SIZE + y * 80 + x / 8];
        byte = uint8_t(tile[size_t((y % rows) * planes + k)] & bit ? byte | bit : byte & ~bit);
      }
    }
}

// GLINE as it was: every row of a box, and every pixel of a vertical line or side, a
// span of its own.
struct ReferenceLine {
  Planes& p;
  int planes;
  void span(int y, int x1, int x2, const uint8_t pattern[4]) {
    if (y < 0 || y >= HEIGHT) return;
    x1 = std::max(x1, 0);
    x2 = std::min(x2, WIDTH - 1);
    if (x1 > x2) return;
    int b1 = x1 >> 3, b2 = x2 >> 3;
    uint8_t firstMask = uint8_t(0xFF >> (x1 & 7));
    uint8_t lastMask = uint8_t(0xFF << (7 - (x2 & 7)));
    if (b1 == b2) firstMask = lastMask = uint8_t(firstMask & lastMask);
    for (int k = 0; k < planes; ++k) {
      uint8_t* row = &p[k * machine::PLANE_SIZE + y * 80];
      uint8_t v = pattern[k];
      row[b1] = uint8_t((row[b1] & ~firstMask) | (v & firstMask));
      for (int b = b1 + 1; b < b2; ++b) row[b] = v;
      if (b2 != b1) row[b2] = uint8_t((row[b2] & ~lastMask) | (v & lastMask));
    }
  }
  void segment(int x1, int y1, int x2, int y2, const uint8_t pattern[4]) {
    if (y1 == y2) return span(y1, std::min(x1, x2), std::max(x1, x2), pattern);
    int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
    int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
      span(y1, x1, x1, pattern);
      if (x1 == x2 && y1 == y2) return;
      int e2 = 2 * err;
      if (e2 >= dy) { err += dy; x1 += sx; }
      if (e2 <= dx) { err += dx; y1 += sy; }
    }
  }
  void outline(int x1, int y1, int x2, int y2, const uint8_t pattern[4]) {
    span(y1, x1, x2, pattern);
    span(y2, x1, x2, pattern);
    for (int y = std::max(y1 + 1, 0); y < std::min(y2, HEIGHT); ++y) {
      span(y, x1, x1, pattern);
      span(y, x2, x2, pattern);
    }
  }
  void line(int x1, int y1, int x2, int y2, uint8_t colour, uint8_t kind, uint8_t fill,
            uint16_t style, const std::vector<uint8_t>& tile) {
    uint8_t ink[4], area[4];
    for (int k = 0; k < 4; ++k) {
      ink[k] = colour >> k & 1 ? 0xFF : 0;
      area[k] = uint8_t(style) >> k & 1 ? 0xFF : 0;
    }
    if (kind == 0) return segment(x1, y1, x2, y2, ink);
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (kind == 1) return outline(x1, y1, x2, y2, ink);
    if (kind != 2) return;
    if (fill == 0) {
      for (int y = std::max(y1, 0); y <= std::min(y2, HEIGHT - 1); ++y) span(y, x1, x2, ink);
    } else if (fill == 1) {
      for (int y = std::max(y1 + 1, 0); y < std::min(y2, HEIGHT); ++y) span(y, x1 + 1, x2 - 1, area);
      outline(x1, y1, x2, y2, ink);
    } else if (fill == 2) {
      int rows = int(tile.size()) / planes;
      if (rows == 0) return;
      for (int y = std::max(y1, 0); y <= std::min(y2, HEIGHT - 1); ++y)
        span(y, x1, x2, &tile[size_t((y % rows) * planes)]);
    }
  }
};

// Pixels of colour c over a rectangle, straight into the planes.
void fillRect(int x1, int y1, int x2, int y2, int c) {
  x1 = std::max(x1, 0);
  x2 = std::min(x2, WIDTH - 1);
  for (int y = std::max(y1, 0); y <= std::min(y2, HEIGHT - 1); ++y)
    for (int b = x1 / 8; b <= x2 / 8 && x1 <= x2; ++b) {
      uint8_t mask = 0xFF;
      if (b == x1 / 8) mask &= uint8_t(0xFF >> (x1 % 8));
      if (b == x2 / 8) mask &= uint8_t(0xFF << (7 - x2 % 8));
      for (int k = 0; k < 4; ++k) {
        uint8_t& byte = machine::plane(k)[y * 80 + b];
        byte = uint8_t(c >> k & 1 ? byte | mask : byte & ~mask);
      }
    }
}

void randomPicture(std::mt19937& rng, int colours) {
  int kind = int(rng() % 4);
  for (int k = 0; k < 4; ++k) std::memset(machine::plane(k), 0, machine::PLANE_SIZE);
  if (kind == 0) {  // noise, sparse or dense: each plane's bits set at 1/2 to 1/16
    int ands = int(rng() % 4);
    for (int k = 0; k < (colours == 2 ? 1 : 4); ++k)
      for (uint32_t i = 0; i < machine::PLANE_SIZE; ++i) {
        uint32_t v = rng();
        for (int a = 0; a < ands; ++a) v &= rng();
        machine::plane(k)[i] = uint8_t(v);
      }
    return;
  }
  int shapes = int(1 + rng() % 40);
  for (int i = 0; i < shapes; ++i) {
    int x1 = int(rng() % 700) - 30, y1 = int(rng() % 460) - 30;
    int x2 = x1 + int(rng() % 300), y2 = y1 + int(rng() % 200);
    int c = int(rng() % colours);
    switch (rng() % 4) {
      case 0: fillRect(x1, y1, x2, y2, c); break;
      case 1:  // an outline
        fillRect(x1, y1, x2, y1, c);
        fillRect(x1, y2, x2, y2, c);
        fillRect(x1, y1, x1, y2, c);
        fillRect(x2, y1, x2, y2, c);
        break;
      case 2: fillRect(x1, y1, x2, y1, c); break;  // a line
      default:                                      // a diagonal, one pixel thick
        for (int t = 0; t <= x2 - x1 && t <= y2 - y1; ++t) fillRect(x1 + t, y1 + t, x1 + t, y1 + t, c);
    }
  }
}

void powerOnWithLio() {
  testing_support::powerOn();
  lio_test::setVectorsFromTable();
}

// A coordinate: mostly near the screen, now and then far off it.
int coordinate(std::mt19937& rng, int size) {
  if (rng() % 16 == 0) return int(rng() % 65536) - 32768;
  return int(rng() % uint32_t(size + 100)) - 50;
}

TEST(LioReference, LinesAndBoxesAsASpanPerRowAndPixelGive) {
  powerOnWithLio();
  std::mt19937 rng(99);
  std::vector<uint8_t> noise(8 * machine::PLANE_SIZE);
  for (uint8_t& b : noise) b = uint8_t(rng());
  for (int run = 0; run < 240 * 3; ++run) {
    int planes = rng() % 3 ? 4 : 3;
    setPaletteMode(planes == 4 ? 2 : 0);
    for (int k = 0; k < 4; ++k)  // noise, a different stretch of it each run
      std::memcpy(machine::plane(k), &noise[(rng() % 4 + size_t(k)) * machine::PLANE_SIZE + rng() % 999],
                  machine::PLANE_SIZE);
    int x1 = coordinate(rng, WIDTH), y1 = coordinate(rng, HEIGHT);
    int x2 = coordinate(rng, WIDTH), y2 = coordinate(rng, HEIGHT);
    switch (rng() % 4) {  // lines the program draws: along a row or a column, or a point
      case 0: y2 = y1; break;
      case 1: x2 = x1; break;
      case 2: x2 = x1, y2 = y1; break;
      default: break;
    }
    if (std::abs(x2 - x1) > 2000 && std::abs(y2 - y1) > 2000) y2 = y1 + 3;  // a short slant
    uint8_t colour = uint8_t(rng() % 16), kind = uint8_t(rng() % 4), fill = uint8_t(rng() % 4);
    uint16_t style = uint16_t(rng());
    std::vector<uint8_t> tile(size_t(rng() % 5 * planes + rng() % 2));
    for (uint8_t& t : tile) t = uint8_t(rng());
    Planes want = readPlanes();
    ReferenceLine{want, planes}.line(x1, y1, x2, y2, colour, kind, fill, style, tile);
    if (!tile.empty())  // no tile: nothing to copy (and no buffer to copy from)
      std::memcpy(machine::at(BLOCK_SEGMENT, TILE_OFFSET), tile.data(), tile.size());
    lio_test::line(x1, y1, x2, y2, colour, kind, fill, style, uint8_t(tile.size()));
    Planes got = readPlanes();
    if (got == want) continue;
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i], want[i]) << "run " << run << " (" << x1 << "," << y1 << ")-(" << x2 << ","
                                 << y2 << ") kind " << int(kind) << " fill " << int(fill)
                                 << ": plane " << i / 32000 << " line " << i % 32000 / 80;
  }
}

// The planes' bytes of rows y1 to y2 (clipped to the screen) against the model's; a
// difference fails with the first byte that differs.
void expectRowsAsTheModel(const Planes& want, int y1, int y2, const std::string& what) {
  y1 = std::max(y1, 0);
  y2 = std::min(y2, HEIGHT - 1);
  for (int k = 0; k < 4 && y1 <= y2; ++k) {
    const size_t from = size_t(k) * machine::PLANE_SIZE + size_t(y1) * 80;
    const size_t n = size_t(y2 - y1 + 1) * 80;
    if (std::memcmp(machine::plane(k) + y1 * 80, &want[from], n) == 0) continue;
    for (size_t i = 0; i < n; ++i)
      ASSERT_EQ(machine::plane(k)[y1 * 80 + i], want[from + i])
          << what << ": plane " << k << " line " << y1 + int(i / 80) << " byte " << i % 80;
  }
}

// GLINE and GPAINT2 at each width of moves, the processor's widest put back at the end;
// a width the processor cannot run is skipped.
class LioMoves : public testing::TestWithParam<machine::Moves> {
 protected:
  void SetUp() override {
    if (!machine::movesAvailable(GetParam()))
      GTEST_SKIP() << "this processor lacks " << machine::missingInstructions(GetParam());
    ASSERT_TRUE(machine::setMoves(GetParam()));
  }
  void TearDown() override { machine::setMoves(machine::widestMoves()); }
};
std::string movesTestName(const testing::TestParamInfo<machine::Moves>& moves) {
  return moves.param == machine::Moves::Plain ? "Plain" : "Bytes" + std::string(machine::movesName(moves.param));
}
constexpr machine::Moves EVERY_MOVES[] = {machine::Moves::Plain, machine::Moves::Bytes16,
                                          machine::Moves::Bytes32, machine::Moves::Bytes64};

class LioSpanReference : public LioMoves {};
INSTANTIATE_TEST_SUITE_P(Moves, LioSpanReference, testing::ValuesIn(EVERY_MOVES), movesTestName);

// Every span a row holds: every first and last byte, the pixels' places in them varied,
// as a box filled with an area colour (its ink rows, and inner rows whose end bytes
// hold the sides), a plain box, a tiled box and a line, 1 to 4 rows high; at each
// width of moves, in 3 and 4 planes.  Each drawing is checked on its rows, the whole
// picture after each pass.
TEST_P(LioSpanReference, EverySpanPlaceAndWidthAsTheModelGives) {
  powerOnWithLio();
  const int moves = int(GetParam());
  for (int planes : {3, 4}) {
    setPaletteMode(planes == 4 ? 2 : 0);
    std::mt19937 rng(uint32_t(11 + planes + 2 * moves));
    for (int k = 0; k < 4; ++k)
      for (uint32_t i = 0; i < machine::PLANE_SIZE; ++i) machine::plane(k)[i] = uint8_t(rng());
    Planes want = readPlanes();
    int drawn = 0;
    for (int b1 = 0; b1 < 80; ++b1)
      for (int b2 = b1; b2 < 80; ++b2, ++drawn) {
        int x1 = b1 * 8 + int(rng() % 8), x2 = b2 * 8 + int(rng() % 8);
        if (x2 < x1) std::swap(x1, x2);
        const int y1 = int(rng() % HEIGHT), y2 = y1 + int(rng() % 4);
        const uint8_t colour = uint8_t(rng() % 16);
        const uint16_t style = uint16_t(rng() % 16);
        const uint8_t kinds[4][2] = {{2, 1}, {2, 0}, {2, 2}, {0, 0}};
        const uint8_t kind = kinds[drawn % 4][0], fill = kinds[drawn % 4][1];
        std::vector<uint8_t> tile(size_t(planes * (1 + rng() % 3)));
        for (uint8_t& t : tile) t = uint8_t(rng());
        const int ly2 = kind == 0 ? y1 : y2;  // a line along a row
        ReferenceLine{want, planes}.line(x1, y1, x2, ly2, colour, kind, fill, style, tile);
        std::memcpy(machine::at(BLOCK_SEGMENT, TILE_OFFSET), tile.data(), tile.size());
        lio_test::line(x1, y1, x2, ly2, colour, kind, fill, style, uint8_t(tile.size()));
        expectRowsAsTheModel(want, y1, ly2,
                             "moves " + std::to_string(int(moves)) + " planes " +
                                 std::to_string(planes) + " (" + std::to_string(x1) + "," +
                                 std::to_string(y1) + ")-(" + std::to_string(x2) + "," +
                                 std::to_string(ly2) + ") kind " + std::to_string(kind) +
                                 " fill " + std::to_string(fill));
        if (HasFatalFailure()) return;
      }
    EXPECT_TRUE(readPlanes() == want) << "moves " << int(moves) << " planes " << planes;
  }
}

// Vertical lines and outlines of every height up to 20 rows (so every number of rows
// left over from a multiple of 8), with their sides in one byte, in neighbouring bytes
// and far apart, at every pixel of a byte and across the screen's edges, the colours
// taken in turn.
TEST(LioReference, ColumnsOfEveryHeightAndSpacingAsTheModelGives) {
  powerOnWithLio();
  for (int planes : {3, 4}) {
    setPaletteMode(planes == 4 ? 2 : 0);
    std::mt19937 rng{uint32_t(planes)};
    for (int k = 0; k < 4; ++k)
      for (uint32_t i = 0; i < machine::PLANE_SIZE; ++i) machine::plane(k)[i] = uint8_t(rng());
    Planes want = readPlanes();
    const int lefts[] = {-5, -1, 0, 3, 7, 8, 301, 626, 632, 635, 639, 642};
    const int tops[] = {-25, -3, 0, 17, 380, 395, 399};
    int drawn = 0;
    for (int height = 0; height <= 20; ++height)
      for (int apart : {0, 1, 2, 5, 7, 8, 9, 15, 16, 17, 200})
        for (int left : lefts) {
          const int x1 = left, x2 = left + apart;
          const int y1 = tops[rng() % 7], y2 = y1 + height;
          // Every colour in turn: each choice of planes to set and to clear.
          const uint8_t colour = uint8_t(drawn++ % 16), kind = apart == 0 ? 0 : 1;
          ReferenceLine{want, planes}.line(x1, y1, x2, y2, colour, kind, 0, 0, {});
          lio_test::line(x1, y1, x2, y2, colour, kind, 0);
          expectRowsAsTheModel(want, y1, y2,
                               "planes " + std::to_string(planes) + " (" + std::to_string(x1) +
                                   "," + std::to_string(y1) + ")-(" + std::to_string(x2) + "," +
                                   std::to_string(y2) + ") kind " + std::to_string(kind));
          if (HasFatalFailure()) return;
        }
    EXPECT_TRUE(readPlanes() == want) << "planes " << planes;
  }
}

// One GPAINT2 on the picture in the planes, against the flood; a difference fails with
// the first byte that differs.
void expectPaintAsTheFloodGives(int planes, int sx, int sy, uint8_t border,
                                const std::vector<uint8_t>& tile, const std::string& what) {
  Planes want = readPlanes();
  referencePaint(want, planes, sx, sy, border, tile);
  if (!tile.empty()) std::memcpy(machine::at(BLOCK_SEGMENT, TILE_OFFSET), tile.data(), tile.size());
  putWord(0, uint16_t(sx));
  putWord(2, uint16_t(sy));
  block()[5] = uint8_t(tile.size());
  putWord(6, TILE_OFFSET);
  putWord(8, BLOCK_SEGMENT);
  block()[0x0A] = border;
  callService(machine::lio::GPAINT2);
  Planes got = readPlanes();
  if (got == want) return;
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(got[i], want[i]) << what << " seed (" << sx << "," << sy << ") border " << int(border)
                               << ": plane " << i / 32000 << " line " << i % 32000 / 80 << " byte "
                               << i % 80;
}

std::vector<uint8_t> randomTile(std::mt19937& rng, int planes) {
  std::vector<uint8_t> tile(size_t(planes * (1 + rng() % 8)));
  for (uint8_t& t : tile) t = uint8_t(rng());
  return tile;
}

// The paint at each width of moves, against the flood.
class LioPaintReference : public LioMoves {};
INSTANTIATE_TEST_SUITE_P(Moves, LioPaintReference, testing::ValuesIn(EVERY_MOVES), movesTestName);

TEST_P(LioPaintReference, PaintsAsThePixelFloodGives) {
  powerOnWithLio();
  for (uint32_t run = 0; run < 120; ++run) {
    std::mt19937 rng(run);
    int planes = rng() % 3 ? 4 : 3;
    setPaletteMode(planes == 4 ? 2 : 0);
    randomPicture(rng, rng() % 2 ? 2 : 16);
    // Two fills on one picture, each over what the last one left.
    for (int fill = 0; fill < 2; ++fill) {
      int sx = int(rng() % 660) - 10, sy = int(rng() % 420) - 10;
      uint8_t border = uint8_t(rng() % 16);
      std::vector<uint8_t> tile = randomTile(rng, planes);
      expectPaintAsTheFloodGives(planes, sx, sy, border, tile,
                                 "run " + std::to_string(run) + " fill " + std::to_string(fill));
    }
  }
}

// An outline of colour c, straight into the planes, with a gap of `gap` pixels (none at
// 0) in its top side from x = gapAt on.
void outlineRect(int x1, int y1, int x2, int y2, int c, int gapAt = 0, int gap = 0) {
  fillRect(x1, y1, x2, y1, c);
  if (gap > 0) fillRect(gapAt, y1, gapAt + gap - 1, y1, 0 == c ? 1 : 0);
  fillRect(x1, y2, x2, y2, c);
  fillRect(x1, y1, x1, y2, c);
  fillRect(x2, y1, x2, y2, c);
}

// Frames as the program draws them, and shapes at the fill's edges: a dialog's box with
// the inner outline of its ring, at any place on or across the screen's edges; outlines
// nested inside it in other colours (some of them the border's, some not); rings with a
// gap that lets the paint out into the picture around; a picture of many frames.  The
// seed goes into the ring, the box, onto a border, or anywhere.
TEST_P(LioPaintReference, PaintsFramesRingsAndLeaksAsThePixelFloodGives) {
  powerOnWithLio();
  for (uint32_t run = 0; run < 160; ++run) {
    std::mt19937 rng(1000 + run);
    int planes = rng() % 3 ? 4 : 3;
    setPaletteMode(planes == 4 ? 2 : 0);
    int colours = planes == 4 ? 16 : 8;
    for (int k = 0; k < 4; ++k) std::memset(machine::plane(k), 0, machine::PLANE_SIZE);
    if (rng() % 4 == 0) randomPicture(rng, colours);  // frames over a busy picture
    uint8_t border = uint8_t(rng() % 16);
    int back = int(rng() % colours), ring = int(rng() % 5) + 1;
    int x1 = int(rng() % 760) - 60, y1 = int(rng() % 500) - 50;
    int x2 = x1 + 2 * ring + 2 + int(rng() % 400), y2 = y1 + 2 * ring + 2 + int(rng() % 200);
    if (rng() % 8 == 0) x1 = 0, y1 = 0, x2 = 639, y2 = 399;  // the whole screen's frame
    fillRect(x1, y1, x2, y2, back);
    // The outer outline, maybe with a leak; the inner one, maybe of another colour.
    bool leak = rng() % 4 == 0;
    outlineRect(x1, y1, x2, y2, border, x1 + 1 + int(rng() % uint32_t(x2 - x1 - 1)),
                leak ? 1 + int(rng() % 3) : 0);
    outlineRect(x1 + ring, y1 + ring, x2 - ring, y2 - ring,
                rng() % 4 == 0 ? int(rng() % colours) : border);
    for (int nested = int(rng() % 4), i = 1; i <= nested; ++i) {
      int in = ring + 2 * i + int(rng() % 3);
      if (x1 + in >= x2 - in || y1 + in >= y2 - in) break;
      outlineRect(x1 + in, y1 + in, x2 - in, y2 - in, int(rng() % colours),
                  x1 + in + 1, rng() % 3 == 0 ? 2 : 0);
    }
    int sx, sy;
    switch (rng() % 5) {
      case 0: sx = x1 + 1, sy = y1 + 1; break;                                  // as the dialog does
      case 1: sx = x1 + 1 + int(rng() % uint32_t(ring)), sy = (y1 + y2) / 2; break;  // the ring's side
      case 2: sx = (x1 + x2) / 2, sy = (y1 + y2) / 2; break;                    // inside the box
      case 3: sx = x1, sy = y1 + int(rng() % uint32_t(y2 - y1 + 1)); break;      // on the border
      default: sx = int(rng() % 640), sy = int(rng() % 400);
    }
    expectPaintAsTheFloodGives(planes, sx, sy, border, randomTile(rng, planes),
                               "run " + std::to_string(run));
  }
}

// Regions a vector of eight words can or can just not hold: columns and rings of any
// width up to the whole screen, against the screen's left and right edges or not,
// some with a neck that opens, above or below the seed, into a region too wide (so
// the paint changes its way half way), some combs that need several passes.
TEST_P(LioPaintReference, PaintsNarrowAndWideningRegionsAsThePixelFloodGives) {
  powerOnWithLio();
  for (uint32_t run = 0; run < 200; ++run) {
    std::mt19937 rng(5000 + run);
    int planes = rng() % 3 ? 4 : 3;
    setPaletteMode(planes == 4 ? 2 : 0);
    int colours = planes == 4 ? 16 : 8;
    uint8_t border = uint8_t(rng() % colours);
    int back = int(rng() % colours);
    if (back == border) back = (back + 1) % colours;
    fillRect(0, 0, WIDTH - 1, HEIGHT - 1, border);
    int width = 1 + int(rng() % 600), x1;
    switch (rng() % 3) {
      case 0: x1 = 0; break;               // against the left edge
      case 1: x1 = WIDTH - width; break;   // against the right edge
      default: x1 = int(rng() % uint32_t(WIDTH - width + 1));
    }
    int x2 = x1 + width - 1, y1 = int(rng() % 200), y2 = y1 + 1 + int(rng() % 190);
    fillRect(x1, y1, x2, y2, back);
    if (rng() % 2) {  // a ring: the box's middle is border again
      int in = 1 + int(rng() % 6);
      fillRect(x1 + in, y1 + in, x2 - in, y2 - in, border);
    }
    switch (rng() % 4) {
      case 0: {  // a neck below or above, opening into a region across the screen
        int neckX = x1 + int(rng() % uint32_t(width));
        bool below = rng() % 2;
        int y = below ? y2 + 1 : y1 - 1;
        int far = below ? std::min(HEIGHT - 1, y2 + 12) : std::max(0, y1 - 12);
        fillRect(neckX, std::min(y, far), neckX, std::max(y, far), back);
        fillRect(0, below ? far : std::max(far - 5, 0), WIDTH - 1,
                 below ? std::min(far + 5, HEIGHT - 1) : far, back);
        break;
      }
      case 1:  // a comb: teeth hanging from a bar, joined again at the bottom
        for (int x = x1; x <= x2; x += 2 + int(rng() % 4))
          fillRect(x, y1 + 2, x, y2 - 2, border);
        fillRect(x1, y2 - 1, x2, y2 - 1, back);
        break;
      default:
        break;
    }
    int sx = x1 + int(rng() % uint32_t(width)), sy = y1 + int(rng() % uint32_t(y2 - y1 + 1));
    expectPaintAsTheFloodGives(planes, sx, sy, border, randomTile(rng, planes),
                               "run " + std::to_string(run));
  }
}

// A corridor one pixel wide down the first or last pixel of a word, turning at its end
// into a row that goes on only across the word's edge, to the left or to the right; the
// seed at either end.  The paint must step across the edge, where no row above or below
// leads.
TEST_P(LioPaintReference, PaintsTurnsAcrossWordEdgesAsThePixelFloodGives) {
  powerOnWithLio();
  setPaletteMode(2);
  const uint8_t border = 4;
  std::mt19937 rng(77);
  for (int edge = 64; edge < WIDTH; edge += 64)
    for (bool left : {true, false})
      for (bool seedAtTop : {true, false}) {
        fillRect(0, 0, WIDTH - 1, HEIGHT - 1, border);
        const int x = left ? edge : edge - 1;  // the corridor's column
        const int turnY = seedAtTop ? 150 : 100, endY = seedAtTop ? 100 : 150;
        fillRect(x, std::min(turnY, endY), x, std::max(turnY, endY), 1);
        if (left)
          fillRect(x - 20, turnY, x, turnY, 1);
        else
          fillRect(x, turnY, x + 20, turnY, 1);
        expectPaintAsTheFloodGives(4, x, endY, border, randomTile(rng, 4),
                                   "edge " + std::to_string(edge) + (left ? " left" : " right"));
      }
}

}  // namespace
