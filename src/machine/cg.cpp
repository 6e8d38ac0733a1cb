// Character generator.  The PC-9801 keeps its glyphs in a font ROM; here the ROM is filled
// from two bitmap fonts of Debian's xfonts-shinonome, opened as .pcf.gz with FreeType: the
// 16-dot JIS X 0208 font and the 8x16 JIS X 0201 font (whose 5Ch is the yen sign, as the
// machine has it).  Each font has one charmap, which takes the raw JIS (or JIS X 0201) code
// once selected.  FreeType gives each bitmap with its top row at `bitmap_top` above the
// baseline, so a glyph lands in its cell at row ascent - bitmap_top.
//
// Rendering all 8,836 JIS cells takes a while: the rendered tables are kept in a cache
// folder between runs (checked against the font files on every start), and per font path
// for the life of the process, since tests power the machine on thousands of times.  The
// user-defined characters live in RAM of their own (State), cleared at every power-on.
#include "machine/cg.h"
#include "machine/machine.h"
#include "machine/shared_library.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GZIP_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <new>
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
  std::string freeTypeMissing;  // why, when the font had to be rendered without FreeType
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

// A font file's bytes as read, and what says which file and which version it was.
struct FontFile {
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  int64_t mtimeSeconds = 0, mtimeNanoseconds = 0;
  uint64_t hash = 0;  // of the bytes
};

// A 64-bit hash of bytes (not for secrecy: it tells one version of a file from another).
uint64_t hashBytes(const uint8_t* p, size_t n, uint64_t h = 0x6A09E667F3BCC908u) {
  constexpr uint64_t K = 0x9E3779B97F4A7C15u;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * K;
    h ^= h >> 29;
  }
  for (; i < n; ++i) h = (h ^ p[i]) * K;
  h ^= uint64_t(n);
  h *= K;
  return h ^ (h >> 32);
}

// Every byte of the file at path, when it is a regular file (after symlinks).  It is
// opened without blocking, so a FIFO or device given as a font is refused, never waited
// on or read.
bool readRegularFile(const std::string& path, FontFile& file) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) < (uint64_t(1) << 31);
  if (ok) {
    file.size = uint64_t(st.st_size);
    file.mtimeSeconds = int64_t(st.st_mtim.tv_sec);
    file.mtimeNanoseconds = int64_t(st.st_mtim.tv_nsec);
    file.bytes.resize(size_t(st.st_size));
    size_t got = 0;
    while (ok && got < file.bytes.size()) {
      ssize_t n = ::read(fd, file.bytes.data() + got, file.bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ok = false;
      else got += size_t(n);
    }
  }
  ::close(fd);
  if (ok) file.hash = hashBytes(file.bytes.data(), file.bytes.size());
  return ok;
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
                uint16_t (*codeOf)(size_t), std::vector<uint8_t>& bits) {
  size_t glyphBytes = size_t(cellWidth / 8 * CELL_HEIGHT);
  bits.assign(count * glyphBytes, 0);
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
                  bits.data() + i * glyphBytes);
    }
    ft.doneFace(face);
  }
  ft.doneFreeType(library);
  return ok;
}

// --- the glyph cache -----------------------------------------------------------------
//
// A rendered table is kept in a file of its own in the cache folder, named after the font
// kind and a hash of the font's path:
//   "V2PGLYF1", cell width (u32), glyph count (u32), the font's size (u64), modification
//   time (seconds and nanoseconds, i64 each) and content hash (u64), its path (u32 length
//   and the bytes), the glyphs, and a hash of everything before it (u64); little-endian.
// It is used only when every field matches the font file as it is now and the hash is
// right; anything else (stale, damaged, cut short, not a regular file) is rendered afresh
// and written again, through a temporary file renamed into place.

constexpr char CACHE_MAGIC[8] = {'V', '2', 'P', 'G', 'L', 'Y', 'F', '1'};

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void putU64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The cache file's bytes before the glyphs: what a valid file must start with.
std::vector<uint8_t> cacheHeader(const std::string& path, const FontFile& font, int cellWidth,
                                 size_t count) {
  std::vector<uint8_t> h(CACHE_MAGIC, CACHE_MAGIC + 8);
  putU32(h, uint32_t(cellWidth));
  putU32(h, uint32_t(count));
  putU64(h, font.size);
  putU64(h, uint64_t(font.mtimeSeconds));
  putU64(h, uint64_t(font.mtimeNanoseconds));
  putU64(h, font.hash);
  putU32(h, uint32_t(path.size()));
  h.insert(h.end(), path.begin(), path.end());
  return h;
}

