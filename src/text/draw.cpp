// Character drawing.  putChar keeps a window's text cursor and pairs Shift-JIS lead and
// trail bytes; drawGlyph fetches a glyph, applies the text attributes to its own copy
// (bold, double width, double height, underline, in that order) and writes it into every
// plane in use, upright or leaning to the right.  Glyphs are opaque: each pixel of the
// glyph's rectangle takes the foreground or the background colour.  Whatever would fall
// outside the 640x400 screen is dropped, so a glyph never writes beyond plane memory nor
// wraps round into the next pixel line.
#include "text/draw.h"

#include <cstring>

#include "pc98/planes.h"
#include "wm/window.h"
#include "text/state.h"

uint8_t& pendingLeadByte = textData().pendingLeadByte;

// Entry n spreads bits 3..0 of n over the bit pairs (7,6), (5,4), (3,2), (1,0).
const uint8_t nibbleDoubling[] = {
    0x00, 0x03, 0x0C, 0x0F,  // 0000 0001 0010 0011
    0x30, 0x33, 0x3C, 0x3F,  // 0100 0101 0110 0111
    0xC0, 0xC3, 0xCC, 0xCF,  // 1000 1001 1010 1011
    0xF0, 0xF3, 0xFC, 0xFF,  // 1100 1101 1110 1111
};
static_assert(sizeof nibbleDoubling == 16);

namespace {

// The byte at (column, line) of plane memory, or null when it lies off the screen.
uint8_t* planeByte(uint8_t* plane, int column, int line) {
  if (column < 0 || column >= ROW_BYTES || line < 0 || line >= SCREEN_HEIGHT) return nullptr;
  return plane + line * ROW_BYTES + column;
}

// FFh when colour has the bit of this plane, else 00h.
uint8_t planeFill(int16_t colour, int plane) { return (colour >> plane) & 1 ? 0xFF : 0x00; }

// The plane byte for glyph bits m: foreground where m is set, background elsewhere.
uint8_t colourOf(uint8_t f, uint8_t b, uint8_t m) { return uint8_t((f & m) | (b & ~m)); }

// Replaces the pixels of *p selected by mask with those of value.
void merge(uint8_t* p, uint8_t value, uint8_t mask) {
  if (p != nullptr) *p = uint8_t((*p & ~mask) | (value & mask));
}

int widthBytes(const GlyphBuffer& glyph) { return glyph.glyphWidth / 8; }

// Upright glyph with its top-left byte at (column, line); column and line may lie off
// the screen, in which case only the visible bytes are written.
void writeUpright(int column, int line, const GlyphBuffer& glyph, int16_t fgColor,
                  int16_t bgColor) {
  int wb = widthBytes(glyph);
  // A glyph wholly on the screen, as text always is, needs no test byte by byte.
  const int height = glyph.glyphHeight;
  bool inside = column >= 0 && column + wb <= ROW_BYTES && line >= 0 &&
                line + height <= SCREEN_HEIGHT;
  for (int i = 0; i < planeCount; ++i) {
    uint8_t* plane = planeMemory(i);
    uint8_t f = planeFill(fgColor, i), b = planeFill(bgColor, i);
    if (inside) {
      uint8_t* p = plane + line * ROW_BYTES + column;
      const uint8_t* g = glyph.bits;
      for (int r = 0; r < height; ++r, p += ROW_BYTES, g += wb)
        for (int j = 0; j < wb; ++j) p[j] = colourOf(f, b, g[j]);
      continue;
    }
    for (int r = 0; r < glyph.glyphHeight; ++r) {
      for (int j = 0; j < wb; ++j) {
        uint8_t* p = planeByte(plane, column + j, line + r);
        if (p != nullptr) *p = colourOf(f, b, glyph.bits[r * wb + j]);
      }
    }
  }
}

// Slanted glyph: each row is shifted right by a quarter of the number of rows below it,
// so the bottom four rows stand upright.  Each row touches wb + 1 bytes; the pixels of
// the first and last of them that the shifted row does not cover keep their value.
void writeSlanted(int column, int line, const GlyphBuffer& glyph, int16_t fgColor,
                  int16_t bgColor) {
  int wb = widthBytes(glyph);
  if (wb == 0) return;
  for (int i = 0; i < planeCount; ++i) {
    uint8_t* plane = planeMemory(i);
    uint8_t f = planeFill(fgColor, i), b = planeFill(bgColor, i);
    for (int k = 0; k < glyph.glyphHeight; ++k) {
      const uint8_t* g = glyph.bits + k * wb;
      int d = glyph.glyphHeight - 1 - k;
      int t = (d / 4) % 8;
      int o = column + d / 32;
      // The t leftmost pixels of a byte.
      uint8_t left = uint8_t(0xFF00 >> t);
      merge(planeByte(plane, o, line + k), colourOf(f, b, uint8_t(g[0] >> t)), uint8_t(~left));
      for (int j = 1; j < wb; ++j) {
        uint8_t m = uint8_t((g[j - 1] << (8 - t)) | (g[j] >> t));
        uint8_t* p = planeByte(plane, o + j, line + k);
        if (p != nullptr) *p = colourOf(f, b, m);
      }
      if (t != 0) {
        uint8_t m = uint8_t(g[wb - 1] << (8 - t));
        merge(planeByte(plane, o + wb, line + k), colourOf(f, b, m), left);
      }
    }
  }
}

}  // namespace

