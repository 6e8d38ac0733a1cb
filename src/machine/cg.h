// Character generator: the machine's font ROM, answered from real Japanese bitmap fonts
// (Shinonome, read with FreeType), plus the RAM of user-defined characters.
//
// Every glyph is rendered once into a table when the machine powers on (and kept for later
// power-ons with the same font files, and in a cache folder between runs), so fetching a
// glyph is a table lookup.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace machine::cg {

constexpr size_t ANK_GLYPH_BYTES = 16;    // 8x16: one byte per row
constexpr size_t KANJI_GLYPH_BYTES = 32;  // 16x16: two bytes per row, left byte first

// JIS X 0208 codes the ROM answers: rows and cells 21h to 7Eh.
constexpr uint16_t JIS_FIRST = 0x2121, JIS_LAST = 0x7E7E;
// The user-definable characters: cells 21h-7Eh of rows 76h and 77h.
constexpr uint8_t USER_ROW_FIRST = 0x76, USER_ROW_LAST = 0x77;
constexpr size_t USER_CHAR_COUNT = 2 * 94;

// The pattern the machine itself gives user character 765Dh at power-on.
constexpr uint16_t POWER_ON_USER_CHAR_CODE = 0x765D;
extern const uint8_t POWER_ON_USER_CHAR[KANJI_GLYPH_BYTES];

struct State {
  uint8_t userRam[USER_CHAR_COUNT][KANJI_GLYPH_BYTES] = {};  // row 76h first, cell 21h first
  bool kanjiFontLoaded = false;  // false: the kanji font did not open, its glyphs are blank
  bool ankFontLoaded = false;    // false: the same for the 8x16 font
};
extern State state;

// One font's glyph table (cells of 8x16 for the single-byte font, 16x16 for kanji, in
// code order): read from the cache folder when it keeps a table of that very font file,
// else rendered and written there (no cache at all for an empty folder).  The glyphs are
// the same bit for bit either way.  Not loaded when the font is not a regular file or
// does not open.
struct GlyphTable {
  std::vector<uint8_t> bits;
  bool loaded = false;
  bool fromCache = false;
  // The font file's bytes were read: to render them, or to settle that a kept table is
  // theirs (see machine/glyph_cache.h).  A table kept for this very font file, unchanged
  // since, needs none.
  bool fontRead = false;
};
GlyphTable loadGlyphTable(const std::string& fontPath, bool kanji, const std::string& cacheFolder);

// Opens both fonts.  A missing font gives one clear warning on stderr and blank glyphs.
void powerOn(const std::string& kanjiFont, const std::string& ankFont);

// The 16 rows (top first, bit 7 leftmost) of the 8x16 glyph of single-byte code n.
const uint8_t* ankGlyph(uint8_t n);

// The 32 bytes (16 rows of 2 bytes, top first) of the 16x16 glyph of a JIS X 0208 code,
// or of a user-defined character's pattern.  Unknown codes are blank.
const uint8_t* kanjiGlyph(uint16_t jis);

// User-defined characters (their own RAM, kept apart from the font ROM).
bool isUserCharCode(uint16_t jis);
void defineUserChar(uint16_t jis, const uint8_t pattern[32]);

}  // namespace machine::cg
