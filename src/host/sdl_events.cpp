// Host events for the machine.  Keys go by scancode, as the PC-9801's keys sit on a PC
// keyboard: End is HELP, Page Down is ROLL UP and Page Up is ROLL DOWN (the names say
// which way the text rolls); printable characters come as typed, from SDL's text input,
// so the host's layout decides them.  No host shortcut lies on F1-F10: the program has
// its own use for them.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include "host/sdl.h"
#include "host/sdl_events.h"
#include "host/sdl_window.h"
#include "host/shot.h"
#include "machine/console/console.h"
#include "machine/mouse_driver.h"
#include "machine/run.h"

namespace host::sdl {

namespace {

using machine::console::Key;

struct KeyMap {
  SDL_Scancode scancode;
  Key key, shifted;
};

// Host key, machine key, and the machine key with Shift.
const KeyMap KEYS[] = {
    {SDL_SCANCODE_RETURN, Key::RETURN, Key::RETURN},
    {SDL_SCANCODE_KP_ENTER, Key::RETURN, Key::RETURN},
    {SDL_SCANCODE_ESCAPE, Key::ESC, Key::ESC},
    {SDL_SCANCODE_UP, Key::UP, Key::UP},
    {SDL_SCANCODE_DOWN, Key::DOWN, Key::DOWN},
    {SDL_SCANCODE_LEFT, Key::LEFT, Key::LEFT},
    {SDL_SCANCODE_RIGHT, Key::RIGHT, Key::RIGHT},
    {SDL_SCANCODE_BACKSPACE, Key::BS, Key::BS},
    {SDL_SCANCODE_TAB, Key::TAB, Key::TAB},
    {SDL_SCANCODE_INSERT, Key::INS, Key::INS},
    {SDL_SCANCODE_DELETE, Key::DEL, Key::DEL},
    {SDL_SCANCODE_HOME, Key::HOME, Key::SHIFT_HOME},     // HOME/CLR
    {SDL_SCANCODE_END, Key::HELP, Key::HELP},            // HELP
    {SDL_SCANCODE_PAGEDOWN, Key::ROLLUP, Key::ROLLUP},   // ROLL UP
    {SDL_SCANCODE_PAGEUP, Key::ROLLDOWN, Key::ROLLDOWN}, // ROLL DOWN
    {SDL_SCANCODE_F1, Key::F1, Key::SHIFT_F1},
    {SDL_SCANCODE_F2, Key::F2, Key::SHIFT_F2},
    {SDL_SCANCODE_F3, Key::F3, Key::SHIFT_F3},
    {SDL_SCANCODE_F4, Key::F4, Key::SHIFT_F4},
    {SDL_SCANCODE_F5, Key::F5, Key::SHIFT_F5},
    {SDL_SCANCODE_F6, Key::F6, Key::SHIFT_F6},
    {SDL_SCANCODE_F7, Key::F7, Key::SHIFT_F7},
    {SDL_SCANCODE_F8, Key::F8, Key::SHIFT_F8},
    {SDL_SCANCODE_F9, Key::F9, Key::SHIFT_F9},
    {SDL_SCANCODE_F10, Key::F10, Key::SHIFT_F10},
};

bool leftHeld = false, rightHeld = false;

bool isFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && path[0] == '/' && std::filesystem::is_directory(path, ec);
}

// The pictures folder named in user-dirs.dirs (as xdg-user-dirs writes it:
// XDG_PICTURES_DIR="$HOME/Pictures"), or empty.
std::string userDirsPictures(const std::string& file, const std::string& home) {
  std::ifstream in(file);
  std::string line;
  const std::string key = "XDG_PICTURES_DIR=";
  while (std::getline(in, line)) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, key.size(), key) != 0) continue;
    std::string value = line.substr(at + key.size());
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return {};
    value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) {
      if (home.empty()) return {};
      value = home + value.substr(5);
    }
    return value;
  }
  return {};
}

