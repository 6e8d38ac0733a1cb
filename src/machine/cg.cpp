// Character generator.  The PC-9801 keeps its glyphs in a font ROM; here the ROM is filled
// from two bitmap fonts of Debian's xfonts-shinonome, opened as .pcf.gz with FreeType: the
// 16-dot JIS X 0208 font and the 8x16 JIS X 0201 font (whose 5Ch is the yen sign, as the
// machine has it).  Each font has one charmap, which takes the raw JIS (or JIS X 0201) code
// once selected.  FreeType gives each bitmap with its top row at `bitmap_top` above the
// baseline, so a glyph lands in its cell at row ascent - bitmap_top.
//
// Rendering all 8,836 JIS cells takes a while, and tests power the machine on thousands of
// times, so the rendered tables are kept per font path for the life of the process.  The
// user-defined characters live in RAM of their own (State), cleared at every power-on.
#include "machine/cg.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace machine::cg {

State state;

// A hollow diamond: what the machine shows for 765Dh until a program redefines it.
const uint8_t POWER_ON_USER_CHAR[KANJI_GLYPH_BYTES] = {
    0x00, 0x00,  // ................
    0x01, 0x80,  // .......##.......
    0x03, 0xC0,  // ......####......
    0x06, 0x60,  // .....##..##.....
    0x0C, 0x30,  // ....##....##....
    0x18, 0x18,  // ...##......##...
    0x30, 0x0C,  // ..##........##..
    0x60, 0x06,  // .##..........##.
    0x60, 0x06,  // .##..........##.
    0x30, 0x0C,  // ..##........##..
    0x18, 0x18,  // ...##......##...
    0x0C, 0x30,  // ....##....##....
    0x06, 0x60,  // .....##..##.....
    0x03, 0xC0,  // ......####......
    0x01, 0x80,  // .......##.......
    0x00, 0x00,  // ................
};

