// Character generator.  The PC-9801 keeps its glyphs in a font ROM; here the ROM is filled
// from two bitmap fonts of Debian's xfonts-shinonome, opened as .pcf.gz with FreeType: the
// 16-dot JIS X 0208 font and the 8x16 JIS X 0201 font (whose 5Ch is the yen sign, as the
// machine has it).  Each font has one charmap, which takes the raw JIS (or JIS X 0201) code
// once selected.  FreeType gives each bitmap with its top row at `bitmap_top` above the
// baseline, so a glyph lands in its cell at row ascent - bitmap_top.
//
// Rendering all 8,836 JIS cells takes a while: the rendered tables are kept in a cache
// folder between runs (machine/glyph_cache: checked against the font files on every
// start), and per font path
// for the life of the process, since tests power the machine on thousands of times.  The
// user-defined characters live in RAM of their own (State), cleared at every power-on.
#include "machine/cg.h"
#include "machine/glyph_cache.h"
#include "machine/machine.h"
#include "machine/shared_library.h"

// The browser has no FreeType: its build reads the glyph tables the native build wrote
// from the same fonts (v2pglyphs), byte for byte what the native build renders.
#if !defined(__EMSCRIPTEN__)
#define V2P_FREETYPE 1
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GZIP_H
#endif

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <utility>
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

// Memory the kernel hands out zeroed, backed by pages only where it is written: a table
// read from the cache costs the pages of the rows drawn, not of all 8,836 glyphs.
class ZeroPages {
 public:
  ZeroPages() = default;
  explicit ZeroPages(size_t n) {
    void* p = n ? ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                : MAP_FAILED;
    if (p == MAP_FAILED) throw std::bad_alloc();
    bytes_ = static_cast<uint8_t*>(p);
    size_ = n;
  }
  ZeroPages(ZeroPages&& o) noexcept : bytes_(std::exchange(o.bytes_, nullptr)), size_(o.size_) {}
  ZeroPages& operator=(ZeroPages&& o) noexcept {
    std::swap(bytes_, o.bytes_);
    std::swap(size_, o.size_);
    return *this;
  }
  ZeroPages(const ZeroPages&) = delete;
  ZeroPages& operator=(const ZeroPages&) = delete;
  ~ZeroPages() {
    if (bytes_) ::munmap(bytes_, size_);
  }
  uint8_t* data() const { return bytes_; }
  size_t size() const { return size_; }

 private:
  uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
};

// One font rendered into cells of equal size, in the order its codes are listed.  A table
// from the cache folder, checked whole when it was opened, is read into memory a row of
// glyphs at a time, when a glyph of the row is first asked for.
struct FontTable {
  ZeroPages bits;
  bool loaded = false;
  std::string unrendered;  // why the font's glyphs could not be made (FreeType, or no table)
  size_t glyphBytes = 0, rowGlyphs = 0;
  KeptTable kept;                // the kept file while rows remain to be read from it
  std::vector<bool> rowRead;     // empty once every row is in memory

  const uint8_t* glyph(size_t index) {
    size_t row = index / rowGlyphs;
    if (!rowRead.empty() && !rowRead[row]) readRow(row);
    return bits.data() + index * glyphBytes;
  }
  void readRow(size_t row) {
    // A file cut short since it was checked leaves the rest of the row blank.
    size_t from = row * rowGlyphs * glyphBytes;
    size_t n = std::min(rowGlyphs * glyphBytes, bits.size() - from);
    if (!readKeptGlyphs(kept, from, bits.data() + from, n)) std::memset(bits.data() + from, 0, n);
    rowRead[row] = true;
  }
  void readAllRows() {
    for (size_t row = 0; row < rowRead.size(); ++row)
      if (!rowRead[row]) readRow(row);
    rowRead.clear();
    kept = KeptTable{};
  }
};

uint8_t blank[KANJI_GLYPH_BYTES];
FontTable* ankTable = nullptr;
FontTable* kanjiTable = nullptr;

// Table index of a JIS X 0208 code, or -1 outside rows and cells 21h-7Eh.
int jisIndex(uint16_t jis) {
  uint8_t row = uint8_t(jis >> 8), cell = uint8_t(jis);
  if (row < 0x21 || row > 0x7E || cell < 0x21 || cell > 0x7E) return -1;
  return (row - 0x21) * 94 + (cell - 0x21);
}

