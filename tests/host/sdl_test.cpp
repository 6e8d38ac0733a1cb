// The SDL front end.  The picture's fit in the window and the mapping of the host pointer
// to screen pixels; the keys; and, under an Xvfb of the test's own with real X input from
// xdotool, clicks, keys, the pointer warp and the window's frames as a program loop sees
// them.  Without Xvfb or xdotool those tests are skipped.
#include <gtest/gtest.h>
#include <SDL.h>
#include <SDL_syswm.h>
#include <png.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include <unistd.h>

#include "host/fake_program.h"
#include "host/render.h"
#include "host/sdl.h"
#include "host/sdl_events.h"
#include "host/sdl_window.h"
#include "host/xvfb.h"
#include "machine/console/console.h"
#include "machine/lio/lio.h"
#include "machine/memory.h"
#include "support/support.h"

namespace {

using host::sdl::Layout;
using host_test::FakeProgram;
using Key = machine::console::Key;

TEST(SdlLayout, LargestIntegerScaleCentredWithBars) {
  struct Case {
    int ow, oh, ww, wh;
    int x, y, w, h;
  };
  const Case cases[] = {
      {1280, 800, 1280, 800, 0, 0, 1280, 800},    // the window as opened at scale 2
      {1500, 900, 1500, 900, 110, 50, 1280, 800},  // bars on all sides
      {1920, 820, 1920, 820, 320, 10, 1280, 800},  // height decides
      {640, 400, 640, 400, 0, 0, 640, 400},
      {2560, 1600, 1280, 800, 0, 0, 2560, 1600},  // HiDPI: two pixels a point
      {600, 400, 600, 400, 0, 12, 600, 375},      // too small: shrunk, same shape
  };
  for (const Case& c : cases) {
    Layout l = host::sdl::fitPicture(c.ow, c.oh, c.ww, c.wh);
    EXPECT_EQ(l.x, c.x) << c.ow << "x" << c.oh;
    EXPECT_EQ(l.y, c.y) << c.ow << "x" << c.oh;
    EXPECT_EQ(l.width, c.w) << c.ow << "x" << c.oh;
    EXPECT_EQ(l.height, c.h) << c.ow << "x" << c.oh;
  }
}

TEST(SdlLayout, EveryScreenPixelRoundTripsThroughTheWindow) {
  const Layout layouts[] = {
      host::sdl::fitPicture(1280, 800, 1280, 800), host::sdl::fitPicture(1501, 903, 1501, 903),
      host::sdl::fitPicture(640, 400, 640, 400),   host::sdl::fitPicture(2560, 1600, 1280, 800),
      host::sdl::fitPicture(3000, 1700, 1500, 850),
  };
  for (const Layout& l : layouts) {
    int wrong = 0;
    for (int16_t y = 0; y < 400; ++y)
      for (int16_t x = 0; x < 640; ++x) {
        int px, py;
        int16_t bx, by;
        host::sdl::screenToWindow(l, x, y, px, py);
        host::sdl::windowToScreen(l, px, py, bx, by);
        if ((bx != x || by != y) && ++wrong < 5)
          ADD_FAILURE() << l.outputWidth << "x" << l.outputHeight << ": " << x << "," << y
                        << " came back as " << bx << "," << by;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(SdlLayout, PointsOnTheBarsClampToTheScreenEdge) {
  Layout l = host::sdl::fitPicture(1500, 900, 1500, 900);
  struct Case {
    int px, py;
    int16_t x, y;
  };
  const Case cases[] = {{0, 0, 0, 0},         {109, 49, 0, 0},     {110, 50, 0, 0},
                        {1499, 899, 639, 399}, {1389, 849, 639, 399}, {1390, 850, 639, 399},
                        {-20, 400, 0, 175},    {750, 2000, 320, 399}};
  for (const Case& c : cases) {
    int16_t x, y;
    host::sdl::windowToScreen(l, c.px, c.py, x, y);
    EXPECT_EQ(x, c.x) << c.px << "," << c.py;
    EXPECT_EQ(y, c.y) << c.px << "," << c.py;
  }
}

// The window opens at the largest scale whose framed window fits the usable area.
TEST(SdlLayout, DefaultScaleIsTheLargestThatFitsTheDisplay) {
  struct Case {
    int usableWidth, usableHeight, scale;
  };
  const Case cases[] = {
      {1366, 740, 1},   // a small laptop's screen less its panel: 1280x800 would be cut off
      {1920, 1050, 2},  {1920, 1200, 2},  // 1920x1200 itself leaves no room for a frame
      {2560, 1400, 3},  {3840, 2120, 5},  {1300, 900, 2}, {1295, 900, 1},  // width decides
      {800, 600, 1},    {320, 200, 1},    // never below 1
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::sdl::fittingScale(c.usableWidth, c.usableHeight), c.scale)
        << c.usableWidth << "x" << c.usableHeight;
}

TEST(SdlRenderer, SoftwareRasterisersAreKnownByName) {
  struct Case {
    const char* renderer;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa DRI Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
      {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::sdl::isSoftwareRasteriser(c.renderer), c.software) << c.renderer;
}

// F12's folder: the pictures folder the user has, never a folder that does not exist.
TEST(SdlScreenshots, FolderIsThePicturesFolderElseTheCurrentOne) {
  std::string root = testing_support::makeTempDir("pictures");
  namespace fs = std::filesystem;
  fs::create_directories(root + "/named");
  fs::create_directories(root + "/home/Pictures");
  fs::create_directories(root + "/home/Bilder");
  fs::create_directories(root + "/bare");
  fs::create_directories(root + "/config");
  testing_support::writeFile(root + "/config/user-dirs.dirs",
                             "# written by xdg-user-dirs-update\n"
                             "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                             "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  std::string home = root + "/home", bare = root + "/bare";
  struct Case {
    std::map<std::string, std::string> env;
    std::string folder;
  };
  const Case cases[] = {
      {{{"XDG_PICTURES_DIR", root + "/named"}, {"HOME", home}}, root + "/named"},
      {{{"XDG_PICTURES_DIR", root + "/missing"}, {"HOME", home}}, home + "/Pictures"},
      {{{"XDG_CONFIG_HOME", root + "/config"}, {"HOME", home}}, home + "/Bilder"},
      {{{"HOME", home}}, home + "/Pictures"},
      {{{"HOME", bare}}, "."},
      {{{"XDG_PICTURES_DIR", "relative"}}, "."},
      {{}, "."},
  };
  for (const Case& c : cases) {
    auto env = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(host::sdl::screenshotFolder(env), c.folder) << c.folder;
  }
}

TEST(SdlKeys, PcKeysAsTheMachinesKeys) {
  struct Case {
    SDL_Scancode scancode;
    bool shift;
    Key key;
  };
  const Case cases[] = {
      {SDL_SCANCODE_RETURN, false, Key::RETURN},   {SDL_SCANCODE_KP_ENTER, false, Key::RETURN},
      {SDL_SCANCODE_ESCAPE, false, Key::ESC},      {SDL_SCANCODE_BACKSPACE, false, Key::BS},
      {SDL_SCANCODE_INSERT, false, Key::INS},      {SDL_SCANCODE_DELETE, false, Key::DEL},
      {SDL_SCANCODE_HOME, false, Key::HOME},       {SDL_SCANCODE_HOME, true, Key::SHIFT_HOME},
      {SDL_SCANCODE_END, false, Key::HELP},        {SDL_SCANCODE_PAGEDOWN, false, Key::ROLLUP},
      {SDL_SCANCODE_PAGEUP, false, Key::ROLLDOWN}, {SDL_SCANCODE_F1, false, Key::F1},
      {SDL_SCANCODE_F1, true, Key::SHIFT_F1},      {SDL_SCANCODE_F10, true, Key::SHIFT_F10},
      {SDL_SCANCODE_UP, true, Key::UP},            {SDL_SCANCODE_TAB, false, Key::TAB},
  };
  for (const Case& c : cases) {
    auto key = host::sdl::machineKey(c.scancode, c.shift);
    ASSERT_TRUE(key.has_value()) << SDL_GetScancodeName(c.scancode);
    EXPECT_EQ(*key, c.key) << SDL_GetScancodeName(c.scancode) << (c.shift ? " with Shift" : "");
  }
  // Printable keys come as text; F11 and F12 belong to the window.
  for (SDL_Scancode s : {SDL_SCANCODE_A, SDL_SCANCODE_SPACE, SDL_SCANCODE_F11, SDL_SCANCODE_F12})
    EXPECT_FALSE(host::sdl::machineKey(s, false).has_value()) << SDL_GetScancodeName(s);
}

// Without a display the executable says so in one line: what to do first (set DISPLAY,
// or take the headless front end), SDL's own words after it.  With a display named that
// cannot be reached, the line names it.
TEST(SdlNoDisplay, OneLineLeadingWithWhatToDo) {
  std::string dir = testing_support::makeTempDir("nodisplay");
  struct Case {
    const char* display;
    std::string leads;
  };
  const Case cases[] = {
      {"DISPLAY=",
       "v2pedit: no display to open a window on: set DISPLAY, or use "
       "V2PEDIT_FRONTEND=headless with an input script ("},
      {"DISPLAY=:4093",
       "v2pedit: cannot open a window on DISPLAY=:4093: check that the display runs, or use "
       "V2PEDIT_FRONTEND=headless with an input script ("},
  };
  for (const Case& c : cases) {
    auto r = testing_support::runEditor(
        dir, {c.display, "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "V2PEDIT_FRONTEND=sdl"}, {});
    EXPECT_EQ(r.status, 2) << c.display;
    EXPECT_EQ(r.err.rfind(c.leads, 0), 0u) << r.err;
    // SDL's text follows, in the brackets.
    EXPECT_GT(r.err.size(), c.leads.size() + 2) << r.err;
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.substr(r.err.size() - 2), ")\n") << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// The window is a module of its own: a headless run loads no SDL library, a run with
// the SDL front end does (here it then finds no display).  The dynamic linker's own
// record of every library it loads, as needed or by dlopen, says which.
TEST(SdlModule, OnlyTheSdlFrontEndLoadsSdl) {
  struct Case {
    const char* frontend;
    int status;
    bool loadsSdl;
  };
  const Case cases[] = {{"headless", 0, false}, {"sdl", 2, true}};  // ESC on the title ends
  for (const Case& c : cases) {
    std::string dir = testing_support::makeTempDir("module");
    auto r = testing_support::runEditor(
        dir,
        {"LD_DEBUG=files", "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=",
         std::string("V2PEDIT_FRONTEND=") + c.frontend, "V2PEDIT_SCRIPT=-",
         "XDG_CONFIG_HOME=" + dir},
        {}, "key ESC\n");
    EXPECT_EQ(r.status, c.status) << c.frontend << ": " << r.err.substr(r.err.size() - 300);
    // The record is there at all: the C library is loaded by every run.
    EXPECT_NE(r.err.find("file=libc.so"), std::string::npos) << c.frontend;
    EXPECT_EQ(r.err.find("file=libSDL2") != std::string::npos, c.loadsSdl) << c.frontend;
    if (!c.loadsSdl) {
      EXPECT_EQ(r.err.find("file=libX11"), std::string::npos) << c.frontend;
    }
  }
}

// ---- Under Xvfb ----------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> decodeRgb(const std::string& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  return rgb;
}

// One Xvfb for the tests of a suite; the tests skip without it or without xdotool.
class UnderXvfb : public ::testing::Test {
 protected:
  static inline host_test::XServer* server = nullptr;
  static inline std::string skipReason;

  static void SetUpTestSuite() {
    if (!host_test::haveProgram("xdotool")) {
      skipReason = "xdotool is not installed";
      return;
    }
    server = new host_test::XServer;
    if (!server->start()) {
      skipReason = server->why();
      delete server;
      server = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  void SetUp() override {
    if (!server) X_UNAVAILABLE(skipReason);
  }

  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    EXPECT_EQ(host_test::runTool(args).status, 0) << args[1];
  }

  // xdotool's --shell output as NAME -> value.
  std::map<std::string, int> xdotoolShell(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    std::istringstream out(host_test::runTool(args).out);
    std::map<std::string, int> values;
    std::string line;
    while (std::getline(out, line))
      if (size_t eq = line.find('='); eq != std::string::npos)
        values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    return values;
  }
};

// The front end in this process, driven by a stand-in for the program's loop.
class SdlWindow : public UnderXvfb {
 protected:
  void SetUp() override {
    UnderXvfb::SetUp();
    if (IsSkipped()) return;
    testing_support::powerOn();
    host::sdl::start(2);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(host::sdl::state.window, &info)) << SDL_GetError();
    windowId = std::to_string(info.info.x11.window);
  }
  void TearDown() override {
    if (server) host::sdl::stop();
  }

  // Turns of the program loop until `done`, for at most a few seconds.
  bool turnUntil(FakeProgram& p, const std::function<bool()>& done, int seconds = 10) {
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (Clock::now() > deadline) return false;
      p.turn();
    }
    return true;
  }

  std::string windowId;
};

TEST_F(SdlWindow, TitleIsTheProgramsTitleLine) {
  auto r = host_test::runTool({"xdotool", "getwindowname", windowId});
  EXPECT_EQ(r.out, std::string(host::sdl::WINDOW_TITLE) + "\n");
  EXPECT_STREQ(SDL_GetWindowTitle(host::sdl::state.window),
               "\xC2\xA7 \xE3\x83\xB4\xE3\x82\xA7\xE3\x83\xAB\xE3\x83\x88\xE3\x83\xAA"
               "\xE3\x82\xA2\xEF\xBC\x92\xE3\x83\x91\xE3\x83\xA9\xE3\x83\xA1\xE3\x83\xBC"
               "\xE3\x82\xBF\xEF\xBC\xA5\xEF\xBC\xA4\xEF\xBC\xA9\xEF\xBC\xB4\xEF\xBC\xA5"
               "\xEF\xBC\xB2 \xC2\xA7");
  auto g = xdotoolShell({"getwindowgeometry", "--shell", windowId});
  EXPECT_EQ(g["WIDTH"], 1280);
  EXPECT_EQ(g["HEIGHT"], 800);
}

TEST_F(SdlWindow, ClickReachesTheProgramAtTheMappedPixel) {
  struct Case {
    int width, height;  // window size (0: as opened)
    int clickX, clickY;
    int button;  // X button: 1 left, 3 right
    int16_t x, y;
  };
  const Case cases[] = {
      {0, 0, 301, 123, 1, 150, 61},
      {0, 0, 1279, 799, 3, 639, 399},
      {1500, 900, 311, 151, 1, 100, 50},  // picture at (110, 50), scale 2
      {1500, 900, 5, 5, 1, 0, 0},         // on the bar: the nearest edge
      {700, 450, 30 + 321, 25 + 7, 3, 321, 7},  // scale 1 at (30, 25)
  };
  for (const Case& c : cases) {
    if (c.width) {
      SDL_SetWindowSize(host::sdl::state.window, c.width, c.height);
      FakeProgram p;
      ASSERT_TRUE(turnUntil(p, [&] { return host::sdl::state.layout.outputWidth == c.width; }))
          << "the window did not take the size " << c.width << "x" << c.height;
    }
    xdotool({"mousemove", "--window", windowId, std::to_string(c.clickX),
             std::to_string(c.clickY), "click", std::to_string(c.button)});
    FakeProgram p;
    bool right = c.button == 3;
    auto down = [&] {
      return !p.turns.empty() && (right ? p.turns.back().mouse.right : p.turns.back().mouse.left);
    };
    ASSERT_TRUE(turnUntil(p, down)) << "no press for the click at " << c.clickX << "," << c.clickY;
    EXPECT_EQ(p.turns.back().mouse.x, c.x) << c.clickX << "," << c.clickY;
    EXPECT_EQ(p.turns.back().mouse.y, c.y) << c.clickX << "," << c.clickY;
    EXPECT_EQ(right ? p.turns.back().mouse.left : p.turns.back().mouse.right, false);
    ASSERT_TRUE(turnUntil(p, [&] { return !down(); })) << "no release";
  }
}

TEST_F(SdlWindow, SettingThePositionWarpsTheHostPointer) {
  FakeProgram p;
  host_test::mouseSetPosition(400, 300);
  p.turn();  // the front end's turn: it follows the program
  auto where = xdotoolShell({"getmouselocation", "--shell"});
  auto window = xdotoolShell({"getwindowgeometry", "--shell", windowId});
  EXPECT_EQ(where["X"], window["X"] + 2 * 400 + 1);
  EXPECT_EQ(where["Y"], window["Y"] + 2 * 300 + 1);
  // The motion the warp causes brings the pointer to the same place, not elsewhere.
  p.turn();
  p.turn();
  EXPECT_EQ(p.turns.back().mouse.x, 400);
  EXPECT_EQ(p.turns.back().mouse.y, 300);
}

TEST_F(SdlWindow, KeysReachTheConsoleAsTheMachinesKeys) {
  // What the keys give with the key table in force.
  machine::console::pressKey(Key::RETURN);
  machine::console::pressKey(Key::ROLLUP);
  machine::console::pressKey(Key::SHIFT_F3);
  machine::console::pressKey(Key::HELP);
  machine::console::typeChar('a');
  machine::console::typeChar('Z');
  std::string expected(machine::console::state.input.begin(), machine::console::state.input.end());
  machine::console::state.input.clear();
  ASSERT_FALSE(expected.empty());

  xdotool({"mousemove", "--window", windowId, "20", "20"});
  xdotool({"windowfocus", "--sync", windowId});
  xdotool({"key", "--delay", "10", "Return", "Next", "shift+F3", "End", "a", "shift+z"});
  FakeProgram p;
  ASSERT_TRUE(turnUntil(p, [&] { return p.keys().size() >= expected.size(); }))
      << "got only \"" << p.keys() << "\"";
  EXPECT_EQ(p.keys(), expected);
}

TEST_F(SdlWindow, PresentsOnlyWhenTheScreenChanged) {
  FakeProgram p;
  // Settle: the first frames after the window appeared are out, and the loop sleeps.
  uint64_t frames = 0;
  ASSERT_TRUE(turnUntil(p, [&] {
    bool still = host::sdl::state.framesPresented == frames && host::sdl::state.sleeps > 1;
    frames = host::sdl::state.framesPresented;
    return still;
  }));
  uint64_t sleeps = host::sdl::state.sleeps;
  p.turn();
  p.turn();
  EXPECT_EQ(host::sdl::state.framesPresented, frames);  // nothing changed: nothing shown
  EXPECT_GT(host::sdl::state.sleeps, sleeps);           // and the loop slept
  std::memset(machine::plane(0), 0xFF, machine::PLANE_SIZE);
  ASSERT_TRUE(turnUntil(p, [&] { return host::sdl::state.framesPresented > frames; }, 3));
  frames = host::sdl::state.framesPresented;
  p.turn();
  p.turn();
  EXPECT_EQ(host::sdl::state.framesPresented, frames);
}

TEST_F(SdlWindow, F12SavesTheScreenInThePicturesFolder) {
  std::string dir = testing_support::makeTempDir("f12");
  std::string pictures = dir + "/pictures", current = dir + "/current";
  std::filesystem::create_directories(pictures);
  std::filesystem::create_directories(current);
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(current);
  setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
  for (uint32_t i = 0; i < machine::PLANE_SIZE; ++i) machine::plane(i % 4)[i] = uint8_t(i * 7);
  for (int i = 0; i < 16; ++i) machine::lio::state.palette[i] = uint16_t(i * 0x111);
  std::vector<uint32_t> screen(host::SCREEN_PIXELS);
  host::renderScreen(screen.data());

  xdotool({"mousemove", "--window", windowId, "20", "20"});
  ASSERT_TRUE(host_test::focusWindow(windowId));
  xdotool({"key", "F12"});
  FakeProgram p;
  auto shots = [&](const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      names.push_back(e.path().filename().string());
    return names;
  };
  bool saved = turnUntil(p, [&] { return !shots(pictures).empty(); });
  std::filesystem::current_path(before);
  unsetenv("XDG_PICTURES_DIR");
  ASSERT_TRUE(saved);
  EXPECT_TRUE(shots(current).empty());  // the current folder (the game's) gets nothing
  std::string name = shots(pictures)[0];
  // v2pedit-YYYYMMDD-HHMMSS.png
  ASSERT_EQ(name.size(), std::string("v2pedit-20260101-120000.png").size()) << name;
  EXPECT_EQ(name.rfind("v2pedit-", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".png");
  std::vector<uint8_t> rgb = decodeRgb(pictures + "/" + name);
  ASSERT_EQ(rgb.size(), host::SCREEN_PIXELS * 3);
  int wrong = 0;
  for (size_t i = 0; i < host::SCREEN_PIXELS; ++i)
    wrong += rgb[3 * i] != uint8_t(screen[i]) || rgb[3 * i + 1] != uint8_t(screen[i] >> 8) ||
             rgb[3 * i + 2] != uint8_t(screen[i] >> 16);
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(machine::console::inputEmpty());  // F12 is the window's, not the program's
}

// Without a window manager (this Xvfb has none) full screen covers the display all the
// same, and comes back to the window as it was; clicks land on the pixel under them in
// both, and the keys reach nothing of the program.
TEST_F(SdlWindow, FullScreenAndBackWithClicksOnTheirPixels) {
  auto origin = [&] {
    auto g = xdotoolShell({"getwindowgeometry", "--shell", windowId});
    return std::make_pair(g["X"], g["Y"]);
  };
  auto before = origin();
  ASSERT_TRUE(host_test::focusWindow(windowId));
  struct Case {
    const char* key;
    bool full;
    int width, height;   // the window as X has it, afterwards
    int clickX, clickY;  // in the window
    int16_t x, y;        // the screen pixel the program gets
  };
  const Case cases[] = {
      {"F11", true, 1920, 1200, 301, 151, 100, 50},  // scale 3, no bars
      {"alt+Return", false, 1280, 800, 401, 133, 200, 66},
      {"alt+Return", true, 1920, 1200, 1919, 1199, 639, 399},
      {"F11", false, 1280, 800, 1, 1, 0, 0},
  };
  FakeProgram p;
  for (const Case& c : cases) {
    xdotool({"key", c.key});
    ASSERT_TRUE(turnUntil(
        p,
        [&] {
          return host::sdl::fullScreen() == c.full &&
                 host_test::windowSize(windowId) == std::make_pair(c.width, c.height) &&
                 host::sdl::state.layout.outputWidth == c.width &&
                 host::sdl::state.layout.outputHeight == c.height;
        },
        60))
        << c.key << ": the window is " << host_test::windowSize(windowId).first << "x"
        << host_test::windowSize(windowId).second;
    if (!c.full) {
      EXPECT_EQ(origin(), before) << c.key;  // back where it was
    }
    xdotool({"mousemove", "--window", windowId, std::to_string(c.clickX),
             std::to_string(c.clickY), "click", "1"});
    auto down = [&] { return !p.turns.empty() && p.turns.back().mouse.left; };
    ASSERT_TRUE(turnUntil(p, down, 60)) << c.key << ": no press";
    EXPECT_EQ(p.turns.back().mouse.x, c.x) << c.key;
    EXPECT_EQ(p.turns.back().mouse.y, c.y) << c.key;
    ASSERT_TRUE(turnUntil(p, [&] { return !down(); }, 60)) << c.key << ": no release";
  }
  EXPECT_TRUE(machine::console::inputEmpty());
  EXPECT_EQ(p.keys(), "");
}

// Only what changed is rendered and uploaded: a line of plane memory is one line, the
// palette is the whole picture, a text row its sixteen lines.
TEST_F(SdlWindow, OnlyChangedLinesAreRenderedAndUploaded) {
  FakeProgram p;
  uint64_t frames = 0;
  ASSERT_TRUE(turnUntil(p, [&] {
    bool still = host::sdl::state.framesPresented == frames && host::sdl::state.sleeps > 1;
    frames = host::sdl::state.framesPresented;
    return still;
  }));
  struct Case {
    const char* what;
    std::function<void()> change;
    uint64_t lines;
  };
  const Case cases[] = {
      {"one plane byte", [] { machine::plane(2)[123 * 80 + 7] ^= 0x10; }, 1},
      {"two planes, lines 5 and 399",
       [] {
         machine::plane(0)[5 * 80] ^= 1;
         machine::plane(3)[399 * 80 + 79] ^= 0x80;
       },
       2},
      {"the palette", [] { machine::lio::state.palette[3] ^= 0x0F0; }, 400},
      {"a text cell", [] { machine::console::state.screen[2][10].code = 'A'; }, 16},
  };
  for (const Case& c : cases) {
    uint64_t uploaded = host::sdl::state.linesUploaded;
    frames = host::sdl::state.framesPresented;
    c.change();
    ASSERT_TRUE(turnUntil(p, [&] { return host::sdl::state.framesPresented > frames; }, 10))
        << c.what;
    EXPECT_EQ(host::sdl::state.linesUploaded - uploaded, c.lines) << c.what;
    // And the window shows the screen as it stands (read back where the renderer keeps
    // what it presented: SDL's software renderer does).
    if (host::sdl::state.renderer != "software") continue;
    std::vector<uint32_t> screen(host::SCREEN_PIXELS), shown(size_t(1280) * 800);
    host::renderScreen(screen.data());
    ASSERT_EQ(SDL_RenderReadPixels(SDL_GetRenderer(host::sdl::state.window), nullptr,
                                   SDL_PIXELFORMAT_RGBA32, shown.data(), 1280 * 4),
              0)
        << SDL_GetError();
    int wrong = 0;
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 640; ++x)
        wrong += shown[size_t(2 * y) * 1280 + size_t(2 * x)] != screen[size_t(y) * 640 + size_t(x)];
    EXPECT_EQ(wrong, 0) << c.what;
  }
}

// Xvfb's OpenGL is a software rasteriser: SDL's own software renderer draws instead.
TEST_F(SdlWindow, SoftwareRendererWhereOpenGlIsASoftwareRasteriser) {
  EXPECT_EQ(host::sdl::state.renderer, "software");
}

TEST_F(SdlWindow, ClosingTheWindowEndsWithStatusZero) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  e.window.windowID = SDL_GetWindowID(host::sdl::state.window);
  SDL_PushEvent(&e);
  FakeProgram p;
  machine::ProgramEnd end = p.run(10);
  EXPECT_TRUE(end.stopped);
  EXPECT_EQ(end.status, 0);
  EXPECT_LT(p.turns.size(), 10u);
}

// The editor as a person starts it, in its own window: the recipe for tests of the whole
// program under X.
TEST_F(UnderXvfb, EditorRunsInItsWindowAndSavesScreenshots) {
  std::string dir = testing_support::makeTempDir("sdl-editor");
  std::string pictures = dir + "/pictures";
  std::filesystem::create_directories(pictures);
  // No scale set: the largest that fits 1920x1200 with room for a frame is 2.
  pid_t pid = host_test::startProgram(
      {testing_support::binaryDir() + "/v2pedit"}, dir,
      {"V2PEDIT_FRONTEND=sdl", "XDG_CONFIG_HOME=" + dir, "HOME=" + dir,
       "XDG_PICTURES_DIR=" + pictures});
  std::string window = host_test::waitForWindow(pid);
  std::vector<uint8_t> early = testing_support::readFile(dir + "/stderr");
  ASSERT_FALSE(window.empty()) << "no window; stderr: " << std::string(early.begin(), early.end());
  EXPECT_EQ(host_test::runTool({"xdotool", "getwindowname", window}).out,
            std::string(host::sdl::WINDOW_TITLE) + "\n");
  auto g = xdotoolShell({"getwindowgeometry", "--shell", window});
  EXPECT_EQ(g["WIDTH"], 1280);
  EXPECT_EQ(g["HEIGHT"], 800);

  xdotool({"mousemove", "--window", window, "20", "20"});
  ASSERT_TRUE(host_test::focusWindow(window));
  xdotool({"key", "F12"});
  std::string shot;
  host_test::waitUntil([&] {
    for (const auto& e : std::filesystem::directory_iterator(pictures))
      if (e.path().extension() == ".png") shot = e.path().string();
    return !shot.empty();
  });
  EXPECT_EQ(host_test::waitProgram(pid, 0), -2) << "the editor ended by itself";
  host_test::endProgram(pid);
  ASSERT_FALSE(shot.empty()) << "no screenshot";
  std::vector<uint8_t> rgb = decodeRgb(shot);
  ASSERT_EQ(rgb.size(), host::SCREEN_PIXELS * 3);
  std::vector<uint8_t> err = testing_support::readFile(dir + "/stderr");
  EXPECT_NE(std::string(err.begin(), err.end()).find("v2pedit: screenshot " + shot),
            std::string::npos);
}

}  // namespace
