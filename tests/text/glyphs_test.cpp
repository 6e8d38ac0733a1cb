// Glyph sources: the Shift-JIS conversion, loading the single-byte glyph table from
// ank.fnt or from the character generator, and fetching glyphs of both sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pc98/console.h"
#include "support/support.h"
#include "text/glyphs.h"

namespace {

TEST(ShiftJisToJis, ConvertsPairsInsideTheRanges) {
  struct Case {
    uint16_t pair, jis;
  } cases[] = {
      {0x889F, 0x3021},  // the first kanji
      {0x8140, 0x2121},  // the ideographic space: the first code of all
      {0x82A0, 0x2422},  // hiragana a
      {0xEBDB, 0x765D},  // the user character's code
      {0x817E, 0x215F},  // the last trail below 7Fh
      {0x8180, 0x2160},  // the first trail above it
      {0x819E, 0x217E},  // the last trail of the lead's first row
      {0x819F, 0x2221},  // the first trail of its second row
      {0x81FC, 0x227E},
      {0x9FFC, 0x5E7E},  // the last of 81h-9Fh
      {0xE040, 0x5F21},  // E0h goes on where 9Fh stops
      {0xEFFC, 0x7E7E},
      {0x8340, 0x2521},  // katakana
      {0x824F, 0x2330},  // full-width digit 0
  };
  for (const Case& c : cases) EXPECT_EQ(shiftJisToJis(c.pair), c.jis) << std::hex << c.pair;
}

TEST(ShiftJisToJis, PairsOutsideTheRangesGiveZero) {
  const uint16_t pairs[] = {
      0xF040, 0xFCFC, 0xF09F,  // user-defined leads F0h-FCh
      0x817F,                  // the hole in the trail range
      0x813F, 0x81FD, 0x81FF, 0x8100, 0x8108, 0x810A,
      0x8040, 0xA040, 0xDF9F,  // not lead bytes at all (80h, half-width katakana)
      0x0041, 0x0000,
  };
  for (uint16_t p : pairs) EXPECT_EQ(shiftJisToJis(p), 0) << std::hex << p;
}

// Runs in a folder of its own, so ank.fnt is looked for there and nowhere else.
class AnkGlyphsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::powerOn();
    saved = std::filesystem::current_path();
    dir = testing_support::makeTempDir("ankglyphs");
    std::filesystem::current_path(dir);
    std::memcpy(savedAnk, ankGlyphs, sizeof savedAnk);
    std::memset(ankGlyphs, 0, sizeof ankGlyphs);  // as at start-up
  }
  void TearDown() override {
    std::filesystem::current_path(saved);
    std::memcpy(ankGlyphs, savedAnk, sizeof savedAnk);
  }
  static std::vector<uint8_t> bytes(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + 3 + i / 256);
    return v;
  }
  static std::vector<uint8_t> cgAnkGlyph(uint8_t n) {
    const CharPattern p = readCharPattern(uint16_t(0x8000 + n));
    return std::vector<uint8_t>(p.pattern, p.pattern + 16);
  }
  static std::vector<uint8_t> tableGlyph(int n) {
    return std::vector<uint8_t>(ankGlyphs + n * 16, ankGlyphs + n * 16 + 16);
  }
  std::filesystem::path saved;
  std::string dir;
  uint8_t savedAnk[sizeof ankGlyphs];
};

// An ank.fnt of any length is read up to the table's 4,096 bytes: the glyphs it holds
// replace the table's, a glyph it holds only in part keeps the rest of its rows, and
// whatever lies beyond the file stays as it was.
TEST_F(AnkGlyphsTest, FileOfAnyLengthFillsWhatItHolds) {
  struct Case {
    const char* what;
    size_t length;
    uint8_t before;  // every byte of the table before the load
  };
  const Case cases[] = {
      {"a whole table", 4096, 0x00},
      {"62 glyphs and 8 rows of glyph 62", 1000, 0x00},
      {"one glyph and a row", 17, 0xA5},
      {"an empty file, which is used", 0, 0x00},
      {"an empty file over glyphs", 0, 0xA5},
      {"more than a table", 6000, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> font = bytes(c.length);
    testing_support::writeFile(dir + "/ank.fnt", font);
    std::memset(ankGlyphs, c.before, sizeof ankGlyphs);
    loadAnkGlyphs("ank.fnt");
    size_t held = std::min(c.length, sizeof ankGlyphs);
    EXPECT_TRUE(std::equal(font.begin(), font.begin() + long(held), ankGlyphs));
    for (size_t i = held; i < sizeof ankGlyphs; ++i) ASSERT_EQ(ankGlyphs[i], c.before) << i;
  }
}

TEST_F(AnkGlyphsTest, WithoutTheFileTheCharacterGeneratorSuppliesThem) {
  // A font file elsewhere is not looked for, not even along PATH.
  std::filesystem::create_directory(dir + "/sub");
  testing_support::writeFile(dir + "/sub/ank.fnt", bytes(4096));
  testing_support::powerOn({.environment = {"PATH=" + dir + "/sub"}});
  for (const char* path : {"ank.fnt", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(path ? path : "null");
    std::memset(ankGlyphs, 0, sizeof ankGlyphs);
    loadAnkGlyphs(path);
    std::vector<uint8_t> a = cgAnkGlyph(0x41);
    EXPECT_NE(a, std::vector<uint8_t>(16, 0)) << "the character generator has no 'A'";
    EXPECT_EQ(tableGlyph(0x41), a);
    for (int n = 0; n < 256; ++n) ASSERT_EQ(tableGlyph(n), cgAnkGlyph(uint8_t(n))) << n;
  }
}

TEST_F(AnkGlyphsTest, FetchGivesBothGlyphSizes) {
  testing_support::writeFile(dir + "/ank.fnt", bytes(4096));
  loadAnkGlyphs("ank.fnt");
  GlyphBuffer g{};
  fetchGlyph(0x20, g);
  EXPECT_EQ(g.glyphWidth, 8);
  EXPECT_EQ(g.glyphHeight, 16);
  EXPECT_EQ(std::memcmp(g.bits, bytes(4096).data() + 0x20 * 16, 16), 0);
  fetchGlyph(0xFF, g);
  EXPECT_EQ(std::memcmp(g.bits, bytes(4096).data() + 0xFF * 16, 16), 0);

  std::memset(g.bits, 0xEE, sizeof g.bits);
  fetchGlyph(0x3021, g);
  EXPECT_EQ(g.glyphWidth, 16);
  EXPECT_EQ(g.glyphHeight, 16);
  const CharPattern p = readCharPattern(0x3021);
  EXPECT_EQ(std::memcmp(g.bits, p.pattern, 32), 0);
  EXPECT_EQ(g.bits[32], 0xEE);  // 32 bytes, no more
  EXPECT_NE(std::vector<uint8_t>(g.bits, g.bits + 32), std::vector<uint8_t>(32, 0))
      << "the character generator has no glyph for 3021h";
}

}  // namespace