#if V2P_FREETYPE
// FreeType, opened only when a font must be rendered: a start that finds its glyph tables
// in the cache folder never loads it.
struct FreeType {
  decltype(&FT_Init_FreeType) initFreeType;
  decltype(&FT_Done_FreeType) doneFreeType;
  decltype(&FT_New_Memory_Face) newMemoryFace;
  decltype(&FT_Done_Face) doneFace;
  decltype(&FT_Set_Charmap) setCharmap;
  decltype(&FT_Select_Size) selectSize;
  decltype(&FT_Set_Pixel_Sizes) setPixelSizes;
  decltype(&FT_Get_Char_Index) getCharIndex;
  decltype(&FT_Load_Glyph) loadGlyph;
  decltype(&FT_Gzip_Uncompress) gzipUncompress;
  bool loaded = false;
  std::string why;  // when not loaded
};

// The soname of the FreeType 2 these headers describe.
static_assert(FREETYPE_MAJOR == 2);
constexpr const char* FREETYPE_SONAME = "libfreetype.so.6";

const FreeType& freeType() {
  static const FreeType api = [] {
    FreeType f;
    const LibraryEntry entries[] = {
        {"FT_Init_FreeType", entrySlot(f.initFreeType)},
        {"FT_Done_FreeType", entrySlot(f.doneFreeType)},
        {"FT_New_Memory_Face", entrySlot(f.newMemoryFace)},
        {"FT_Done_Face", entrySlot(f.doneFace)},
        {"FT_Set_Charmap", entrySlot(f.setCharmap)},
        {"FT_Select_Size", entrySlot(f.selectSize)},
        {"FT_Set_Pixel_Sizes", entrySlot(f.setPixelSizes)},
        {"FT_Get_Char_Index", entrySlot(f.getCharIndex)},
        {"FT_Load_Glyph", entrySlot(f.loadGlyph)},
        {"FT_Gzip_Uncompress", entrySlot(f.gzipUncompress)},
    };
    f.loaded = loadLibrary(FREETYPE_SONAME, entries, std::size(entries), f.why);
    return f;
  }();
  return api;
}

uint16_t jisOfIndex(size_t i) { return uint16_t(((0x21 + i / 94) << 8) | (0x21 + i % 94)); }
uint16_t ankOfIndex(size_t i) { return uint16_t(i); }

// One row of a 1-bit bitmap, `width` pixels (at most 64), placed `left` pixels right of a
// cell row's first pixel and ORed into its bytesPerRow bytes; what falls outside is dropped.
// A whole row moves at once as one 64-bit value, leftmost pixel in the top bit.
void placeMonoRow(const uint8_t* src, int width, int left, int bytesPerRow, uint8_t* out) {
  uint64_t v = 0;
  for (int i = 0; i < (width + 7) / 8; ++i) v |= uint64_t(src[i]) << (56 - 8 * i);
  if (width < 64) v &= ~(~uint64_t(0) >> width);  // the padding bits after the row
  if (left >= 64 || left <= -64) return;
  v = left >= 0 ? v >> left : v << -left;
  for (int j = 0; j < bytesPerRow; ++j) out[j] |= uint8_t(v >> (56 - 8 * j));
}

// Copies FreeType's bitmap into a cell of cellWidth x 16, clipping what overhangs.
void placeBitmap(const FT_Bitmap& bm, int top, int left, int cellWidth, uint8_t* cell) {
  int bytesPerRow = cellWidth / 8;
  // Rendering every cell of the kanji font happens at each start, so the 1-bit rows the
  // bitmap fonts give are moved a row at a time rather than a pixel at a time.
  if (bm.pixel_mode == FT_PIXEL_MODE_MONO && bm.width <= 64 && cellWidth <= 64) {
    // Most glyphs of a bitmap font fill their cell's width exactly: their rows are the
    // cell's bytes as they stand.
    bool wholeBytes = left == 0 && int(bm.width) == cellWidth;
    for (int r = 0; r < int(bm.rows); ++r) {
      int y = top + r;
      if (y < 0 || y >= CELL_HEIGHT) continue;
      const uint8_t* src = bm.buffer + r * bm.pitch;
      uint8_t* out = cell + y * bytesPerRow;
      if (wholeBytes) {
        for (int j = 0; j < bytesPerRow; ++j) out[j] |= src[j];
      } else {
        placeMonoRow(src, int(bm.width), left, bytesPerRow, out);
      }
    }
    return;
  }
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

// The memory FreeType's gzip decoder allocates from.
void* gzipAlloc(FT_Memory, long size) { return std::malloc(size_t(size)); }
void gzipFree(FT_Memory, void* block) { std::free(block); }
void* gzipRealloc(FT_Memory, long, long size, void* block) {
  return std::realloc(block, size_t(size));
}

// A font file unpacked into memory.  Not zero-filled first: every byte is written.
struct UnpackedFont {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
};

// The font unpacked, when it is gzip-compressed; none when it is not a gzip file or
// cannot be unpacked.  FreeType reads a .gz font through a stream that starts inflating
// again from the top whenever it seeks backwards, and loading the glyphs one after
// another does that; unpacked once into memory, the font is read as fast as a plain file.
UnpackedFont unpackedGzipFont(const FreeType& ft, const std::vector<uint8_t>& packed) {
  size_t packedSize = packed.size();
  if (packedSize < 18 || packed[0] != 0x1F || packed[1] != 0x8B) return {};
  // The last four bytes hold the unpacked size (modulo 2^32, ample for a font).
  const uint8_t* tail = packed.data() + packedSize - 4;
  FT_ULong size = FT_ULong(tail[0] | tail[1] << 8 | tail[2] << 16 | uint32_t(tail[3]) << 24);
  UnpackedFont font{std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]), size};
  if (size == 0 || !font.bytes) return {};
  FT_MemoryRec_ memory{nullptr, gzipAlloc, gzipFree, gzipRealloc};
  FT_ULong length = size;
  if (ft.gzipUncompress(&memory, font.bytes.get(), &length, packed.data(),
                         FT_ULong(packedSize)) != 0 ||
      length != size)
    return {};
  return font;
}