namespace {

constexpr int CELL_HEIGHT = 16;
constexpr size_t JIS_CELLS = 94 * 94;

// One font rendered into cells of equal size, in the order its codes are listed.
struct FontTable {
  std::vector<uint8_t> bits;
  bool loaded = false;
};

uint8_t blank[KANJI_GLYPH_BYTES];
const FontTable* ankTable = nullptr;
const FontTable* kanjiTable = nullptr;

// Table index of a JIS X 0208 code, or -1 outside rows and cells 21h-7Eh.
int jisIndex(uint16_t jis) {
  uint8_t row = uint8_t(jis >> 8), cell = uint8_t(jis);
  if (row < 0x21 || row > 0x7E || cell < 0x21 || cell > 0x7E) return -1;
  return (row - 0x21) * 94 + (cell - 0x21);
}

uint16_t jisOfIndex(size_t i) { return uint16_t(((0x21 + i / 94) << 8) | (0x21 + i % 94)); }
uint16_t ankOfIndex(size_t i) { return uint16_t(i); }

// Copies FreeType's bitmap into a cell of cellWidth x 16, clipping what overhangs.
void placeBitmap(const FT_Bitmap& bm, int top, int left, int cellWidth, uint8_t* cell) {
  int bytesPerRow = cellWidth / 8;
  for (int r = 0; r < int(bm.rows); ++r) {
    int y = top + r;
    if (y < 0 || y >= CELL_HEIGHT) continue;
    const uint8_t* src = bm.buffer + r * bm.pitch;
    for (int c = 0; c < int(bm.width); ++c) {
      int x = left + c;
      if (x < 0 || x >= cellWidth) continue;
      bool set =
          bm.pixel_mode == FT_PIXEL_MODE_MONO ? (src[c / 8] >> (7 - c % 8)) & 1 : src[c] >= 128;
      if (set) cell[y * bytesPerRow + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  }
}

// Renders `count` glyphs of cellWidth x 16 from the font at path; codes the font lacks
// stay blank.  False when the font cannot be opened.
bool renderFont(const std::string& path, int cellWidth, size_t count, uint16_t (*codeOf)(size_t),
                std::vector<uint8_t>& bits) {
  size_t glyphBytes = size_t(cellWidth / 8 * CELL_HEIGHT);
  bits.assign(count * glyphBytes, 0);
  FT_Library library;
  if (FT_Init_FreeType(&library) != 0) return false;
  FT_Face face;
  bool ok = FT_New_Face(library, path.c_str(), 0, &face) == 0;
  if (ok) {
    if (face->num_charmaps > 0) FT_Set_Charmap(face, face->charmaps[0]);
    if (face->num_fixed_sizes > 0)
      FT_Select_Size(face, 0);
    else
      FT_Set_Pixel_Sizes(face, FT_UInt(cellWidth), CELL_HEIGHT);
    int ascent = int(face->size->metrics.ascender >> 6);
    for (size_t i = 0; i < count; ++i) {
      FT_UInt index = FT_Get_Char_Index(face, codeOf(i));
      if (index == 0) continue;
      if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
      const FT_GlyphSlot slot = face->glyph;
      placeBitmap(slot->bitmap, ascent - slot->bitmap_top, slot->bitmap_left, cellWidth,
                  bits.data() + i * glyphBytes);
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return ok;
}

// The table for a font path, rendered on first use.  A font that does not open is warned
// about once, when first asked for.
const FontTable* fontTable(const std::string& path, bool kanji) {
  static std::map<std::string, std::unique_ptr<FontTable>> cache[2];
  auto& slot = cache[kanji][path];
  if (slot) return slot.get();
  slot = std::make_unique<FontTable>();
  slot->loaded = kanji ? renderFont(path, 16, JIS_CELLS, jisOfIndex, slot->bits)
                       : renderFont(path, 8, 256, ankOfIndex, slot->bits);
  if (!slot->loaded)
    std::fprintf(stderr,
                 "v2pedit: cannot open the %s font \"%s\"; set %s to a font file. "
                 "Its characters are shown blank.\n",
                 kanji ? "16-dot kanji (JIS X 0208)" : "8x16 single-byte (JIS X 0201)",
                 path.c_str(), kanji ? "V2PEDIT_KANJI_FONT" : "V2PEDIT_ANK_FONT");
  return slot.get();
}

int userIndex(uint16_t jis) {
  uint8_t row = uint8_t(jis >> 8), cell = uint8_t(jis);
  if (row < USER_ROW_FIRST || row > USER_ROW_LAST || cell < 0x21 || cell > 0x7E) return -1;
  return (row - USER_ROW_FIRST) * 94 + (cell - 0x21);
}

}  // namespace

void powerOn(const std::string& kanjiFont, const std::string& ankFont) {
  kanjiTable = fontTable(kanjiFont, true);
  ankTable = fontTable(ankFont, false);
  state = State{};
  state.kanjiFontLoaded = kanjiTable->loaded;
  state.ankFontLoaded = ankTable->loaded;
  std::memcpy(state.userRam[userIndex(POWER_ON_USER_CHAR_CODE)], POWER_ON_USER_CHAR,
              KANJI_GLYPH_BYTES);
}

const uint8_t* ankGlyph(uint8_t n) {
  if (!ankTable || !ankTable->loaded) return blank;
  return ankTable->bits.data() + size_t(n) * ANK_GLYPH_BYTES;
}

const uint8_t* kanjiGlyph(uint16_t jis) {
  int user = userIndex(jis);
  if (user >= 0) return state.userRam[user];
  int i = jisIndex(jis);
  if (i < 0 || !kanjiTable || !kanjiTable->loaded) return blank;
  return kanjiTable->bits.data() + size_t(i) * KANJI_GLYPH_BYTES;
}

bool isUserCharCode(uint16_t jis) { return userIndex(jis) >= 0; }

void defineUserChar(uint16_t jis, const uint8_t pattern[32]) {
  int user = userIndex(jis);
  if (user >= 0) std::memcpy(state.userRam[user], pattern, KANJI_GLYPH_BYTES);
}

}  // namespace machine::cg
