// The character generator and the CRT BIOS in front of it: glyphs as the installed fonts
// draw them, blank cells where a font has nothing or is missing, the user-defined
// characters' own RAM, and INT 18h's pattern buffers.
#include <ft2build.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "machine/cg.h"
#include "machine/cpu.h"
#include "machine/crtbios.h"
#include "machine/memory.h"
#include "support/support.h"

namespace {

namespace cg = machine::cg;
using machine::Registers;

// True when all n bytes are zero, that is, when no pixel of the pattern is set.
bool blank(const uint8_t* bytes, size_t n) {
  return std::all_of(bytes, bytes + n, [](uint8_t b) { return b == 0; });
}

// A font opened with FreeType on its own, to say what each cell of the character
// generator must hold: the glyph placed in its cell by the font's ascent.
class Font {
 public:
  // Takes the font's first character map explicitly, because the tests look glyphs up by ANK and
  // JIS codes, not by Unicode, which FreeType prefers by default. Selecting fixed size 0 makes the
  // bitmap glyphs and the size metrics available to glyph().
  explicit Font(const std::string& path) {
    EXPECT_EQ(FT_Init_FreeType(&lib_), 0);
    EXPECT_EQ(FT_New_Face(lib_, path.c_str(), 0, &face_), 0) << path;
    FT_Set_Charmap(face_, face_->charmaps[0]);
    FT_Select_Size(face_, 0);
  }
  // The face goes before the library, because closing the library also destroys its remaining
  // faces and would leave face_ dangling.
  ~Font() {
    FT_Done_Face(face_);
    FT_Done_FreeType(lib_);
  }
  // Returns a cell of 16 rows, width / 8 bytes each, with the leftmost pixel in the top bit: 16
  // bytes for a width of 8, 32 for a width of 16. A code the font lacks (index 0), or one that
  // fails to load, gives an all-zero cell, which is what the character generator must show as
  // well.
  std::vector<uint8_t> glyph(uint32_t code, int width) {
    std::vector<uint8_t> cell(size_t(width / 8 * 16), 0);
    if (FT_Get_Char_Index(face_, code) == 0 ||
        FT_Load_Char(face_, code, FT_LOAD_RENDER | FT_LOAD_MONOCHROME) != 0)
      return cell;
    const FT_Bitmap& bm = face_->glyph->bitmap;
    // The ascender is in 26.6 fixed point, so the shift turns it into whole pixels. Subtracting
    // the bitmap's height above the baseline leaves the empty rows over the glyph: an ascent of 14
    // and a bitmap_top of 12 would start it at row 2.
    int top = int(face_->size->metrics.ascender >> 6) - face_->glyph->bitmap_top;
    // Source rows are stepped by the bitmap's own pitch, which may be padded and differ from the
    // cell's row length.
    for (int y = 0; y < int(bm.rows); ++y)
      for (int x = 0; x < int(bm.width); ++x)
        if (bm.buffer[y * bm.pitch + x / 8] & (0x80 >> (x % 8)))
          cell[size_t((top + y) * (width / 8) + x / 8)] |= uint8_t(0x80 >> (x % 8));
    return cell;
  }

 private:
  FT_Library lib_;
  FT_Face face_;
};

class CharacterGenerator : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::powerOn(); }
  // Left at its defaults; the comparison with the fonts takes the paths to open from here.
  machine::Config config;
};

TEST_F(CharacterGenerator, LetterAIsTheFontsEightBySixteenGlyph) {
  // Rows of the Shinonome "A": the apex at the second row, the crossbar at row 9.
  const uint8_t expected[16] = {0x00, 0x10, 0x10, 0x28, 0x28, 0x28, 0x44, 0x44,
                                0x44, 0x7C, 0x82, 0x82, 0x82, 0x82, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(cg::ankGlyph(0x41), expected, 16));
}

TEST_F(CharacterGenerator, BackslashCodeIsTheYenSign) {
  // The yen sign has two crossbars; a backslash has none and runs corner to corner.
  const uint8_t* g = cg::ankGlyph(0x5C);
  int fullRows = 0;
  // 0xFE is a row with its seven left pixels set, which only a crossbar produces.
  for (int y = 0; y < 16; ++y) fullRows += g[y] == 0xFE;
  EXPECT_EQ(fullRows, 2);
}

TEST_F(CharacterGenerator, EveryGlyphMatchesTheFont) {
  Font ank(config.ankFont), kanji(config.kanjiFont);
  for (int n = 0; n < 256; ++n) {
    auto want = ank.glyph(uint32_t(n), 8);
    ASSERT_EQ(0, std::memcmp(cg::ankGlyph(uint8_t(n)), want.data(), 16)) << "ANK " << n;
  }
  for (uint32_t i = 0; i < 94 * 94; ++i) {
    // Walks the 94 by 94 code square row by row: i = 0 gives 0x2121, i = 94 gives 0x2221 and the
    // last, 8835, gives 0x7E7E.
    uint16_t jis = uint16_t(((0x21 + i / 94) << 8) | (0x21 + i % 94));
    // User characters come from their own RAM, so the font file says nothing about them.
    if (cg::isUserCharCode(jis)) continue;
    auto want = kanji.glyph(jis, 16);
    ASSERT_EQ(0, std::memcmp(cg::kanjiGlyph(jis), want.data(), 32)) << std::hex << jis;
  }
}

