// Character drawing into the planes, with attributes.
#pragma once
#include <cstdint>

#include "text/glyphs.h"
#include "text/shiftjis.h"

struct Window;

constexpr uint16_t ATTR_DOUBLE_WIDTH = 0x01;
constexpr uint16_t ATTR_DOUBLE_HEIGHT = 0x02;
constexpr uint16_t ATTR_BOLD = 0x04;
constexpr uint16_t ATTR_ITALIC = 0x08;
constexpr uint16_t ATTR_UNDERLINE = 0x10;

extern uint8_t& pendingLeadByte;  // a field of TextData (text/state.h)
extern const uint8_t nibbleDoubling[];  // 16 entries; its size is checked where defined

void putChar(Window* window, uint8_t byte);
void drawGlyph(int16_t x, int16_t y, uint16_t code, uint16_t attributes, int16_t fgColor,
               int16_t bgColor);
void writeGlyph(uint16_t offset, const GlyphBuffer& glyph, int16_t fgColor, int16_t bgColor);
void writeGlyphItalic(uint16_t offset, const GlyphBuffer& glyph, int16_t fgColor, int16_t bgColor);
void emboldenGlyph(GlyphBuffer& glyph);
void doubleGlyphWidth(GlyphBuffer& glyph);
void doubleGlyphHeight(GlyphBuffer& glyph);
