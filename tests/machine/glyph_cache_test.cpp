// The glyph tables kept in the cache folder between runs: the same glyphs bit for bit as
// rendering afresh, used only while the font file is the one they were rendered from, and
// rendered again (and rewritten) when the cache is damaged, stale or not a regular file.
// Fonts that are not regular files are refused without blocking.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "machine/cg.h"
#include "machine/machine.h"
#include "support/support.h"

namespace {

namespace cg = machine::cg;
namespace fs = std::filesystem;

const std::string KANJI = machine::Config{}.kanjiFont, ANK = machine::Config{}.ankFont;

std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The one cache file of the folder (the tests give each case a folder of its own).
std::string cacheFile(const std::string& folder) {
  std::string found;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".glyphs") found = e.path().string();
  return found;
}

TEST(GlyphCache, CachedGlyphsAreTheRenderedOnesBitForBit) {
  for (bool kanji : {false, true}) {
    const std::string& font = kanji ? KANJI : ANK;
    cg::GlyphTable fresh = cg::loadGlyphTable(font, kanji, "");
    ASSERT_TRUE(fresh.loaded);
    EXPECT_FALSE(fresh.fromCache);
    EXPECT_EQ(fresh.bits.size(), kanji ? 94u * 94 * 32 : 256u * 16);
    std::string folder = testing_support::makeTempDir("glyphs") + "/v2pedit";
    cg::GlyphTable first = cg::loadGlyphTable(font, kanji, folder);
    EXPECT_FALSE(first.fromCache) << "nothing kept yet";
    EXPECT_EQ(first.bits, fresh.bits);
    ASSERT_FALSE(cacheFile(folder).empty());
    cg::GlyphTable second = cg::loadGlyphTable(font, kanji, folder);
    EXPECT_TRUE(second.fromCache);
    EXPECT_TRUE(second.loaded);
    EXPECT_EQ(second.bits, fresh.bits);
    // Only the cache file: the temporary file it was written through is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  }
}

TEST(GlyphCache, DamagedCacheIsRenderedAgainAndRewritten) {
  const cg::GlyphTable fresh = cg::loadGlyphTable(ANK, false, "");
  struct Case {
    const char* what;
    std::function<void(const std::string&)> damage;
  } cases[] = {
      {"a glyph byte changed",
       [](const std::string& f) {
         auto b = fileBytes(f);
         b[b.size() - 100] ^= 0x10;
         writeBytes(f, b);
       }},
      {"the checksum changed",
       [](const std::string& f) {
         auto b = fileBytes(f);
         b.back() ^= 1;
         writeBytes(f, b);
       }},
      {"cut short by a byte",
       [](const std::string& f) {
         auto b = fileBytes(f);
         b.pop_back();
         writeBytes(f, b);
       }},
      {"a byte too many",
       [](const std::string& f) {
         auto b = fileBytes(f);
         b.push_back(0);
         writeBytes(f, b);
       }},
      {"another magic", [](const std::string& f) {
         auto b = fileBytes(f);
         b[0] = 'X';
         writeBytes(f, b);
       }},
      {"empty", [](const std::string& f) { writeBytes(f, {}); }},
      {"a FIFO", [](const std::string& f) {
         fs::remove(f);
         ASSERT_EQ(mkfifo(f.c_str(), 0600), 0);
       }},
  };
  for (const Case& c : cases) {
    std::string folder = testing_support::makeTempDir("glyphs");
    ASSERT_FALSE(cg::loadGlyphTable(ANK, false, folder).fromCache);
    std::string file = cacheFile(folder);
    ASSERT_FALSE(file.empty());
    c.damage(file);
    cg::GlyphTable t = cg::loadGlyphTable(ANK, false, folder);
    EXPECT_TRUE(t.loaded) << c.what;
    EXPECT_FALSE(t.fromCache) << c.what;
    EXPECT_EQ(t.bits, fresh.bits) << c.what;
    EXPECT_TRUE(fs::is_regular_file(file)) << c.what << ": written again";
    cg::GlyphTable again = cg::loadGlyphTable(ANK, false, folder);
    EXPECT_TRUE(again.fromCache) << c.what;
    EXPECT_EQ(again.bits, fresh.bits) << c.what;
  }
}

TEST(GlyphCache, ACacheOfAnotherVersionOfTheFontIsNotUsed) {
  struct Case {
    const char* what;
    std::function<void(const std::string& font)> change;
  } cases[] = {
      {"touched: a new modification time",
       [](const std::string& font) {
         struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 5}};
         ASSERT_EQ(utimensat(AT_FDCWD, font.c_str(), times, 0), 0);
       }},
      {"the same size and time, other bytes",
       [](const std::string& font) {
         struct stat before;
         ASSERT_EQ(stat(font.c_str(), &before), 0);
         auto b = fileBytes(font);
         b[4] ^= 0x01;  // the gzip header's time stamp: the font is the same
         writeBytes(font, b);
         struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, font.c_str(), times, 0), 0);
       }},
      {"another font's bytes", [](const std::string& font) {
         auto b = fileBytes(KANJI);
         struct stat before;
         ASSERT_EQ(stat(font.c_str(), &before), 0);
         writeBytes(font, b);
         struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, font.c_str(), times, 0), 0);
       }},
  };
  for (const Case& c : cases) {
    std::string dir = testing_support::makeTempDir("glyphs");
    std::string font = dir + "/ank.pcf.gz", folder = dir + "/cache";
    fs::copy_file(ANK, font);
    ASSERT_FALSE(cg::loadGlyphTable(font, false, folder).fromCache);
    cg::GlyphTable kept = cg::loadGlyphTable(font, false, folder);
    ASSERT_TRUE(kept.fromCache);
    // Copied just now: a change in the same tick of the clock could leave every stamp of
    // the file as it is, so only its bytes can say it is unchanged.
    EXPECT_TRUE(kept.fontRead) << c.what;
    c.change(font);
    cg::GlyphTable t = cg::loadGlyphTable(font, false, folder);
    EXPECT_FALSE(t.fromCache) << c.what;
    EXPECT_EQ(t.bits, cg::loadGlyphTable(font, false, "").bits) << c.what;
    EXPECT_TRUE(cg::loadGlyphTable(font, false, folder).fromCache) << c.what << ": rewritten";
  }
  // The same bytes under another path are another font: a cache file of their own.
  std::string dir = testing_support::makeTempDir("glyphs");
  fs::copy_file(ANK, dir + "/a.pcf.gz");
  fs::copy_file(ANK, dir + "/b.pcf.gz");
  ASSERT_FALSE(cg::loadGlyphTable(dir + "/a.pcf.gz", false, dir + "/cache").fromCache);
  EXPECT_FALSE(cg::loadGlyphTable(dir + "/b.pcf.gz", false, dir + "/cache").fromCache);
  EXPECT_TRUE(cg::loadGlyphTable(dir + "/a.pcf.gz", false, dir + "/cache").fromCache);
}