TEST_F(CharacterGenerator, CodesWithoutAGlyphAreBlank) {
  struct Case {
    uint16_t code;
    bool blank;
  };
  const Case cases[] = {
      {0x3021, false},  // a kanji
      {0x2422, false},  // hiragana a
      {0x2121, true},   // the full-width space
      {0x2F21, true},   // a row JIS X 0208 leaves empty
      {0x0041, true},   // not a JIS code
      {0x7F21, true},   // beyond the last row
      {0x3020, true},   // cell below 21h
      {0x307F, true},   // cell above 7Eh
      {0x7621, true},   // a user character nobody defined
  };
  // Codes outside the square must also yield 32 readable bytes, since each result is scanned in
  // full.
  for (const Case& c : cases)
    EXPECT_EQ(blank(cg::kanjiGlyph(c.code), 32), c.blank) << std::hex << c.code;
}

TEST_F(CharacterGenerator, UserCharacterRamIsItsOwnAndResetAtPowerOn) {
  const uint8_t* at765d = cg::kanjiGlyph(0x765D);
  EXPECT_EQ(0, std::memcmp(at765d, cg::POWER_ON_USER_CHAR, 32));
  EXPECT_FALSE(blank(at765d, 32));

  uint8_t pattern[32];
  // The values run from 1 to 218, all different and none zero, so a lost, shifted or swapped byte
  // shows up in the comparison.
  for (int i = 0; i < 32; ++i) pattern[i] = uint8_t(i * 7 + 1);
  cg::defineUserChar(0x765D, pattern);
  // One character in each user row, the second being the very last code. The neighbour 0x765E must
  // stay blank.
  cg::defineUserChar(0x777E, pattern);
  EXPECT_EQ(0, std::memcmp(cg::kanjiGlyph(0x765D), pattern, 32));
  EXPECT_EQ(0, std::memcmp(cg::kanjiGlyph(0x777E), pattern, 32));
  EXPECT_TRUE(blank(cg::kanjiGlyph(0x765E), 32));

  // Copied out first: kanjiGlyph hands back a pointer, and comparing the glyph with itself after
  // the write would prove nothing.
  std::vector<uint8_t> kanji(cg::kanjiGlyph(0x3021), cg::kanjiGlyph(0x3021) + 32);
  cg::defineUserChar(0x3021, pattern);  // ROM: the write goes nowhere
  EXPECT_EQ(0, std::memcmp(cg::kanjiGlyph(0x3021), kanji.data(), 32));

  // Both definitions must be gone: 0x765D returns to its power-on pattern and 0x777E to blank.
  testing_support::powerOn();
  EXPECT_EQ(0, std::memcmp(cg::kanjiGlyph(0x765D), cg::POWER_ON_USER_CHAR, 32));
  EXPECT_TRUE(blank(cg::kanjiGlyph(0x777E), 32));
}

TEST_F(CharacterGenerator, UserRangeIsRowsSeventySixAndSeventySeven) {
  // The rows in the test's name are the high bytes 76h and 77h. The cases probe the first and last
  // cell of each, then the codes just outside them.
  const std::pair<uint16_t, bool> cases[] = {{0x7621, true},  {0x767E, true},  {0x7721, true},
                                             {0x777E, true},  {0x7620, false}, {0x767F, false},
                                             {0x7521, false}, {0x7821, false}, {0x3021, false}};
  for (auto [code, user] : cases) EXPECT_EQ(cg::isUserCharCode(code), user) << std::hex << code;
}

TEST(CharacterGeneratorFonts, MissingFontWarnsOnceAndDrawsBlank) {
  struct Case {
    bool kanji;
    const char* setting;
  };
  // Each round breaks one font and leaves the other in place, so the checks below also show that
  // the intact one still loads.
  for (Case c : {Case{true, "V2PEDIT_KANJI_FONT"}, Case{false, "V2PEDIT_ANK_FONT"}}) {
    machine::Config config;
    // The directory is made but the file in it is not, so the path is sure to be missing.
    std::string missing = testing_support::makeTempDir("cg") + "/none.pcf.gz";
    (c.kanji ? config.kanjiFont : config.ankFont) = missing;
    ::testing::internal::CaptureStderr();
    testing_support::powerOn(config);
    // The second power-on with the same missing path must not add another warning.
    testing_support::powerOn(config);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find(missing), err.rfind(missing)) << err;  // once only
    // find and rfind also agree when both find nothing, so the path's presence needs its own
    // check.
    EXPECT_NE(err.find(missing), std::string::npos) << err;
    EXPECT_NE(err.find(c.setting), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

    EXPECT_EQ(blank(cg::kanjiGlyph(0x3021), 32), c.kanji);
    EXPECT_EQ(blank(cg::ankGlyph(0x41), 16), !c.kanji);
    EXPECT_EQ(cg::state.kanjiFontLoaded, !c.kanji);
    EXPECT_EQ(cg::state.ankFontLoaded, c.kanji);
    // User characters do not depend on the font.
    EXPECT_FALSE(blank(cg::kanjiGlyph(0x765D), 32));
  }
  // Back to the default fonts, which also shows that a failed load does not prevent a later good
  // one.
  testing_support::powerOn();
  EXPECT_FALSE(blank(cg::kanjiGlyph(0x3021), 32));
}