// F12: v2pedit-YYYYMMDD-HHMMSS.png in the screenshot folder, never over an older one.
void saveScreenShot() {
  std::time_t t = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&t));
  std::filesystem::path folder = screenshotFolder(
      [](const char* name) -> const char* { return std::getenv(name); });
  std::filesystem::path path = folder / (std::string("v2pedit-") + stamp + ".png");
  for (int n = 2; std::filesystem::exists(path); ++n)
    path = folder / (std::string("v2pedit-") + stamp + "-" + std::to_string(n) + ".png");
  std::string error;
  std::error_code ec;
  std::string shown = std::filesystem::absolute(path, ec).string();
  if (writeScreenShot(shown, error))
    std::fprintf(stderr, "v2pedit: screenshot %s\n", shown.c_str());
  else
    std::fprintf(stderr, "v2pedit: %s\n", error.c_str());
}

[[noreturn]] void windowClosed() {
  // Closing the window is leaving without saving: whatever the user has not confirmed
  // has not been written, and nothing is written now.
  machine::console::endHostLine();
  std::cout.flush();
  std::fflush(stdout);
  machine::stopProgram(0);  // main closes the window
}


bool keyDown(const SDL_KeyboardEvent& k) {
  bool alt = k.keysym.mod & KMOD_ALT, shift = k.keysym.mod & KMOD_SHIFT;
  SDL_Scancode sc = k.keysym.scancode;
  if ((sc == SDL_SCANCODE_RETURN && alt) || sc == SDL_SCANCODE_F11) {
    if (!k.repeat) toggleFullScreen();
    return true;
  }
  if (sc == SDL_SCANCODE_F12) {
    if (!k.repeat) saveScreenShot();
    return true;
  }
  if (std::optional<Key> key = machineKey(sc, shift)) {
    machine::console::pressKey(*key);  // repeats too: the machine's keys repeat
    return true;
  }
  return false;
}

bool textInput(const SDL_TextInputEvent& t) {
  int n = 0;
  for (const char* c = t.text; *c; ++c) {
    if (*c >= 0x20 && *c <= 0x7E) {  // the machine's keyboard has no others as typed
      machine::console::typeChar(*c);
      ++n;
    }
  }
  return n > 0;
}

bool button(const SDL_MouseButtonEvent& b) {
  bool down = b.type == SDL_MOUSEBUTTONDOWN;
  if (b.button == SDL_BUTTON_LEFT) leftHeld = down;
  else if (b.button == SDL_BUTTON_RIGHT) rightHeld = down;
  else return false;
  movePointer(b.x, b.y);
  machine::mouse::setHostButtons(leftHeld, rightHeld);
  return true;
}

bool windowEvent(const SDL_WindowEvent& w) {
  switch (w.event) {
    case SDL_WINDOWEVENT_CLOSE:
      windowClosed();
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      requestPresent();
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string screenshotFolder(const std::function<const char*(const char*)>& env) {
  auto value = [&](const char* name) {
    const char* v = env(name);
    return std::string(v ? v : "");
  };
  std::string home = value("HOME");
  if (std::string named = value("XDG_PICTURES_DIR"); isFolder(named)) return named;
  std::string config = value("XDG_CONFIG_HOME");
  if (config.empty() && !home.empty()) config = home + "/.config";
  if (!config.empty()) {
    if (std::string named = userDirsPictures(config + "/user-dirs.dirs", home); isFolder(named))
      return named;
  }
  if (!home.empty() && isFolder(home + "/Pictures")) return home + "/Pictures";
  return ".";
}

bool movePointer(int px, int py) {
  int16_t x = 0, y = 0;
  windowToScreen(state.layout, px, py, x, y);
  int16_t oldX = machine::mouse::state.x, oldY = machine::mouse::state.y;
  machine::mouse::setHostPosition(x, y);
  return machine::mouse::state.x != oldX || machine::mouse::state.y != oldY;
}

std::optional<Key> machineKey(SDL_Scancode scancode, bool shift) {
  for (const KeyMap& k : KEYS)
    if (k.scancode == scancode) return shift ? k.shifted : k.key;
  return std::nullopt;
}

bool handleEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      windowClosed();
    case SDL_KEYDOWN:
      return keyDown(e.key);
    case SDL_TEXTINPUT:
      return textInput(e.text);
    case SDL_MOUSEMOTION:
      movePointer(e.motion.x, e.motion.y);
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return button(e.button);
    case SDL_WINDOWEVENT:
      return windowEvent(e.window);
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      requestPresent(true);
      return true;
    default:
      return false;
  }
}

}  // namespace host::sdl