std::string cacheFilePath(const std::string& folder, const std::string& path, bool kanji) {
  char name[48];
  std::snprintf(name, sizeof name, "%s-%016llx.glyphs", kanji ? "kanji" : "ank",
                static_cast<unsigned long long>(
                    hashBytes(reinterpret_cast<const uint8_t*>(path.data()), path.size())));
  return folder + "/" + name;
}

bool readCache(const std::string& file, const std::vector<uint8_t>& header, size_t bitsSize,
               std::vector<uint8_t>& bits) {
  FontFile cached;
  if (!readRegularFile(file, cached)) return false;
  const std::vector<uint8_t>& b = cached.bytes;
  if (b.size() != header.size() + bitsSize + 8) return false;
  if (!std::equal(header.begin(), header.end(), b.begin())) return false;
  uint64_t stored = 0;
  for (int i = 0; i < 8; ++i) stored |= uint64_t(b[b.size() - 8 + size_t(i)]) << (8 * i);
  if (stored != hashBytes(b.data(), b.size() - 8)) return false;
  bits.assign(b.begin() + long(header.size()), b.end() - 8);
  return true;
}

// Writes the cache file through a temporary file in the same folder, renamed into place
// when complete.  Failing to write a cache costs nothing but the next start's rendering.
void writeCache(const std::string& folder, const std::string& file,
                const std::vector<uint8_t>& header, const std::vector<uint8_t>& bits) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  std::vector<uint8_t> out = header;
  out.insert(out.end(), bits.begin(), bits.end());
  putU64(out, hashBytes(out.data(), out.size()));
  std::string temp = file + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return;
  size_t put = 0;
  while (put < out.size()) {
    ssize_t n = ::write(fd, out.data() + put, out.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    put += size_t(n);
  }
  bool ok = put == out.size();
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) ::unlink(temp.c_str());
}

// The table of the font at path: from the cache folder when it keeps one of this very
// file, else rendered (and then kept there).  None loaded when the font does not open.
FontTable loadTable(const std::string& path, bool kanji, const std::string& cacheFolder,
                    bool* fromCache) {
  FontTable table;
  if (fromCache) *fromCache = false;
  const int cellWidth = kanji ? 16 : 8;
  const size_t count = kanji ? JIS_CELLS : 256;
  FontFile font;
  if (!readRegularFile(path, font)) return table;
  std::vector<uint8_t> header;
  std::string file;
  if (!cacheFolder.empty()) {
    header = cacheHeader(path, font, cellWidth, count);
    file = cacheFilePath(cacheFolder, path, kanji);
    if (readCache(file, header, count * size_t(cellWidth / 8 * CELL_HEIGHT), table.bits)) {
      table.loaded = true;
      if (fromCache) *fromCache = true;
      return table;
    }
  }
  const FreeType& ft = freeType();
  if (!ft.loaded) {
    table.freeTypeMissing = ft.why;
    return table;
  }
  table.loaded =
      renderFont(ft, font, cellWidth, count, kanji ? jisOfIndex : ankOfIndex, table.bits);
  if (table.loaded && !cacheFolder.empty()) writeCache(cacheFolder, file, header, table.bits);
  return table;
}

// The table for a font path, loaded on first use and kept for the life of the process.
// A font that does not open is warned about once, when first asked for.
const FontTable* fontTable(const std::string& path, bool kanji) {
  static std::map<std::string, std::unique_ptr<FontTable>> cache[2];
  auto& slot = cache[kanji][path];
  if (slot) return slot.get();
  slot = std::make_unique<FontTable>(loadTable(path, kanji, config().glyphCacheFolder, nullptr));
  const char* kind = kanji ? "16-dot kanji (JIS X 0208)" : "8x16 single-byte (JIS X 0201)";
  if (!slot->loaded && !slot->freeTypeMissing.empty())
    std::fprintf(stderr,
                 "v2pedit: cannot load FreeType (%s), which renders the %s font \"%s\". "
                 "Its characters are shown blank.\n",
                 slot->freeTypeMissing.c_str(), kind, path.c_str());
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
  FontTable table = loadTable(fontPath, kanji, cacheFolder, &t.fromCache);
  t.bits = std::move(table.bits);
  t.loaded = table.loaded;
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
