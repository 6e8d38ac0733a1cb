// What a headless start loads: only the libraries the run uses.  FreeType is opened when
// a font must be rendered (no glyph table in the cache), libpng when a picture is written,
// SDL never; the C++ runtime is the executable's own where the build links it so.  The
// dynamic linker's own record (LD_DEBUG=files) names every library it loads, as needed
// or by dlopen.  A library that cannot be loaded costs only what needed it, with a clear
// message.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::makeTempDir;
using testing_support::runEditor;

bool loads(const std::string& record, const std::string& library) {
  return record.find("file=" + library) != std::string::npos;
}

// A cache folder holding the glyph tables, as after any first run.
std::string warmCache() {
  std::string cache = makeTempDir("startup-cache");
  auto r = runEditor(makeTempDir("startup-warm"),
                     {"XDG_CACHE_HOME=" + cache, "V2PEDIT_FRONTEND=headless", "V2PEDIT_SCRIPT=-"},
                     {}, "key ESC\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(cache + "/v2pedit")) << r.err;
  return cache;
}

TEST(Startup, AHeadlessRunLoadsOnlyTheLibrariesItUses) {
  const std::string warm = warmCache();
  struct Case {
    const char* what;
    const char* script;
    bool cached;  // the glyph tables are in the cache folder
    bool freeType, png;  // opened: to render the fonts, to write a picture
  };
  const Case cases[] = {
      {"the title, glyphs cached", "key ESC\n", true, false, false},
      {"the title, nothing cached", "key ESC\n", false, true, false},
      {"a shot, glyphs cached", "shot title.png\nkey ESC\n", true, false, true},
  };
  for (const Case& c : cases) {
    std::string dir = makeTempDir("startup");
    std::string cache = c.cached ? warm : makeTempDir("startup-cold");
    auto r = runEditor(dir,
                       {"LD_DEBUG=files", "XDG_CACHE_HOME=" + cache, "V2PEDIT_FRONTEND=headless",
                        "V2PEDIT_SCRIPT=-"},
                       {}, c.script);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err.substr(r.err.size() - 300);
    // The record is there at all: the C library is loaded by every run.
    EXPECT_TRUE(loads(r.err, "libc.so")) << c.what;
    EXPECT_EQ(loads(r.err, "libfreetype"), c.freeType) << c.what;
    // FreeType brings what it links itself (libpng among them, here zlib and brotli).
    if (!c.freeType) {
      EXPECT_EQ(loads(r.err, "libpng"), c.png) << c.what;
      EXPECT_FALSE(loads(r.err, "libbrotli")) << c.what;
    }
    EXPECT_EQ(loads(r.err, "libz."), c.freeType || c.png) << c.what;
    EXPECT_FALSE(loads(r.err, "libSDL2")) << c.what;
#ifdef V2P_STATIC_CXX_RUNTIME
    EXPECT_FALSE(loads(r.err, "libstdc++")) << c.what;
    EXPECT_FALSE(loads(r.err, "libgcc_s")) << c.what;
#endif
    EXPECT_EQ(fs::exists(dir + "/title.png"), c.png) << c.what;
  }
}

// FreeType and libpng as the dynamic linker finds them first: files of those names that
// are no library.  A start with its glyph tables cached never notices; a start that must
// render, or a shot, says which library failed and why.
TEST(Startup, ALibraryThatDoesNotLoadCostsOnlyWhatNeedsIt) {
  const std::string warm = warmCache();
  std::string fakes = makeTempDir("startup-fakes");
  testing_support::writeFile(fakes + "/libfreetype.so.6", std::string("not a library\n"));
  testing_support::writeFile(fakes + "/libpng16.so.16", std::string("not a library\n"));
  struct Case {
    const char* what;
    const char* script;
    bool cached;
    int status;
    std::vector<std::string> messages;  // each on stderr, in this order
  };
  const Case cases[] = {
      {"glyphs cached", "key ESC\n", true, 0, {}},
      {"nothing cached",
       "key ESC\n",
       false,
       0,
       {"v2pedit: cannot load FreeType (" + fakes + "/libfreetype.so.6: ",
        "), which renders the 16-dot kanji (JIS X 0208) font \"",
        "\". Its characters are shown blank.\n",
        "v2pedit: cannot load FreeType (" + fakes + "/libfreetype.so.6: ",
        "), which renders the 8x16 single-byte (JIS X 0201) font \"",
        "\". Its characters are shown blank.\n"}},
      {"a shot",
       "shot title.png\nkey ESC\n",
       true,
       2,
       {"v2pedit: input script line 1: cannot write title.png: cannot load libpng (" + fakes +
        "/libpng16.so.16: "}},
  };
  for (const Case& c : cases) {
    std::string dir = makeTempDir("startup-missing");
    std::string cache = c.cached ? warm : makeTempDir("startup-cold");
    auto r = runEditor(dir,
                       {"LD_LIBRARY_PATH=" + fakes, "XDG_CACHE_HOME=" + cache,
                        "V2PEDIT_FRONTEND=headless", "V2PEDIT_SCRIPT=-"},
                       {}, c.script);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    size_t at = 0;
    for (const std::string& m : c.messages) {
      size_t found = r.err.find(m, at);
      EXPECT_NE(found, std::string::npos) << c.what << ": no \"" << m << "\" in\n" << r.err;
      if (found != std::string::npos) at = found + m.size();
    }
    if (c.messages.empty()) {
      EXPECT_EQ(r.err.find("cannot load"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir + "/title.png")) << c.what;
  }
}

}  // namespace
