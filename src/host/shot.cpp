// Screenshots through libpng's simplified API, and plane dumps.  The PNG has no alpha:
// the machine's screen is opaque, and viewers then show it the same everywhere.
#include "host/shot.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/render.h"
#include "machine/memory.h"

namespace host {

bool writePng(const std::string& path, const uint32_t* rgba, std::string& error) {
  std::vector<uint8_t> rgb(SCREEN_PIXELS * 3);
  for (size_t i = 0; i < SCREEN_PIXELS; ++i) {
    rgb[3 * i] = uint8_t(rgba[i]);
    rgb[3 * i + 1] = uint8_t(rgba[i] >> 8);
    rgb[3 * i + 2] = uint8_t(rgba[i] >> 16);
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = SCREEN_WIDTH;
  image.height = SCREEN_HEIGHT;
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) {
    error = "cannot write " + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

bool writeScreenShot(const std::string& path, std::string& error) {
  std::vector<uint32_t> frame(SCREEN_PIXELS);
  renderScreen(frame.data());
  return writePng(path, frame.data(), error);
}

bool writePlaneDump(const std::string& path, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = true;
  for (int i = 0; i < 4; ++i)
    ok = ok && std::fwrite(machine::plane(i), 1, machine::PLANE_SIZE, f) == machine::PLANE_SIZE;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) error = "cannot write " + path + ": " + std::strerror(errno);
  return ok;
}

}  // namespace host
