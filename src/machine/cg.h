// Character generator: the machine's font ROM, answered from real Japanese bitmap fonts
// (Shinonome, read with FreeType), plus the RAM of user-defined characters.
#pragma once
#include <cstdint>
#include <string>

namespace machine::cg {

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
