// Screenshots and plane dumps taken by the input script: a known plane picture through a
// palette that uses every level of every channel, decoded back from the PNG pixel for
// pixel; the text screen and the driver's pointer on it; the dump's bytes.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/fake_program.h"
#include "host/headless.h"
#include "host/script.h"
#include "machine/console.h"
#include "machine/lio.h"
#include "machine/memory.h"
#include "machine/mouse_driver.h"
#include "support/support.h"

namespace {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

std::vector<Rgb> decodePng(const std::string& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << path << ": " << image.message;
    return {};
  }
  EXPECT_EQ(image.width, 640u);
  EXPECT_EQ(image.height, 400u);
  image.format = PNG_FORMAT_RGB;
  std::vector<Rgb> pixels(PNG_IMAGE_SIZE(image) / 3);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    ADD_FAILURE() << path << ": " << image.message;
    return {};
  }
  return pixels;
}

// Colour number of pixel (x, y), from the planes as the machine shows them.
int colourAt(int x, int y) {
  int c = 0;
  for (int p = 0; p < 4; ++p)
    if (machine::plane(p)[y * 80 + x / 8] & (0x80 >> (x % 8))) c |= 1 << p;
  return c;
}

Rgb paletteRgb(int colour) {
  uint16_t code = machine::lio::state.palette[colour];
  return Rgb{uint8_t(((code >> 4) & 15) * 17), uint8_t(((code >> 8) & 15) * 17),
             uint8_t((code & 15) * 17)};
}

class Shots : public ::testing::Test {
 protected:
  std::string dir = testing_support::makeTempDir("shot");

  void SetUp() override {
    testing_support::powerOn();
    machine::console::state.functionKeyRowShown = false;  // the text screen is blank
    // Every 4-bit level of green, red and blue appears in some entry.
    for (int i = 0; i < 16; ++i)
      machine::lio::state.palette[i] =
          uint16_t(i << 8 | ((i * 7 + 3) % 16) << 4 | ((i * 11 + 5) % 16));
    // Colours that change within a byte, so the bit order shows.
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 640; ++x) {
        int c = (x * 3 + y * 5 + (x >> 3)) & 15;
        for (int p = 0; p < 4; ++p) {
          uint8_t& b = machine::plane(p)[y * 80 + x / 8];
          if (c & (1 << p)) b |= uint8_t(0x80 >> (x % 8));
          else b &= uint8_t(~(0x80 >> (x % 8)));
        }
      }
  }
  void TearDown() override {
    host::headless::stop();
    machine::console::setHostOutput({});
  }

  void run(const std::string& script) {
    std::vector<host::Step> steps;
    std::string error;
    ASSERT_TRUE(host::parseScript(script, steps, error)) << error;
    host::headless::start(steps);
    host_test::FakeProgram p;
    for (int i = 0; i < 100 && host::headless::state.next < steps.size(); ++i) p.turn();
    ASSERT_EQ(host::headless::state.next, steps.size());
  }
};

TEST_F(Shots, PngIsThePlanesThroughThePalette) {
  std::string path = dir + "/planes.png";
  run("shot " + path + "\n");
  std::vector<Rgb> png = decodePng(path);
  ASSERT_EQ(png.size(), 640u * 400u);
  int wrong = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x)
      if (!(png[y * 640 + x] == paletteRgb(colourAt(x, y))) && ++wrong < 5)
        ADD_FAILURE() << "pixel " << x << "," << y;
  EXPECT_EQ(wrong, 0);
  // By hand: pixel (0, 0) has colour 0, whose entry is green 0, red 3, blue 5.
  EXPECT_EQ(png[0], (Rgb{51, 0, 85}));
}

TEST_F(Shots, PngShowsTheTextScreenAndThePointer) {
  machine::console::setHostOutput([](const std::string&) {});  // keep the test's stdout quiet
  const char text[] = "\x1B[5;3HAB";  // "AB" at row 5, column 3
  machine::console::writeStandardOutput(reinterpret_cast<const uint8_t*>(text),
                                        sizeof text - 1);
  machine::mouse::setHostPosition(300, 200);
  machine::Registers r;
  r.ax = 1;  // show the pointer: the driver draws it into the planes
  machine::raiseInterrupt(0x33, r);
  ASSERT_TRUE(machine::mouse::state.shown);

  std::string path = dir + "/screen.png";
  run("shot " + path + "\n");
  std::vector<Rgb> png = decodePng(path);
  ASSERT_EQ(png.size(), 640u * 400u);

  // Text cells are white where the glyph has dots; the graphics show elsewhere.
  int white = 0;
  for (int y = 4 * 16; y < 5 * 16; ++y)
    for (int x = 2 * 8; x < 4 * 8; ++x) white += png[y * 640 + x] == Rgb{255, 255, 255};
  EXPECT_GT(white, 10);
  EXPECT_EQ(png[0], paletteRgb(colourAt(0, 0)));
  // The pointer: its pixels in the pointer's colours, at the pointer's place.
  int checked = 0;
  for (int row = 0; row < machine::mouse::POINTER_HEIGHT; ++row)
    for (int col = 0; col < machine::mouse::POINTER_WIDTH; ++col) {
      int c = machine::mouse::pointerColour(col, row);
      if (c < 0) continue;
      EXPECT_EQ(png[(200 + row) * 640 + 300 + col], paletteRgb(c)) << col << "," << row;
      ++checked;
    }
  EXPECT_GT(checked, 20);
}

TEST_F(Shots, VramIsTheFourPlanesInOrder) {
  std::mt19937 rng(7);
  for (int p = 0; p < 4; ++p)
    for (uint32_t i = 0; i < machine::PLANE_SIZE; ++i) machine::plane(p)[i] = uint8_t(rng());
  std::vector<uint8_t> expected;
  for (int p = 0; p < 4; ++p)
    expected.insert(expected.end(), machine::plane(p), machine::plane(p) + machine::PLANE_SIZE);
  std::string path = dir + "/planes.bin";
  run("vram " + path + "\n");
  std::vector<uint8_t> dump = testing_support::readFile(path);
  ASSERT_EQ(dump.size(), 4u * 32000u);
  EXPECT_TRUE(dump == expected);
  // Plane order: A800h, B000h, B800h, E000h.
  EXPECT_EQ(dump[32000 * 3 + 5], *machine::at(0xE000, 5));
  EXPECT_EQ(dump[32000 * 1 + 7], *machine::at(0xB000, 7));
}

}  // namespace
