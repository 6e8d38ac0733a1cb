// Glyph sources: the 256 single-byte glyphs (from ank.fnt or the character generator)
// and the character generator's 16x16 glyphs of Shift-JIS characters.
#pragma once
#include <cstdint>

struct GlyphBuffer {
  uint8_t bits[256];
  int16_t glyphWidth;
  int16_t glyphHeight;
};

extern uint8_t (&ankGlyphs)[256 * 16];  // a field of TextData (text/state.h)

void loadAnkGlyphs(const char* path);
uint16_t shiftJisToJis(uint16_t pair);
void fetchGlyph(uint16_t code, GlyphBuffer& buffer);
