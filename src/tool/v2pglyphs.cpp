// v2pglyphs KANJI_FONT ANK_FONT FOLDER: writes the character generator's two glyph tables,
// rendered from the fonts exactly as the machine renders them at power-on, into
// FOLDER/shnmk16.glyphs (8,836 cells of 16x16 in JIS order, 32 bytes each) and
// FOLDER/shnm8x16r.glyphs (256 cells of 8x16, 16 bytes each).  A build without FreeType
// (the browser's) reads these files in place of the fonts: the same glyphs bit for bit.
#include <cstdio>
#include <string>

#include "machine/cg.h"

namespace {

bool writeTable(const std::string& font, bool kanji, const std::string& path) {
  machine::cg::GlyphTable t = machine::cg::loadGlyphTable(font, kanji, "");
  if (!t.loaded) {
    std::fprintf(stderr, "v2pglyphs: cannot render the font \"%s\"\n", font.c_str());
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(t.bits.data(), 1, t.bits.size(), f) == t.bits.size();
  ok = (f && std::fclose(f) == 0) && ok;
  if (!ok) std::fprintf(stderr, "v2pglyphs: cannot write %s\n", path.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: v2pglyphs KANJI_FONT ANK_FONT FOLDER\n");
    return 2;
  }
  std::string folder = argv[3];
  bool ok = writeTable(argv[1], true, folder + "/shnmk16.glyphs");
  ok = writeTable(argv[2], false, folder + "/shnm8x16r.glyphs") && ok;
  return ok ? 0 : 1;
}
