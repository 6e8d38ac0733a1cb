// Reading the host's settings.  One table names every setting and how its value is
// checked; the file and the environment both go through it, so a value means the same
// wherever it is written.  The file is read first and the environment overrides it.
#include "host/settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace host {

namespace {

// Checks and stores one value; on failure leaves `why` saying what a good value is.
using Apply = bool (*)(const std::string& value, Settings& s, std::string& why);

bool fail(std::string& why, const char* text) {
  why = text;
  return false;
}

// A decimal number without sign, within [min, max].
bool parseNumber(const std::string& v, uint64_t min, uint64_t max, uint64_t& out) {
  if (v.empty() || v.size() > 12) return false;
  uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + uint64_t(c - '0');
  }
  if (n < min || n > max) return false;
  out = n;
  return true;
}

bool applyFrontend(const std::string& v, Settings& s, std::string& why) {
  if (v == "sdl") s.frontend = Frontend::sdl;
  else if (v == "headless") s.frontend = Frontend::headless;
  else return fail(why, "the front end is sdl or headless");
  return true;
}

bool applyScript(const std::string& v, Settings& s, std::string& why) {
  if (v.empty()) return fail(why, "the script is a file name, or - for standard input");
  s.script = v;
  return true;
}

bool applyMouse(const std::string& v, Settings& s, std::string& why) {
  if (v == "pc98") s.machine.mouse = machine::MouseConvention::pc98;
  else if (v == "ms") s.machine.mouse = machine::MouseConvention::ms;
  else if (v == "none") s.machine.mouse = machine::MouseConvention::none;
  else return fail(why, "the mouse driver is pc98, ms or none");
  return true;
}

bool applyEmsPages(const std::string& v, Settings& s, std::string& why) {
  uint64_t n = 0;
  if (!parseNumber(v, 0, EMS_PAGES_MAX, n)) {
    why = "the EMS page count is a whole number from 0 (no EMS driver) to " +
          std::to_string(EMS_PAGES_MAX);
    return false;
  }
  s.machine.emsPages = uint16_t(n);
  return true;
}

bool applyHeap(const std::string& v, Settings& s, std::string& why) {
  uint64_t n = 0;
  if (!parseNumber(v, HEAP_MIN, HEAP_MAX, n)) {
    why = "the heap is a number of bytes from " + std::to_string(HEAP_MIN) + " to " +
          std::to_string(HEAP_MAX) + " (the conventional memory above the program)";
    return false;
  }
  s.machine.heapBytes = uint32_t(n);
  return true;
}

bool applyKanjiFont(const std::string& v, Settings& s, std::string& why) {
  if (v.empty()) return fail(why, "the kanji font is a file name");
  s.machine.kanjiFont = v;
  return true;
}

bool applyAnkFont(const std::string& v, Settings& s, std::string& why) {
  if (v.empty()) return fail(why, "the ANK font is a file name");
  s.machine.ankFont = v;
  return true;
}

bool applyScale(const std::string& v, Settings& s, std::string& why) {
  uint64_t n = 0;
  if (!parseNumber(v, SCALE_MIN, SCALE_MAX, n)) {
    why = "the window scale is a whole number from " + std::to_string(SCALE_MIN) + " to " +
          std::to_string(SCALE_MAX);
    return false;
  }
  s.scale = int(n);
  return true;
}

struct Setting {
  const char* fileName;  // in the settings file
  const char* envName;   // in the environment
  Apply apply;
};

const Setting SETTINGS[] = {
    {"frontend", "V2PEDIT_FRONTEND", applyFrontend},      // sdl | headless
    {"script", "V2PEDIT_SCRIPT", applyScript},            // headless input script
    {"mouse", "V2PEDIT_MOUSE", applyMouse},               // driver convention or none
    {"ems_pages", "V2PEDIT_EMS_PAGES", applyEmsPages},    // free 16 KB EMS pages
    {"heap", "V2PEDIT_HEAP", applyHeap},                  // bytes for the program's blocks
    {"kanji_font", "V2PEDIT_KANJI_FONT", applyKanjiFont}, // 16x16 JIS X 0208 font
    {"ank_font", "V2PEDIT_ANK_FONT", applyAnkFont},       // 8x16 JIS X 0201 font
    {"scale", "V2PEDIT_SCALE", applyScale},               // SDL window scale
};

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::string knownNames() {
  std::string names;
  for (const Setting& s : SETTINGS) {
    if (!names.empty()) names += ", ";
    names += s.fileName;
  }
  return names;
}

bool readFile(const std::string& path, Settings& out, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return true;  // no file: defaults
  std::ifstream in(path);
  if (!in || std::filesystem::is_directory(path, ec)) {
    error = path + ": cannot read the settings file";
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::string where = path + ":" + std::to_string(number) + ": ";
    std::string text = trim(line);
    if (text.empty() || text[0] == '#') continue;
    size_t eq = text.find('=');
    if (eq == std::string::npos) {
      error = where + "expected a line `name = value`, got \"" + text + "\"";
      return false;
    }
    std::string name = trim(text.substr(0, eq)), value = trim(text.substr(eq + 1));
    const Setting* setting = nullptr;
    for (const Setting& s : SETTINGS)
      if (name == s.fileName) setting = &s;
    if (!setting) {
      error = where + "unknown setting \"" + name + "\" (known: " + knownNames() + ")";
      return false;
    }
    std::string why;
    if (!setting->apply(value, out, why)) {
      error = where + name + " = " + value + ": " + why;
      return false;
    }
  }
  return true;
}

}  // namespace

Environment processEnvironment() {
  return [](const char* name) -> const char* { return std::getenv(name); };
}

std::string settingsFilePath(const Environment& env) {
  const char* xdg = env("XDG_CONFIG_HOME");
  if (xdg && *xdg) return std::string(xdg) + "/v2pedit/settings.ini";
  const char* home = env("HOME");
  if (home && *home) return std::string(home) + "/.config/v2pedit/settings.ini";
  return {};
}

bool readSettings(const Environment& env, Settings& out, std::string& error) {
  std::string path = settingsFilePath(env);
  if (!path.empty() && !readFile(path, out, error)) return false;
  for (const Setting& s : SETTINGS) {
    const char* value = env(s.envName);
    if (!value) continue;
    std::string why;
    if (!s.apply(value, out, why)) {
      error = std::string(s.envName) + "=" + value + ": " + why;
      return false;
    }
  }
  return true;
}

}  // namespace host
