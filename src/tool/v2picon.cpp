// v2picon SCREEN.png ICON.png: the program's icon, its desktop emblem ("V2P" over "EDT")
// as the editor itself draws it.  SCREEN.png is a headless shot of the editor's main menu;
// the desktop pattern is anchored to the screen's origin, so the 16x16 cell at the
// bottom-right corner is one whole tile of it.  That tile, scaled up 8 times without
// smoothing, is the 128x128 icon.  The build makes it; nothing here knows the pattern.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <vector>

namespace {

constexpr int SCREEN_WIDTH = 640, SCREEN_HEIGHT = 400, TILE = 16, SCALE = 8;

int fail(const char* what, const char* path) {
  std::fprintf(stderr, "v2picon: %s: %s\n", path, what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: v2picon SCREEN.png ICON.png\n");
    return 2;
  }
  png_image in{};
  in.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&in, argv[1])) return fail(in.message, argv[1]);
  in.format = PNG_FORMAT_RGBA;
  if (int(in.width) != SCREEN_WIDTH || int(in.height) != SCREEN_HEIGHT) {
    png_image_free(&in);
    return fail("not a 640x400 shot of the screen", argv[1]);
  }
  std::vector<uint32_t> screen(SCREEN_WIDTH * SCREEN_HEIGHT);
  if (!png_image_finish_read(&in, nullptr, screen.data(), 0, nullptr))
    return fail(in.message, argv[1]);

  // The tile holds the ground and the emblem, two colours and no more: anything else
  // (a window or the pointer over the corner) is not the emblem.
  const int x0 = SCREEN_WIDTH - TILE, y0 = SCREEN_HEIGHT - TILE;
  std::set<uint32_t> colours;
  for (int y = 0; y < TILE; ++y)
    for (int x = 0; x < TILE; ++x) colours.insert(screen[(y0 + y) * SCREEN_WIDTH + x0 + x]);
  if (colours.size() != 2) return fail("the bottom-right tile is not the desktop's emblem", argv[1]);

  std::vector<uint32_t> icon(TILE * SCALE * TILE * SCALE);
  for (int y = 0; y < TILE * SCALE; ++y)
    for (int x = 0; x < TILE * SCALE; ++x)
      icon[y * TILE * SCALE + x] = screen[(y0 + y / SCALE) * SCREEN_WIDTH + x0 + x / SCALE];
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = out.height = TILE * SCALE;
  out.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&out, argv[2], 0, icon.data(), 0, nullptr))
    return fail(out.message, argv[2]);
  return 0;
}