// Renders `count` glyphs of cellWidth x 16 from the font file's bytes; codes the font
// lacks stay blank.  False when FreeType cannot open the font.
bool renderFont(const FreeType& ft, const FontFile& file, int cellWidth, size_t count,
                uint16_t (*codeOf)(size_t), uint8_t* bits) {
  size_t glyphBytes = size_t(cellWidth / 8 * CELL_HEIGHT);
  FT_Library library;
  if (ft.initFreeType(&library) != 0) return false;
  FT_Face face;
  // A gzip file that did not unpack is handed over as it is: FreeType's own gzip stream
  // may still read it.
  UnpackedFont unpacked = unpackedGzipFont(ft, file.bytes);
  bool ok = unpacked.bytes ? ft.newMemoryFace(library, unpacked.bytes.get(),
                                              FT_Long(unpacked.size), 0, &face) == 0
                           : false;
  if (!ok)
    ok = ft.newMemoryFace(library, file.bytes.data(), FT_Long(file.bytes.size()), 0, &face) == 0;
  if (ok) {
    if (face->num_charmaps > 0) ft.setCharmap(face, face->charmaps[0]);
    if (face->num_fixed_sizes > 0)
      ft.selectSize(face, 0);
    else
      ft.setPixelSizes(face, FT_UInt(cellWidth), CELL_HEIGHT);
    int ascent = int(face->size->metrics.ascender >> 6);
    for (size_t i = 0; i < count; ++i) {
      FT_UInt index = ft.getCharIndex(face, codeOf(i));
      if (index == 0) continue;
      if (ft.loadGlyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
      const FT_GlyphSlot slot = face->glyph;
      placeBitmap(slot->bitmap, ascent - slot->bitmap_top, slot->bitmap_left, cellWidth,
                  bits + i * glyphBytes);
    }
    ft.doneFace(face);
  }
  ft.doneFreeType(library);
  return ok;
}

#endif

// The glyphs of the font file's bytes into `bits`; false (and why) when they cannot be had.
bool renderGlyphs(const FontFile& font, [[maybe_unused]] bool kanji, int cellWidth, size_t count,
                  uint8_t* bits, std::string& why) {
#if V2P_FREETYPE
  const FreeType& ft = freeType();
  if (!ft.loaded) {
    why = ft.why;
    return false;
  }
  return renderFont(ft, font, cellWidth, count, kanji ? jisOfIndex : ankOfIndex, bits);
#else
  // The file is a table as v2pglyphs writes it: the glyphs in code order, nothing else.
  size_t bytes = count * size_t(cellWidth / 8 * CELL_HEIGHT);
  if (font.bytes.size() != bytes) {
    why = "this build reads glyph tables made by v2pglyphs, and this file is none";
    return false;
  }
  std::memcpy(bits, font.bytes.data(), bytes);
  return true;
#endif
}

// The table of the font at path: from the cache folder when it keeps one of this very
// file, else rendered (and then kept there).  None loaded when the font does not open.
FontTable loadTable(const std::string& path, bool kanji, const std::string& cacheFolder,
                    GlyphTable* answer) {
  FontTable table;
  const int cellWidth = kanji ? 16 : 8;
  const size_t count = kanji ? JIS_CELLS : 256;
  table.glyphBytes = size_t(cellWidth / 8 * CELL_HEIGHT);
  table.rowGlyphs = kanji ? 94 : count;
  FontIdentity now;
  if (!statFont(path, now)) return table;
  table.bits = ZeroPages(count * table.glyphBytes);
  FontFile font;
  bool read = false;
  if (!cacheFolder.empty()) {
    KeptTable kept = openKeptTable(cacheFolder, path, kanji, cellWidth, count, now);
    bool usable = kept.state == KeptTable::current;
    if (kept.state == KeptTable::toCheck) {
      if (!readFont(path, font)) return FontTable{};
      read = true;
      usable = font.hash == kept.contentHash && font.identity.size == kept.font.size &&
               font.identity.mtimeSeconds == kept.font.mtimeSeconds &&
               font.identity.mtimeNanoseconds == kept.font.mtimeNanoseconds;
    }
    if (usable) {
      table.loaded = true;
      table.kept = std::move(kept);
      table.rowRead.assign((count + table.rowGlyphs - 1) / table.rowGlyphs, false);
      if (read) {
        // The same bytes: kept again under this file's identity, so that the next start
        // need not read them.
        table.readAllRows();
        keepTable(cacheFolder, path, kanji, cellWidth, count, font, table.bits.data());
      }
      if (answer) {
        answer->fromCache = true;
        answer->fontRead = read;
      }
      return table;
    }
  }
  if (!read && !readFont(path, font)) return FontTable{};
  if (answer) answer->fontRead = true;
  std::string why;
  table.loaded = renderGlyphs(font, kanji, cellWidth, count, table.bits.data(), why);
  if (!table.loaded && !why.empty()) {
    table.unrendered = why;
    return table;
  }
  if (table.loaded && !cacheFolder.empty())
    keepTable(cacheFolder, path, kanji, cellWidth, count, font, table.bits.data());
  return table;
}

// The table for a font path, loaded on first use and kept for the life of the process.
// A font that does not open is warned about once, when first asked for.
FontTable* fontTable(const std::string& path, bool kanji) {
  static std::map<std::string, std::unique_ptr<FontTable>> cache[2];
  auto& slot = cache[kanji][path];
  if (slot) return slot.get();
  slot = std::make_unique<FontTable>(loadTable(path, kanji, config().glyphCacheFolder, nullptr));
  const char* kind = kanji ? "16-dot kanji (JIS X 0208)" : "8x16 single-byte (JIS X 0201)";
  if (!slot->loaded && !slot->unrendered.empty())
    std::fprintf(stderr,
#if V2P_FREETYPE
                 "v2pedit: cannot load FreeType (%s), which renders the %s font \"%s\". "
#else
                 "v2pedit: cannot read glyphs (%s) for the %s font \"%s\". "
#endif
                 "Its characters are shown blank.\n",
                 slot->unrendered.c_str(), kind, path.c_str());
  else if (!slot->loaded)
    std::fprintf(stderr,
                 "v2pedit: cannot open the %s font \"%s\" (from %s); set %s to a font "
                 "file. Its characters are shown blank.\n",
                 kind, path.c_str(),
                 (kanji ? config().kanjiFontOrigin : config().ankFontOrigin).c_str(),
                 kanji ? "V2PEDIT_KANJI_FONT" : "V2PEDIT_ANK_FONT");
  return slot.get();
}

int userIndex(uint16_t jis) {
  uint8_t row = uint8_t(jis >> 8), cell = uint8_t(jis);
  if (row < USER_ROW_FIRST || row > USER_ROW_LAST || cell < 0x21 || cell > 0x7E) return -1;
  return (row - USER_ROW_FIRST) * 94 + (cell - 0x21);
}

}  // namespace

GlyphTable loadGlyphTable(const std::string& fontPath, bool kanji, const std::string& cacheFolder) {
  GlyphTable t;
  FontTable table = loadTable(fontPath, kanji, cacheFolder, &t);
  t.loaded = table.loaded;
  if (t.loaded) {
    table.readAllRows();
    t.bits.assign(table.bits.data(), table.bits.data() + table.bits.size());
  }
  return t;
}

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
  return ankTable->glyph(n);
}

const uint8_t* kanjiGlyph(uint16_t jis) {
  int user = userIndex(jis);
  if (user >= 0) return state.userRam[user];
  int i = jisIndex(jis);
  if (i < 0 || !kanjiTable || !kanjiTable->loaded) return blank;
  return kanjiTable->glyph(size_t(i));
}

bool isUserCharCode(uint16_t jis) { return userIndex(jis) >= 0; }

void defineUserChar(uint16_t jis, const uint8_t pattern[32]) {
  int user = userIndex(jis);
  if (user >= 0) std::memcpy(state.userRam[user], pattern, KANJI_GLYPH_BYTES);
}

}  // namespace machine::cg