// A table kept for the very font file it was rendered from, unchanged since, is used
// without reading the font: the installed fonts last changed long before any test ran.
// A link to them is that file too; pointed at a copy (another file, changed just now),
// the copy's bytes say whether the table is still its own.
TEST(GlyphCache, ATableOfTheVeryFontFileIsUsedWithoutReadingTheFont) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir, const std::string& link)> change;
    bool fromCache, fontRead;
  };
  auto pointAt = [](const std::string& link, const std::string& target) {
    fs::remove(link);
    fs::create_symlink(target, link);
  };
  // A copy of the installed font with its modification time, its bytes changed or not.
  auto copyOf = [](const std::string& dir, bool otherBytes) {
    std::string copy = dir + "/copy.pcf.gz";
    auto b = fileBytes(ANK);
    if (otherBytes) b[4] ^= 0x01;  // the gzip header's time stamp: the font is the same
    writeBytes(copy, b);
    struct stat st;
    EXPECT_EQ(stat(ANK.c_str(), &st), 0);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    EXPECT_EQ(utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
    return copy;
  };
  const Case cases[] = {
      {"the same file", [](const std::string&, const std::string&) {}, true, false},
      {"a copy of the same bytes and time",
       [&](const std::string& dir, const std::string& link) { pointAt(link, copyOf(dir, false)); },
       true, true},
      {"a copy of the same size and time, other bytes",
       [&](const std::string& dir, const std::string& link) { pointAt(link, copyOf(dir, true)); },
       false, true},
  };
  for (const Case& c : cases) {
    std::string dir = testing_support::makeTempDir("glyphs");
    std::string link = dir + "/font.pcf.gz", folder = dir + "/cache";
    fs::create_symlink(ANK, link);
    cg::GlyphTable first = cg::loadGlyphTable(link, false, folder);
    ASSERT_FALSE(first.fromCache) << c.what;
    EXPECT_TRUE(first.fontRead) << c.what << ": rendered";
    cg::GlyphTable again = cg::loadGlyphTable(link, false, folder);
    EXPECT_TRUE(again.fromCache) << c.what;
    EXPECT_FALSE(again.fontRead) << c.what;
    c.change(dir, link);
    cg::GlyphTable t = cg::loadGlyphTable(link, false, folder);
    EXPECT_EQ(t.fromCache, c.fromCache) << c.what;
    EXPECT_EQ(t.fontRead, c.fontRead) << c.what;
    EXPECT_EQ(t.bits, cg::loadGlyphTable(link, false, "").bits) << c.what;
    EXPECT_TRUE(cg::loadGlyphTable(link, false, folder).fromCache) << c.what << ": kept";
  }
}