// ---- INT 18h -----------------------------------------------------------------------------

constexpr uint16_t BUFFER_SEGMENT = 0x2000, BUFFER_OFFSET = 0x0010;

// Raises INT 18h with the pattern buffer's address in BX:CX for every function, including those
// that use no buffer. DX carries the character code and AL the mode.
Registers int18(uint8_t ah, uint16_t dx = 0, uint8_t al = 0) {
  Registers r;
  r.setAh(ah);
  r.setAl(al);
  r.dx = dx;
  r.bx = BUFFER_SEGMENT;
  r.cx = BUFFER_OFFSET;
  machine::raiseInterrupt(0x18, r);
  return r;
}
uint8_t* buffer() { return machine::at(BUFFER_SEGMENT, BUFFER_OFFSET); }

TEST_F(CharacterGenerator, ReadPatternGivesHeaderAndRows) {
  struct Case {
    uint16_t code;
    uint8_t heightUnits, widthBytes;
    const uint8_t* rows;
    size_t bytes;
  };
  // The header counts height in units of eight rows, so 2 means 16 rows; with one byte a row that
  // is 16 bytes of pattern, with two it is 32. An ANK code is asked for with 0x8000 added.
  const Case cases[] = {
      {0x8041, 2, 1, cg::ankGlyph(0x41), 16},
      {0x8000 + 0xB1, 2, 1, cg::ankGlyph(0xB1), 16},  // half-width katakana a
      {0x3021, 2, 2, cg::kanjiGlyph(0x3021), 32},
      {0x765D, 2, 2, cg::POWER_ON_USER_CHAR, 32},
  };
  for (const Case& c : cases) {
    // The fill reaches past the longest result, 2 + 32 bytes, so the byte right after the pattern
    // reveals an overrun.
    std::memset(buffer(), 0xAA, 40);
    int18(0x14, c.code);
    EXPECT_EQ(buffer()[0], c.heightUnits) << std::hex << c.code;
    EXPECT_EQ(buffer()[1], c.widthBytes) << std::hex << c.code;
    EXPECT_EQ(0, std::memcmp(buffer() + 2, c.rows, c.bytes)) << std::hex << c.code;
    EXPECT_FALSE(blank(buffer() + 2, c.bytes)) << std::hex << c.code;
    EXPECT_EQ(buffer()[2 + c.bytes], 0xAA) << "wrote past the pattern of " << std::hex << c.code;
  }
}

TEST_F(CharacterGenerator, DefineUserCharTakesThePatternAfterTheHeader) {
  buffer()[0] = 2;
  buffer()[1] = 2;
  for (int i = 0; i < 32; ++i) buffer()[2 + i] = uint8_t(0xF0 ^ i);
  int18(0x1A, 0x765D);
  EXPECT_EQ(0, std::memcmp(cg::kanjiGlyph(0x765D), buffer() + 2, 32));

  // Saved before the buffer is cleared, so the pattern read back can only have come from the
  // character RAM.
  std::vector<uint8_t> defined(buffer() + 2, buffer() + 34);
  std::memset(buffer(), 0, 34);
  int18(0x14, 0x765D);
  EXPECT_EQ(0, std::memcmp(buffer() + 2, defined.data(), 32));
}

TEST_F(CharacterGenerator, CursorAndKcgModeAreKept) {
  namespace crt = machine::crtbios;
  EXPECT_TRUE(crt::state.cursorShown);
  EXPECT_EQ(crt::state.kcgMode, 0);
  int18(0x12);
  EXPECT_FALSE(crt::state.cursorShown);
  int18(0x11);
  EXPECT_TRUE(crt::state.cursorShown);
  int18(0x1B, 0, 1);
  EXPECT_EQ(crt::state.kcgMode, 1);
  // Hides the cursor again so that the power-on has something to undo; it was shown at this point
  // and the check below would otherwise pass without a reset.
  int18(0x12);
  testing_support::powerOn();
  EXPECT_TRUE(crt::state.cursorShown);
  EXPECT_EQ(crt::state.kcgMode, 0);
}

}  // namespace
