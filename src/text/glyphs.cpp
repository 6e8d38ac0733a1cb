// Glyph sources.  The 256 single-byte glyphs are loaded once at start-up, from the font
// file ank.fnt when it opens and from the character generator otherwise; double-byte
// characters are converted from Shift-JIS to JIS X 0208 and their 16x16 glyph is read
// from the character generator every time one is drawn (nothing is cached).  The CG is
// reached only through readCharPattern, the CRT BIOS call of the console layer; the font
// file through DOS, which opens nothing but a regular file (a FIFO there never holds the
// start up).
#include "text/glyphs.h"

#include <cstring>

#include "pc98/console.h"
#include "pc98/dos.h"
#include "text/state.h"

uint8_t (&ankGlyphs)[256 * 16] = textData().ankGlyphs;

namespace {

constexpr int ANK_GLYPH_BYTES = 16;
constexpr int ANK_GLYPH_COUNT = 256;
constexpr uint16_t CG_ANK_BASE = 0x8000;  // CG codes 8000h+n: the 8x16 glyph of byte n

}  // namespace

void loadAnkGlyphs(const char* path) {
  // A relative name is opened as given, so it is looked for in the current folder only.
  // A font that is not there, or cannot be opened or read, is no font, and not worth a
  // word: the character generator gives the glyphs instead.
  uint16_t handle = 0;
  if (path != nullptr && dosOpen(path, DOS_READ, handle) == 0) {
    // Read by bytes, not by records: a short file fills exactly the bytes it holds, and
    // the rest of the table keeps what it had (zero at start-up).
    uint16_t n = 0;
    bool unreadable = dosRead(handle, ankGlyphs, sizeof ankGlyphs, n) != 0;
    dosClose(handle);
    if (!unreadable) return;
  }
  for (int n = 0; n < ANK_GLYPH_COUNT; ++n) {
    const CharPattern& pattern = readCharPattern(uint16_t(CG_ANK_BASE + n));
    std::memcpy(ankGlyphs + n * ANK_GLYPH_BYTES, pattern.pattern, ANK_GLYPH_BYTES);
  }
}

uint16_t shiftJisToJis(uint16_t pair) {
  uint8_t lead = uint8_t(pair >> 8);
  uint8_t trail = uint8_t(pair);
  bool leadOk = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEF);
  bool trailOk = (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC);
  if (!leadOk || !trailOk) return 0;

  // Each lead byte covers two JIS rows: E0h-EFh continue where 81h-9Fh stop.
  int rowPair = lead <= 0x9F ? lead - 0x81 : lead - 0xC1;
  int high = rowPair * 2 + 0x21;
  int low;
  if (trail >= 0x9F) {
    // 9Fh-FCh: the second row of the pair.
    high += 1;
    low = trail - 0x7E;
  } else {
    // 40h-7Eh and 80h-9Eh (7Fh is skipped): the first row.
    low = trail - 0x1F - (trail >= 0x80 ? 1 : 0);
  }
  return uint16_t(high << 8 | low);
}

void fetchGlyph(uint16_t code, GlyphBuffer& buffer) {
  if (code < 0x100) {
    std::memcpy(buffer.bits, ankGlyphs + code * ANK_GLYPH_BYTES, ANK_GLYPH_BYTES);
    buffer.glyphWidth = 8;
    buffer.glyphHeight = 16;
    return;
  }
  const CharPattern& pattern = readCharPattern(code);
  int widthBytes = pattern.widthBytes;
  int height = pattern.heightUnits * 8;
  // The pattern buffer holds 32 bytes.  A larger answer could not have been delivered
  // whole; it is taken as the 16x16 glyph the drawing is built for.
  if (widthBytes * height > int(sizeof pattern.pattern)) {
    widthBytes = 2;
    height = 16;
  }
  buffer.glyphWidth = int16_t(widthBytes * 8);
  buffer.glyphHeight = int16_t(height);
  std::memcpy(buffer.bits, pattern.pattern, size_t(widthBytes * height));
}
