// Rendering the planes: the fast eight-pixels-at-a-time path against a pixel-by-pixel
// reference over random planes and palettes, the palette's level rule, and the text
// screen drawn over the graphics.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "host/render.h"
#include "machine/console/console.h"
#include "machine/lio/lio.h"
#include "machine/memory.h"
#include "machine/moves.h"
#include "support/differential.h"
#include "support/support.h"

namespace {

// Works one pixel out straight from the planes. A line is 80 bytes and the leftmost pixel is the
// top bit, so x = 10, y = 2 reads bit 5 of byte 161 in each plane. Plane p gives bit p of the
// colour number.
uint32_t referencePixel(const uint8_t* const planes[4], const uint16_t palette[16], int x,
                        int y) {
  int c = 0;
  for (int p = 0; p < 4; ++p)
    if ((planes[p][y * 80 + x / 8] >> (7 - x % 8)) & 1) c |= 1 << p;
  // A palette code holds green in bits 8 to 11, red in 4 to 7 and blue in 0 to 3. Times 17 spreads
  // 0..15 over 0..255: code 0x123 gives 0xFF331122.
  uint32_t g = (palette[c] >> 8) & 15, r = (palette[c] >> 4) & 15, b = palette[c] & 15;
  return 0xFF000000u | (b * 17) << 16 | (g * 17) << 8 | r * 17;
}

TEST(Render, PaletteLevelsBecomeLevelTimesSeventeen) {
  struct Case {
    uint16_t code;
    uint8_t r, g, b;
  };
  // The codes read green, red, blue but the columns after them red, green, blue, so 0x0F0 expects
  // 255 in the first column.
  const Case cases[] = {
      {0x000, 0, 0, 0},       {0xFFF, 255, 255, 255}, {0x0F0, 255, 0, 0},
      {0xF00, 0, 255, 0},     {0x00F, 0, 0, 255},     {0x123, 34, 17, 51},
      {0x7A1, 170, 119, 17},  {0xF123, 34, 17, 51},  // bits above the 12 are not colour
  };
  for (const Case& c : cases) {
    uint32_t px = host::paletteColour(c.code);
    // Reading the bytes as R G B A relies on a little-endian host, where red, the lowest byte of
    // the pixel, comes first.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&px);  // memory order R G B A
    EXPECT_EQ(bytes[0], c.r) << std::hex << c.code;
    EXPECT_EQ(bytes[1], c.g) << std::hex << c.code;
    EXPECT_EQ(bytes[2], c.b) << std::hex << c.code;
    EXPECT_EQ(bytes[3], 255) << std::hex << c.code;
  }
}

TEST(Render, PlanesMatchThePixelByPixelReference) {
  std::mt19937 rng(2024);
  std::vector<uint8_t> memory(4 * 32000);
  const uint8_t* planes[4] = {&memory[0], &memory[32000], &memory[64000], &memory[96000]};
  std::vector<uint32_t> frame(host::SCREEN_PIXELS);
  for (int run = 0; run < 8; ++run) {
    for (auto& b : memory) b = uint8_t(rng());
    if (run == 1) std::fill(memory.begin(), memory.end(), 0xFF);  // colour 15 everywhere
    uint16_t palette[16];
    for (auto& p : palette) p = uint16_t(rng() & 0xFFF);
    for (auto render : {host::renderPlanes, host::renderPlanesPortable}) {
      // Without this, pixels the second renderer missed would still hold the first one's right
      // values. Zero never matches the reference, whose top byte is 0xFF.
      std::fill(frame.begin(), frame.end(), 0);
      render(planes, palette, frame.data());
      // Counts all mismatches, but only the first four are reported one by one.
      int wrong = 0;
      for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x)
          if (frame[y * 640 + x] != referencePixel(planes, palette, x, y) && ++wrong < 5)
            ADD_FAILURE() << "run " << run << " pixel " << x << "," << y;
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST(Render, ScreenIsTheMachinesPlanesWithTheTextScreenOver) {
  testing_support::powerOn();
  machine::console::setHostOutput([](const std::string&) {});
  std::mt19937 rng(99);
  testing_support::fillPlanes(rng);
  for (auto& p : machine::lio::state.palette) p = uint16_t(rng() & 0xFFF);
  const char text[] = "v2pedit";
  // The size less one leaves out the string's closing zero.
  machine::console::writeStandardOutput(reinterpret_cast<const uint8_t*>(text), sizeof text - 1);

  std::vector<uint32_t> expected(host::SCREEN_PIXELS), frame(host::SCREEN_PIXELS);
  const uint8_t* planes[4] = {machine::plane(0), machine::plane(1), machine::plane(2),
                              machine::plane(3)};
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x)
      expected[y * 640 + x] = referencePixel(planes, machine::lio::state.palette, x, y);
  // The text must go on after the graphics, which would otherwise overwrite it. Both frames get
  // their text from the console's code, so this checks the layering and not the shapes of the
  // letters.
  machine::console::renderTextScreen(expected.data());
  host::renderScreen(frame.data());
  // Compared as one true or false, so a failure does not print the pixels.
  EXPECT_TRUE(frame == expected);
  // The text is there: some white in the first cells, which random graphics rarely give.
  int white = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 7 * 8; ++x) white += frame[y * 640 + x] == 0xFFFFFFFFu;
  EXPECT_GT(white, 30);
  machine::console::setHostOutput({});
}

// The present at every width the processor has against the plain one, over random
// planes, palettes and runs of lines: the lines asked for come out the same, and no
// other pixel is touched.
class RenderAtEveryWidth : public testing::TestWithParam<machine::Moves> {
 protected:
  // A skip here keeps the test body from running, so a width the processor lacks is never set.
  void SetUp() override {
    if (!machine::movesAvailable(GetParam()))
      GTEST_SKIP() << "the processor lacks " << machine::missingInstructions(GetParam());
  }
  // The chosen moves outlast a test, so the widest are put back for those that follow.
  void TearDown() override { machine::setMoves(machine::widestMoves()); }
};

TEST_P(RenderAtEveryWidth, LinesComeOutAsThePlainMovesGiveThem) {
  // Shared by all cases: each refills only the lines it renders, and the rest keep earlier bytes.
  std::vector<uint8_t> memory(4 * 32000);
  const uint8_t* planes[4] = {&memory[0], &memory[32000], &memory[64000], &memory[96000]};
  std::vector<uint32_t> want(host::SCREEN_PIXELS), got(host::SCREEN_PIXELS);
  testing_support::expectSameInEveryCase(2000, [&](uint32_t seed, uint64_t& size) -> std::string {
    std::mt19937 rng(seed);
    uint16_t palette[16];
    for (auto& p : palette) p = uint16_t(rng() & 0xFFF);
    // The run stays on the screen: first = 390 allows 1 to 10 lines, ending at 399 at the latest.
    const int first = int(rng() % 400), count = 1 + int(rng() % uint32_t(400 - first));
    size = uint64_t(count);
    for (int k = 0; k < 4; ++k)
      for (int i = first * 80; i < (first + count) * 80; ++i) memory[size_t(k) * 32000 + size_t(i)] = uint8_t(rng());
    // Both frames start from the same value, so a pixel written outside the run by only one of the
    // renderings shows up as a difference.
    const uint32_t untouched = rng();
    std::fill(want.begin(), want.end(), untouched);
    std::fill(got.begin(), got.end(), untouched);
    machine::setMoves(machine::Moves::Plain);
    host::renderPlaneLines(planes, palette, want.data(), first, count);
    machine::setMoves(GetParam());
    host::renderPlaneLines(planes, palette, got.data(), first, count);
    // Goes over the whole frame, not just the lines asked for, to catch such stray writes.
    for (size_t i = 0; i < got.size(); ++i)
      if (got[i] != want[i])
        return "lines " + std::to_string(first) + " to " + std::to_string(first + count - 1) +
               ": pixel " + std::to_string(i % 640) + "," + std::to_string(i / 640);
    return "";
  });
}

// Plain is not listed, being what the others are compared with.
INSTANTIATE_TEST_SUITE_P(Moves, RenderAtEveryWidth,
                         testing::Values(machine::Moves::Bytes16, machine::Moves::Bytes32,
                                         machine::Moves::Bytes64),
                         [](const testing::TestParamInfo<machine::Moves>& i) {
                           return std::string("Bytes") + machine::movesName(i.param);
                         });

}  // namespace