void putChar(Window* window, uint8_t byte) {
  // Cell advance, and where this character goes.
  int16_t factor = (window->textAttr & ATTR_DOUBLE_WIDTH) ? 2 : 1;
  int16_t x0 = window->cursorX, y0 = window->cursorY;
  int16_t cell = int16_t(window->cellWidth * factor);

  // A waiting lead byte takes this byte as its trail, whatever it is; the lead may
  // have arrived in another window, the pair is drawn here in this window's state.
  if (pendingLeadByte != 0) {
    window->cursorX = int16_t(window->cursorX + 2 * cell);
    uint16_t code = shiftJisToJis(uint16_t(pendingLeadByte << 8 | byte));
    drawGlyph(x0, y0, code, window->textAttr, window->fgColor, window->bgColor);
    pendingLeadByte = 0;
    return;
  }
  // A lead byte waits for its trail; nothing moves yet.
  if (isShiftJisLeadByte(byte)) {
    pendingLeadByte = byte;
    return;
  }
  // Backspace only moves the cursor back; nothing is erased.
  if (byte == 0x08) {
    window->cursorX = int16_t(window->cursorX - cell);
    return;
  }
  // Every other byte, control bytes included, draws its single-byte glyph.
  window->cursorX = int16_t(window->cursorX + cell);
  drawGlyph(x0, y0, byte, window->textAttr, window->fgColor, window->bgColor);
}

void drawGlyph(int16_t x, int16_t y, uint16_t code, uint16_t attributes, int16_t fgColor,
               int16_t bgColor) {
  GlyphBuffer glyph;
  fetchGlyph(code, glyph);
  // Bold works on the glyph as fetched, the underline lies under the enlarged glyph, and
  // the lean applies to the finished glyph.
  if (attributes & ATTR_BOLD) emboldenGlyph(glyph);
  if (attributes & ATTR_DOUBLE_WIDTH) doubleGlyphWidth(glyph);
  if (attributes & ATTR_DOUBLE_HEIGHT) doubleGlyphHeight(glyph);
  if ((attributes & ATTR_UNDERLINE) && glyph.glyphHeight > 0) {
    int wb = widthBytes(glyph);
    std::memset(glyph.bits + (glyph.glyphHeight - 1) * wb, 0xFF, size_t(wb));
  }
  // x is taken down to a multiple of 8 (an arithmetic shift rounds negative x down too).
  int column = x >> 3;
  if (attributes & ATTR_ITALIC) {
    writeSlanted(column, y, glyph, fgColor, bgColor);
  } else {
    writeUpright(column, y, glyph, fgColor, bgColor);
  }
}

void writeGlyph(uint16_t offset, const GlyphBuffer& glyph, int16_t fgColor, int16_t bgColor) {
  writeUpright(offset % ROW_BYTES, offset / ROW_BYTES, glyph, fgColor, bgColor);
}

void writeGlyphItalic(uint16_t offset, const GlyphBuffer& glyph, int16_t fgColor,
                      int16_t bgColor) {
  writeSlanted(offset % ROW_BYTES, offset / ROW_BYTES, glyph, fgColor, bgColor);
}

void emboldenGlyph(GlyphBuffer& glyph) {
  int wb = widthBytes(glyph);
  for (int r = 0; r < glyph.glyphHeight; ++r) {
    uint8_t* row = glyph.bits + r * wb;
    // Right to left, carrying bit 7 of the byte just updated into bit 0 of the byte to
    // its left.  The carry is taken after the update, so a pixel in the second column of
    // a byte also reaches the last pixel of the byte before it.
    uint8_t carry = 0;
    for (int j = wb - 1; j >= 0; --j) {
      uint8_t b = row[j];
      row[j] = uint8_t(b | (b << 1) | carry);
      carry = row[j] >> 7;
    }
  }
}

void doubleGlyphWidth(GlyphBuffer& glyph) {
  int count = widthBytes(glyph) * glyph.glyphHeight;
  if (count * 2 > int(sizeof glyph.bits)) return;  // no room to grow: left as it is
  uint8_t source[sizeof glyph.bits / 2];
  std::memcpy(source, glyph.bits, size_t(count));
  for (int n = 0; n < count; ++n) {
    glyph.bits[2 * n] = nibbleDoubling[source[n] >> 4];
    glyph.bits[2 * n + 1] = nibbleDoubling[source[n] & 0x0F];
  }
  glyph.glyphWidth = int16_t(glyph.glyphWidth * 2);
}

void doubleGlyphHeight(GlyphBuffer& glyph) {
  int wb = widthBytes(glyph);
  if (wb * glyph.glyphHeight * 2 > int(sizeof glyph.bits)) return;  // no room to grow
  // From the bottom up, so each row is copied before the rows above it overwrite it.
  for (int r = glyph.glyphHeight - 1; r >= 0; --r) {
    std::memmove(glyph.bits + 2 * r * wb, glyph.bits + r * wb, size_t(wb));
    std::memcpy(glyph.bits + (2 * r + 1) * wb, glyph.bits + 2 * r * wb, size_t(wb));
  }
  glyph.glyphHeight = int16_t(glyph.glyphHeight * 2);
}
