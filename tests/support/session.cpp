/*
 * Turns a list of steps into a run of the program inside the test process and gathers the outcome.
 * The step makers only store closures; an action runs when the feed set up in runSession calls it,
 * and so sees the machine as it is at that moment. runSession resets the machine and the program's
 * data, hooks up output and feed before the start, and removes both after it. The machine keeps
 * its final state, which screenPixels can then read.
 */
#include "support/session.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "app/chareditor.h"
#include "host/step_rule.h"
#include "app/datafiles.h"
#include "app/mainmenu.h"
#include "app/program.h"
#include "app/savedata.h"
#include "input/events.h"
#include "input/menus.h"
#include "pc98/mouse.h"
#include "pc98/planes.h"
#include "text/draw.h"
#include "text/glyphs.h"
#include "text/textout.h"
#include "wm/window.h"
#include "machine/cpu.h"
#include "machine/lio/lio.h"
#include "machine/memory.h"
#include "machine/mouse_driver.h"
#include "support/program_state.h"
#include "support/support.h"

namespace testing_support {

Step key(machine::console::Key k) {
  return {[k] { machine::console::pressKey(k); }, "key"};
}
Step type(const std::string& text) {
  return {[text] { for (char c : text) machine::console::typeChar(c); }, "type " + text};
}
Step moveTo(int x, int y) {
  return {[x, y] { machine::mouse::setHostPosition(int16_t(x), int16_t(y)); }, "move"};
}
Step press(bool left) {
  // Both buttons are set in one call, so the one not pressed is passed on with its present state:
  // press(false) gives (state.left, true).
  return {[left] {
            machine::mouse::setHostButtons(left || machine::mouse::state.left,
                                           !left || machine::mouse::state.right);
          },
          "press"};
}
Step release(bool left) {
  return {[left] {
            machine::mouse::setHostButtons(left ? false : machine::mouse::state.left,
                                           left ? machine::mouse::state.right : false);
          },
          "release"};
}
std::vector<Step> click(int x, int y, bool left) { return {moveTo(x, y), press(left), release(left)}; }
Step check(std::function<void()> f, const std::string& what) { return {std::move(f), what}; }

void append(std::vector<Step>& steps, const std::vector<Step>& more) {
  steps.insert(steps.end(), more.begin(), more.end());
}

SessionResult runSession(const std::vector<std::string>& args, const std::vector<Step>& steps,
                         const machine::Config& config) {
  machine::powerOn(config);
  resetProgramState();
  SessionResult result;
  machine::console::setHostOutput([&](const std::string& s) { result.output += s; });

  // The steps go in by the headless front end's own rule; when they have run out or one
  // waits too long, the run is stopped where it stands.
  host::StepFeed feed;
  feed.count = steps.size();
  feed.apply = [&](uint64_t i) { steps[i].action(); };
  feed.end = [&](host::StepFeed::End end, uint64_t) {
    (end == host::StepFeed::End::ended ? result.scriptEnded : result.stuck) = true;
    return -1;
  };
  host::startFeed(std::move(feed));
  machine::ProgramEnd end = startProgram(args);
  // A run that the feed stopped has no exit status, so status stays -1.
  if (!end.stopped) result.status = end.status;
  host::stopFeed();
  // The hook refers to the local result, so it must go before this function returns.
  machine::console::setHostOutput(nullptr);
  return result;
}


std::vector<uint32_t> screenPixels() {
  std::vector<uint32_t> out(640 * 400);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x) {
      uint16_t code = machine::lio::state.palette[colourAt(x, y)];
      // Each 4-bit level times 17 spreads 0 to 15 over 0 to 255. A code of 0x0F70 gives g = 255, r
      // = 119, b = 0, stored as 0xFF00FF77.
      uint32_t g = ((code >> 8) & 15) * 17, r = ((code >> 4) & 15) * 17, b = (code & 15) * 17;
      out[y * 640 + x] = r | (g << 8) | (b << 16) | 0xFF000000u;
    }
  return out;
}

bool readPng(const std::string& path, int& width, int& height, std::vector<uint32_t>& rgba) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Asking for RGBA makes libpng convert the image to four 8-bit channels, so one uint32_t per
  // pixel is exactly the buffer it fills.
  image.format = PNG_FORMAT_RGBA;
  width = int(image.width);
  height = int(image.height);
  rgba.assign(size_t(width) * size_t(height), 0);
  bool ok = png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

InFolder::InFolder(const std::string& dir) {
  char buf[4096];
  // Should getcwd fail, the destructor changes to ".", which leaves the folder as it is.
  previous = getcwd(buf, sizeof buf) ? buf : ".";
  if (chdir(dir.c_str()) != 0) std::perror("chdir");
}
InFolder::~InFolder() {
  if (chdir(previous.c_str()) != 0) std::perror("chdir");
}

}  // namespace testing_support
