// Screenshots and plane dumps taken by the input script: a known plane picture through a
// palette that uses every level of every channel, decoded back from the PNG pixel for
// pixel; the text screen and the driver's pointer on it; the dump's bytes.
#include <gtest/gtest.h>
#include <png.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "host/fake_program.h"
#include "host/headless.h"
#include "host/script.h"
#include "host/shot.h"
#include "machine/console/console.h"
#include "machine/lio/lio.h"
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
using testing_support::colourAt;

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
  testing_support::fillPlanes(rng);
  std::vector<uint8_t> expected = testing_support::planeBytes();
  std::string path = dir + "/planes.bin";
  run("vram " + path + "\n");
  std::vector<uint8_t> dump = testing_support::readFile(path);
  ASSERT_EQ(dump.size(), 4u * 32000u);
  EXPECT_TRUE(dump == expected);
  // Plane order: A800h, B000h, B800h, E000h.
  EXPECT_EQ(dump[32000 * 3 + 5], *machine::at(0xE000, 5));
  EXPECT_EQ(dump[32000 * 1 + 7], *machine::at(0xB000, 7));
}

// A picture that cannot be written costs the user nothing: whatever the target is, a
// failure leaves it as it was, a FIFO or device stays what it is and a link stays a
// link.  Each case names a target, says whether the picture gets there, and what the
// folder holds afterwards.
namespace fs = std::filesystem;

struct Kept {
  fs::file_type type;
  std::string bytes;  // for a regular file
};

// What the folder holds: name -> type and content (a link as its target's name).
std::map<std::string, Kept> folderState(const std::string& dir) {
  std::map<std::string, Kept> m;
  for (const auto& e : fs::directory_iterator(dir)) {
    fs::file_status st = fs::symlink_status(e.path());
    Kept k{st.type(), ""};
    if (st.type() == fs::file_type::regular) {
      std::vector<uint8_t> b = testing_support::readFile(e.path().string());
      k.bytes.assign(b.begin(), b.end());
    } else if (st.type() == fs::file_type::symlink) {
      k.bytes = fs::read_symlink(e.path()).string();
    }
    m[e.path().filename().string()] = k;
  }
  return m;
}

bool sameFolder(const std::map<std::string, Kept>& a, const std::map<std::string, Kept>& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [name, k] : a) {
    auto it = b.find(name);
    if (it == b.end() || it->second.type != k.type || it->second.bytes != k.bytes) return false;
  }
  return true;
}

TEST_F(Shots, AFailedPictureLeavesItsTargetAsItWas) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string& dir)> make;  // the target's path
    const char* says;
  };
  const Case cases[] = {
      {"a regular file on a full disk",
       [](const std::string& d) {
         testing_support::writeFile(d + "/t.bin", std::string("the user's own bytes"));
         return d + "/t.bin";
       },
       "File too large"},
      {"a new file on a full disk", [](const std::string& d) { return d + "/new.bin"; },
       "File too large"},
      {"a link to the full device",
       [](const std::string& d) {
         fs::create_symlink("/dev/full", d + "/full");
         return d + "/full";
       },
       "No space left on device"},
      {"a link to nothing",
       [](const std::string& d) {
         fs::create_symlink(d + "/nowhere", d + "/dangling");
         return d + "/dangling";
       },
       "a symbolic link to nothing"},
      {"a folder",
       [](const std::string& d) {
         fs::create_directory(d + "/sub");
         return d + "/sub";
       },
       "a folder"},
      {"a file the user may not write",
       [](const std::string& d) {
         testing_support::writeFile(d + "/ro.bin", std::string("read-only"));
         fs::permissions(d + "/ro.bin", fs::perms::owner_read);
         return d + "/ro.bin";
       },
       geteuid() == 0 ? nullptr : "Permission denied"},
      {"a missing folder", [](const std::string& d) { return d + "/no/such.bin"; },
       "No such file or directory"},
  };
  for (const Case& c : cases) {
    if (!c.says) continue;  // root may write any file
    std::string d = testing_support::makeTempDir("shot-fail");
    std::string path = c.make(d);
    auto before = folderState(d);
    std::string error;
    // A full disk: any file larger than 1000 bytes fails to grow (EFBIG).
    bool full = std::string(c.says) == "File too large";
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    if (full) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit small = old;
      small.rlim_cur = 1000;
      setrlimit(RLIMIT_FSIZE, &small);
    }
    bool ok = host::writePlaneDump(path, error);
    bool shot = host::writeScreenShot(path, error);
    if (full) setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_FALSE(shot) << c.what;
    EXPECT_NE(error.find("cannot write " + path + ": "), std::string::npos) << c.what << ": " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    EXPECT_TRUE(sameFolder(before, folderState(d))) << c.what << ": the folder changed";
  }
  // The device itself is still there after a failed write to it.
  std::string error;
  EXPECT_FALSE(host::writePlaneDump("/dev/full", error));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(Shots, PicturesGoThroughLinksAndIntoFifosAndReplaceWholeFiles) {
  std::string d = testing_support::makeTempDir("shot-ok");
  std::vector<uint8_t> planes = testing_support::planeBytes();
  std::string error;

  // A regular file is replaced whole and keeps its permission bits.
  testing_support::writeFile(d + "/old.bin", std::string(200000, 'x'));
  fs::permissions(d + "/old.bin", fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::group_read);
  ASSERT_TRUE(host::writePlaneDump(d + "/old.bin", error)) << error;
  EXPECT_EQ(testing_support::readFile(d + "/old.bin"), planes);
  EXPECT_EQ(fs::status(d + "/old.bin").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A link stays a link; the file it names gets the picture.
  testing_support::writeFile(d + "/real.png", std::string("old"));
  fs::create_symlink("real.png", d + "/link.png");
  ASSERT_TRUE(host::writeScreenShot(d + "/link.png", error)) << error;
  EXPECT_TRUE(fs::is_symlink(d + "/link.png"));
  EXPECT_EQ(fs::read_symlink(d + "/link.png"), "real.png");
  EXPECT_EQ(decodePng(d + "/real.png").size(), 640u * 400u);

  // A FIFO is written as a stream, to whoever reads it, and stays a FIFO.
  ASSERT_EQ(mkfifo((d + "/pipe").c_str(), 0600), 0);
  std::vector<uint8_t> got;
  std::thread reader([&] { got = testing_support::readFile(d + "/pipe"); });
  EXPECT_TRUE(host::writePlaneDump(d + "/pipe", error)) << error;
  reader.join();
  EXPECT_EQ(got, planes);
  EXPECT_TRUE(fs::is_fifo(d + "/pipe"));

  // No temporary file is left behind.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(d)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"link.png", "old.bin", "pipe", "real.png"}));
}

// The executable: a `shot` that cannot be written ends the run with status 2 and a
// message naming the line, and the device stays where it was.
TEST(ShotRun, FailedShotEndsTheRunWithStatusTwo) {
  std::string dir = testing_support::makeTempDir("shot-run");
  auto r = testing_support::runEditor(dir, {"V2PEDIT_FRONTEND=headless"}, {},
                                      "# full\nshot /dev/full\nkey ESC\n");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("input script line 2: cannot write /dev/full: No space left on device"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  auto v = testing_support::runEditor(dir, {"V2PEDIT_FRONTEND=headless"}, {},
                                      "vram " + dir + "/no/such/folder.bin\n");
  EXPECT_EQ(v.status, 2) << v.err;
  EXPECT_NE(v.err.find("input script line 1: cannot write"), std::string::npos) << v.err;
}

}  // namespace