// The machine reads a kept table's glyphs from the checked file a row at a time, when a
// glyph of the row is first asked for: every glyph is the rendered one, in whatever order
// they are asked for.  A file cut short during the run leaves the rows not yet read
// blank, never a crash; rows already read stay.
TEST(GlyphCache, TheMachineShowsKeptGlyphsAsRendered) {
  std::string dir = testing_support::makeTempDir("glyphs");
  std::string kanji = dir + "/kanji.pcf.gz", ank = dir + "/ank.pcf.gz", folder = dir + "/cache";
  fs::create_symlink(KANJI, kanji);
  fs::create_symlink(ANK, ank);
  const cg::GlyphTable kanjiTable = cg::loadGlyphTable(kanji, true, folder);
  const cg::GlyphTable ankTable = cg::loadGlyphTable(ank, false, folder);
  ASSERT_TRUE(kanjiTable.loaded && ankTable.loaded);
  ASSERT_TRUE(cg::loadGlyphTable(kanji, true, folder).fromCache);
  machine::Config config;
  config.kanjiFont = kanji;
  config.ankFont = ank;
  config.glyphCacheFolder = folder;
  testing_support::powerOn(config);
  auto kanjiAt = [&](uint16_t jis) {
    size_t i = size_t((jis >> 8) - 0x21) * 94 + size_t((jis & 0xFF) - 0x21);
    return kanjiTable.bits.data() + i * 32;
  };
  // Row 30h first, then the others from the last down.
  for (uint16_t cell = 0x21; cell <= 0x7E; ++cell)
    ASSERT_EQ(std::memcmp(cg::kanjiGlyph(uint16_t(0x3000 | cell)), kanjiAt(0x3000 | cell), 32), 0);
  for (int row = 0x7E; row >= 0x21; --row) {
    if (row == 0x30 || row == 0x31 || row == 0x76 || row == 0x77) continue;  // 31h: below
    for (int cell = 0x7E; cell >= 0x21; --cell) {
      uint16_t jis = uint16_t(row << 8 | cell);
      ASSERT_EQ(std::memcmp(cg::kanjiGlyph(jis), kanjiAt(jis), 32), 0) << std::hex << jis;
    }
  }
  for (int n = 255; n >= 0; --n)
    ASSERT_EQ(std::memcmp(cg::ankGlyph(uint8_t(n)), ankTable.bits.data() + n * 16, 16), 0) << n;
  // The kept file cut short: row 31h, never asked for, is blank; row 30h is as it was.
  std::string file;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().rfind("kanji-", 0) == 0) file = e.path().string();
  ASSERT_FALSE(file.empty());
  ASSERT_EQ(truncate(file.c_str(), 100), 0);
  bool anyInk = false;
  for (uint16_t cell = 0x21; cell <= 0x7E; ++cell) {
    const uint8_t* g = cg::kanjiGlyph(uint16_t(0x3100 | cell));
    anyInk = anyInk || std::any_of(g, g + 32, [](uint8_t b) { return b != 0; });
    EXPECT_EQ(std::memcmp(cg::kanjiGlyph(uint16_t(0x3000 | cell)), kanjiAt(0x3000 | cell), 32), 0);
  }
  EXPECT_FALSE(anyInk);
  EXPECT_TRUE(std::any_of(kanjiAt(0x3121), kanjiAt(0x317E) + 32, [](uint8_t b) { return b != 0; }))
      << "the font draws row 31h";
  testing_support::powerOn();
}

TEST(GlyphCache, AFontThatIsNoRegularFileIsRefusedWithoutBlocking) {
  std::string dir = testing_support::makeTempDir("glyphs");
  ASSERT_EQ(mkfifo((dir + "/fifo.pcf").c_str(), 0600), 0);
  fs::create_directory(dir + "/folder.pcf");
  fs::create_symlink(dir + "/fifo.pcf", dir + "/link.pcf");
  for (const std::string& font :
       {dir + "/fifo.pcf", dir + "/folder.pcf", dir + "/link.pcf", std::string("/dev/null"),
        dir + "/missing.pcf"}) {
    cg::GlyphTable t = cg::loadGlyphTable(font, true, dir + "/cache");
    EXPECT_FALSE(t.loaded) << font;
    EXPECT_FALSE(fs::exists(dir + "/cache")) << font << ": nothing to keep";
  }
  // A cache folder that cannot be made costs the cache only.
  writeBytes(dir + "/file", {1});
  cg::GlyphTable t = cg::loadGlyphTable(ANK, false, dir + "/file/v2pedit");
  EXPECT_TRUE(t.loaded);
  EXPECT_EQ(t.bits, cg::loadGlyphTable(ANK, false, "").bits);
}

}  // namespace
