// GPAINT2's fill and GLINE's spans at every width of moves the processor runs, against
// the word-wide instance of the same kernel, over thousands of seeded random cases each;
// the columns, which have one width, against a pixel at a time.  The paints follow one
// another on one picture, so each width's work map carries what one call leaves to the
// next.  A failure names the smallest failing case: its seed and its parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "machine/lio/lio_paint.h"
#include "machine/lio/lio_spans.h"
#include "machine/memory.h"
#include "machine/moves.h"
#include "support/support.h"

namespace {

using machine::Moves;
constexpr int WIDTH = machine::SCREEN_WIDTH, HEIGHT = machine::SCREEN_HEIGHT;

using Planes = std::vector<uint8_t>;  // four planes of 32,000 bytes, one after another

using testing_support::colourAt;
using testing_support::planeBytes;

void loadPlanes(const Planes& p) {
  for (int k = 0; k < 4; ++k) std::memcpy(machine::plane(k), &p[size_t(k) * machine::PLANE_SIZE], machine::PLANE_SIZE);
}

void setPixel(int x, int y, int c) {
  for (int k = 0; k < 4; ++k) {
    uint8_t& byte = machine::plane(k)[y * 80 + x / 8];
    const uint8_t bit = uint8_t(0x80 >> (x % 8));
    byte = uint8_t(c >> k & 1 ? byte | bit : byte & ~bit);
  }
}
void fillBox(int x1, int y1, int x2, int y2, int c) {
  for (int y = std::max(y1, 0); y <= std::min(y2, HEIGHT - 1); ++y)
    for (int x = std::max(x1, 0); x <= std::min(x2, WIDTH - 1); ++x) setPixel(x, y, c);
}

// The smallest failing case seen, by a size the case gives.
struct SmallestFailure {
  long size = -1;
  std::string what;
  int failures = 0;
  void note(long caseSize, const std::string& description) {
    ++failures;
    if (size < 0 || caseSize < size) size = caseSize, what = description;
  }
  void check(int cases) const {
    EXPECT_EQ(failures, 0) << failures << " of " << cases << " cases differ; the smallest: " << what;
  }
};

// The first plane byte that differs, as words.
std::string firstDifference(const Planes& want, const Planes& got) {
  for (size_t i = 0; i < want.size(); ++i)
    if (want[i] != got[i]) {
      std::ostringstream s;
      s << "plane " << i / machine::PLANE_SIZE << " row " << i % machine::PLANE_SIZE / 80 << " byte "
        << i % 80 << ": " << int(want[i]) << " expected, " << int(got[i]) << " written";
      return s.str();
    }
  return "none";
}

// Each width the processor runs, but the plain one, which the others are checked against.
class LioWidths : public testing::TestWithParam<Moves> {
 protected:
  void SetUp() override {
    if (!machine::movesAvailable(GetParam()))
      GTEST_SKIP() << "this processor lacks " << machine::missingInstructions(GetParam());
    testing_support::powerOn();
  }
};
INSTANTIATE_TEST_SUITE_P(Moves, LioWidths,
                         testing::Values(Moves::Bytes16, Moves::Bytes32, Moves::Bytes64),
                         [](const testing::TestParamInfo<Moves>& m) {
                           return "Bytes" + std::string(machine::movesName(m.param));
                         });

// One fill at the width under test and at the plain one, from the same picture; the
// picture goes on as the plain one left it.  Returns the difference, or nothing.
std::string paintBoth(Moves moves, int sx, int sy, uint8_t border, const std::vector<uint8_t>& tile,
                      int planes) {
  const Planes before = planeBytes();
  const int rows = int(tile.size()) / planes;
  machine::lio::paintRegion(sx, sy, border, tile.data(), rows, planes, Moves::Plain);
  const Planes want = planeBytes();
  loadPlanes(before);
  machine::lio::paintRegion(sx, sy, border, tile.data(), rows, planes, moves);
  const Planes got = planeBytes();
  if (got == want) return "";
  loadPlanes(want);
  return firstDifference(want, got);
}

std::vector<uint8_t> randomTile(std::mt19937& rng, int planes) {
  std::vector<uint8_t> tile(size_t(planes) * (1 + rng() % 8));
  for (uint8_t& t : tile) t = uint8_t(rng());
  return tile;
}

// Boxes 20 to 350 pixels wide, anywhere on the screen or across its edges, outlined in
// the border colour and with noise inside (some of it the border's colour, so the region
// has holes, walls and pockets), painted one after another on one picture: every paint
// starts on what the last left, a new box now and then over it.
TEST_P(LioWidths, PaintsNoisyBoxesAsThePlainWidth) {
  constexpr int CASES = 3000;
  SmallestFailure smallest;
  int painted = 0;  // cases whose seed is not of the border colour
  for (int k = 0; k < 4; ++k) std::memset(machine::plane(k), 0, machine::PLANE_SIZE);
  for (uint32_t run = 0; run < CASES; ++run) {
    std::mt19937 rng(run);
    const int planes = rng() % 3 ? 4 : 3, colours = 1 << planes;
    const uint8_t border = uint8_t(rng() % colours);
    const int width = 20 + int(rng() % 331), height = 3 + int(rng() % 120);
    const int x1 = int(rng() % (WIDTH + 40)) - 20 - width / 2, y1 = int(rng() % (HEIGHT + 20)) - 10 - height / 2;
    const int x2 = x1 + width - 1, y2 = y1 + height - 1;
    const int density = 2 + int(rng() % 12);  // one pixel in `density` is noise
    if (run % 3 == 0) {  // a new box over the picture
      fillBox(x1, y1, x2, y2, int(rng() % colours));
      for (int y = std::max(y1, 0); y <= std::min(y2, HEIGHT - 1); ++y)
        for (int x = std::max(x1, 0); x <= std::min(x2, WIDTH - 1); ++x)
          if (rng() % uint32_t(density) == 0) setPixel(x, y, int(rng() % colours));
      fillBox(x1, y1, x2, y1, border);
      fillBox(x1, y2, x2, y2, border);
      fillBox(x1, y1, x1, y2, border);
      fillBox(x2, y1, x2, y2, border);
    }
    const int sx = std::clamp(x1 + 1 + int(rng() % uint32_t(width)), 0, WIDTH - 1);
    const int sy = std::clamp(y1 + 1 + int(rng() % uint32_t(height)), 0, HEIGHT - 1);
    if (colourAt(sx, sy, planes) == border) continue;  // the service paints nothing
    ++painted;
    const std::vector<uint8_t> tile = randomTile(rng, planes);
    const std::string diff = paintBoth(GetParam(), sx, sy, border, tile, planes);
    if (diff.empty()) continue;
    std::ostringstream s;
    s << "seed " << run << ": box (" << x1 << "," << y1 << ")-(" << x2 << "," << y2 << ") noise 1/"
      << density << ", " << planes << " planes, border " << int(border) << ", paint from (" << sx
      << "," << sy << "), tile of " << tile.size() / size_t(planes) << " rows; " << diff;
    smallest.note(long(width) * height, s.str());
  }
  smallest.check(painted);
  EXPECT_GT(painted, CASES * 3 / 4);
}

// Regions that leak across a word's edge (x = 64n) to the left or to the right: a box
// whose side lies a pixel or a few either side of the edge, with a gap in that side
// that lets the paint out into a field beyond, where noise makes it turn; the seed just
// inside the side, by the edge, or anywhere in the box.
TEST_P(LioWidths, PaintsLeaksAcrossWordEdgesAsThePlainWidth) {
  constexpr int CASES = 3000;
  SmallestFailure smallest;
  int painted = 0;  // cases whose seed is not of the border colour
  for (uint32_t run = 0; run < CASES; ++run) {
    std::mt19937 rng(100000 + run);
    const int planes = rng() % 3 ? 4 : 3, colours = 1 << planes;
    const uint8_t border = uint8_t(rng() % colours);
    int back = int(rng() % colours);
    if (back == border) back = (back + 1) % colours;
    const bool leftward = rng() % 2;  // the leak goes out of the box's left side
    const int edge = 64 * (1 + int(rng() % 9)), off = int(rng() % 7) - 3;
    const int width = 20 + int(rng() % 200), height = 4 + int(rng() % 60);
    const int side = edge + off;  // the leaking side's column
    const int x1 = leftward ? side : side - width + 1, x2 = x1 + width - 1;
    const int y1 = int(rng() % uint32_t(HEIGHT - height)), y2 = y1 + height - 1;
    if (run % 2 == 0)  // a fresh picture
      for (int k = 0; k < 4; ++k) std::memset(machine::plane(k), border >> k & 1 ? 0xFF : 0, machine::PLANE_SIZE);
    // The field the leak opens into, beyond the side, with noise in it.
    const int fx1 = leftward ? side - 1 - int(rng() % 150) : side + 1;
    const int fx2 = leftward ? side - 1 : side + 1 + int(rng() % 150);
    const int fy1 = y1 - int(rng() % 30), fy2 = y2 + int(rng() % 30);
    fillBox(fx1, fy1, fx2, fy2, back);
    for (int n = int(rng() % 200); n > 0; --n)
      setPixel(std::clamp(fx1 + int(rng() % uint32_t(fx2 - fx1 + 1)), 0, WIDTH - 1),
               std::clamp(fy1 + int(rng() % uint32_t(fy2 - fy1 + 1)), 0, HEIGHT - 1), border);
    fillBox(x1, y1, x2, y2, border);
    fillBox(x1 + 1, y1 + 1, x2 - 1, y2 - 1, back);
    const int gapY = y1 + 1 + int(rng() % uint32_t(height - 2)), gap = 1 + int(rng() % 3);
    fillBox(side, gapY, side, std::min(gapY + gap - 1, y2 - 1), back);
    int sx, sy = y1 + 1 + int(rng() % uint32_t(height - 2));
    switch (rng() % 3) {
      case 0: sx = leftward ? x1 + 1 : x2 - 1; break;  // just inside the leaking side
      case 1: sx = edge - int(rng() % 2); break;         // either side of the word's edge
      default: sx = x1 + 1 + int(rng() % uint32_t(width - 2));
    }
    sx = std::clamp(sx, 0, WIDTH - 1);
    if (colourAt(sx, sy, planes) == border) continue;
    ++painted;
    const std::vector<uint8_t> tile = randomTile(rng, planes);
    const std::string diff = paintBoth(GetParam(), sx, sy, border, tile, planes);
    if (diff.empty()) continue;
    std::ostringstream s;
    s << "seed " << 100000 + run << ": box (" << x1 << "," << y1 << ")-(" << x2 << "," << y2
      << ") leaking " << (leftward ? "left" : "right") << " at row " << gapY << " across x = " << edge
      << ", field (" << fx1 << "," << fy1 << ")-(" << fx2 << "," << fy2 << "), " << planes
      << " planes, border " << int(border) << ", paint from (" << sx << "," << sy << "); " << diff;
    smallest.note(long(width) * height, s.str());
  }
  smallest.check(painted);
  EXPECT_GT(painted, CASES * 3 / 4);
}

// Regions that a row of 64-byte moves holds at first and then outgrows: a U whose arms
// differ in height, the paint put into one arm, so that it goes down that arm, along
// the bottom and up the other, past the first arm's top, where the taller arm may open
// into a band across the screen; a fill that gives up there has looked at rows above
// and below the U.  The U of one run after another lie on much the same rows of fresh
// pictures, so what a fill leaves in its map shows in the next.
TEST_P(LioWidths, PaintsAfterFillsThatOutgrowTheirRowsAsThePlainWidth) {
  constexpr int CASES = 2000;
  SmallestFailure smallest;
  int painted = 0;
  for (uint32_t run = 0; run < CASES; ++run) {
    std::mt19937 rng(400000 + run);
    const int planes = rng() % 3 ? 4 : 3, colours = 1 << planes;
    const uint8_t border = uint8_t(rng() % colours);
    int back = int(rng() % colours);
    if (back == border) back = (back + 1) % colours;
    for (int k = 0; k < 4; ++k) std::memset(machine::plane(k), border >> k & 1 ? 0xFF : 0, machine::PLANE_SIZE);
    const int width = 20 + int(rng() % 340), height = 10 + int(rng() % 60), arm = 1 + int(rng() % 8);
    const int x1 = int(rng() % uint32_t(WIDTH - width)), x2 = x1 + width - 1;
    const int y1 = 150 + int(rng() % 20), y2 = y1 + height - 1;
    const bool leftTaller = rng() % 2;
    const int taller = 1 + int(rng() % 40);
    fillBox(x1, y1, x1 + arm - 1, y2, back);  // the arms and the bottom
    fillBox(x2 - arm + 1, y1, x2, y2, back);
    fillBox(x1, y2 - arm + 1, x2, y2, back);
    const int tx1 = leftTaller ? x1 : x2 - arm + 1, top = y1 - taller;
    fillBox(tx1, top, tx1 + arm - 1, y1, back);
    switch (rng() % 3) {
      case 0:  // a band across the screen above the taller arm
        fillBox(0, top - 1 - int(rng() % 6), WIDTH - 1, top - 1, back);
        break;
      case 1: {  // a pocket beside the taller arm, hanging down into a band on that side
        const int py = top + int(rng() % uint32_t(taller)), depth = 2 + int(rng() % 20);
        const int px = leftTaller ? tx1 - 3 : tx1 + arm + 1;
        fillBox(std::min(px, tx1 + (leftTaller ? -1 : arm)), py, std::max(px, tx1 + (leftTaller ? -1 : arm)), py, back);
        fillBox(px, py, px, py + depth, back);
        if (leftTaller)
          fillBox(0, py + depth, px, py + depth + 2, back);
        else
          fillBox(px, py + depth, WIDTH - 1, py + depth + 2, back);
        break;
      }
      default:
        break;
    }
    const int sx = leftTaller ? x2 - int(rng() % uint32_t(arm)) : x1 + int(rng() % uint32_t(arm));
    const int sy = y1 + int(rng() % uint32_t(height));
    if (colourAt(sx, sy, planes) == border) continue;
    ++painted;
    const std::vector<uint8_t> tile = randomTile(rng, planes);
    const std::string diff = paintBoth(GetParam(), sx, sy, border, tile, planes);
    if (diff.empty()) continue;
    std::ostringstream s;
    s << "seed " << 400000 + run << ": U (" << x1 << "," << y1 << ")-(" << x2 << "," << y2 << ") arms "
      << arm << ", the " << (leftTaller ? "left" : "right") << " up to row " << top << ", " << planes
      << " planes, border " << int(border) << ", paint from (" << sx << "," << sy << "); " << diff;
    smallest.note(long(width) * height, s.str());
  }
  smallest.check(painted);
  EXPECT_GT(painted, CASES / 2);
}

// One span call at the width under test and at the plain one, from the same planes.
template <typename Draw>
std::string drawBoth(Moves moves, Draw draw) {
  const Planes before = planeBytes();
  draw(Moves::Plain);
  const Planes want = planeBytes();
  loadPlanes(before);
  draw(moves);
  const Planes got = planeBytes();
  if (got == want) return "";
  loadPlanes(want);
  return firstDifference(want, got);
}

// Spans of every length at any place, solid (first, middle and last bytes of their own)
// and tiled, on one row or many, rows apart or together, in 3 and 4 planes.
TEST_P(LioWidths, WritesSpansAsThePlainWidth) {
  constexpr int CASES = 6000;
  SmallestFailure smallest;
  std::mt19937 noise(7);
  testing_support::fillPlanes(noise);
  for (uint32_t run = 0; run < CASES; ++run) {
    std::mt19937 rng(200000 + run);
    const int planes = 3 + int(run % 2);
    int x1 = int(rng() % WIDTH), x2 = rng() % 4 ? int(rng() % WIDTH) : x1 + int(rng() % 70);
    x2 = std::min(x2, WIDTH - 1);
    if (x2 < x1) std::swap(x1, x2);
    const bool tiled = rng() % 3 == 0;
    const int rows = 1 + int(rng() % 8), step = 1 + int(rng() % 40);
    const int y = int(rng() % uint32_t(HEIGHT - (rows - 1) * (tiled ? 1 : step)));
    machine::lio::SpanBytes bytes;
    for (int p = 0; p < 4; ++p) {
      bytes.middle[p] = uint8_t(rng());
      bytes.first[p] = rng() % 2 ? bytes.middle[p] : uint8_t(rng());
      bytes.last[p] = rng() % 2 ? bytes.middle[p] : uint8_t(rng());
    }
    const std::vector<uint8_t> tile = randomTile(rng, planes);
    const int tileRows = int(tile.size()) / planes;
    const std::string diff = drawBoth(GetParam(), [&](Moves m) {
      if (tiled)
        machine::lio::writeTiledSpans(x1, x2, y, y + rows - 1, tile.data(), tileRows, planes, m);
      else
        machine::lio::writeSpans(x1, x2, y, rows, step, bytes, planes, m);
    });
    if (diff.empty()) continue;
    std::ostringstream s;
    s << "seed " << 200000 + run << ": " << (tiled ? "tiled" : "solid") << " span x " << x1 << " to "
      << x2 << ", " << rows << " rows from " << y << (tiled ? "" : " step " + std::to_string(step)) << ", "
      << planes << " planes; " << diff;
    smallest.note(long(x2 - x1 + 1) * rows, s.str());
  }
  smallest.check(CASES);
}

// Columns against a pixel at a time: one or two columns, on or off the screen, in one
// byte or apart, of any colour, in 3 and 4 planes.
TEST(LioColumns, WritesColumnsAsAPixelAtATime) {
  testing_support::powerOn();
  constexpr int CASES = 6000;
  SmallestFailure smallest;
  std::mt19937 noise(8);
  testing_support::fillPlanes(noise);
  for (uint32_t run = 0; run < CASES; ++run) {
    std::mt19937 rng(300000 + run);
    const int planes = 3 + int(run % 2);
    const int xa = int(rng() % (WIDTH + 8)) - 4;
    const int xb = rng() % 2 ? xa + int(rng() % 10) : int(rng() % (WIDTH + 8)) - 4;
    const int y1 = int(rng() % HEIGHT), y2 = std::min(HEIGHT - 1, y1 + int(rng() % 40));
    const uint8_t colour = uint8_t(rng());
    Planes want = planeBytes();
    for (int x : {xa, xb}) {
      if (x < 0 || x >= WIDTH) continue;
      for (int y = y1; y <= y2; ++y)
        for (int p = 0; p < planes; ++p) {
          uint8_t& byte = want[size_t(p) * machine::PLANE_SIZE + size_t(y) * 80 + size_t(x / 8)];
          const uint8_t bit = uint8_t(0x80 >> (x % 8));
          byte = uint8_t(colour >> p & 1 ? byte | bit : byte & ~bit);
        }
    }
    machine::lio::writeColumns(xa, xb, y1, y2, colour, planes);
    const Planes got = planeBytes();
    if (got == want) continue;
    loadPlanes(want);
    std::ostringstream s;
    s << "seed " << 300000 + run << ": columns " << xa << " and " << xb << ", rows " << y1 << " to "
      << y2 << ", colour " << int(colour) << ", " << planes << " planes; " << firstDifference(want, got);
    smallest.note(long(y2 - y1 + 1), s.str());
  }
  smallest.check(CASES);
}

}  // namespace
