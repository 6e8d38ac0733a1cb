// Reading the host's settings.  One table names every setting and how its value is
// checked; the file and the environment both go through it, so a value means the same
// wherever it is written.  The file is read first and the environment overrides it.
#include "host/settings.h"
#include "host/text_quote.h"
#include "machine/disk/drive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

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
  s.mouseChosen = true;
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

bool applyDisk(const std::string& v, Settings& s, std::string& why) {
  if (v.empty()) return fail(why, "the disk image is IMAGE[@N][#N][::FOLDER]");
  s.disk.reset();
  why = machine::disk::openGameFolder(v, s.disk);
  return why.empty();
}

std::string trim(const std::string& s);

bool applyBackups(const std::string& v, Settings& s, std::string& why) {
  if (v == "on") s.machine.backups.on = true;
  else if (v == "off") s.machine.backups.on = false;
  else return fail(why, "backups are on or off");
  return true;
}

// One part of V2PEDIT_BACKUPS_KEEP: a number of runs, or a size with its unit (1 MB is
// 1048576 bytes); each at most once.
bool applyKeepPart(const std::string& part, machine::backups::Settings& b, bool& runs,
                   bool& bytes) {
  static const struct {
    const char* name;
    uint64_t scale;
  } UNITS[] = {{"KB", 1u << 10}, {"K", 1u << 10}, {"MB", 1u << 20},
               {"M", 1u << 20},  {"GB", 1u << 30}, {"G", 1u << 30}};
  size_t digits = part.find_first_not_of("0123456789");
  std::string number = part.substr(0, digits);
  std::string unit = digits == std::string::npos ? "" : trim(part.substr(digits));
  for (char& c : unit) c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  uint64_t n = 0;
  if (unit.empty()) {
    if (runs || !parseNumber(number, 1, BACKUP_RUNS_MAX, n)) return false;
    b.keepRuns = uint32_t(n);
    return runs = true;
  }
  for (const auto& u : UNITS) {
    if (unit != u.name) continue;
    if (bytes || !parseNumber(number, 1, BACKUP_BYTES_MAX / u.scale, n)) return false;
    b.keepBytes = n * u.scale;
    return bytes = true;
  }
  return false;
}

// "50" runs, "10MB", or both: "50,10MB".  What is not given keeps its default.
bool applyBackupsKeep(const std::string& v, Settings& s, std::string& why) {
  bool runs = false, bytes = false;
  for (size_t at = 0; at <= v.size();) {
    size_t end = std::min(v.find(',', at), v.size());
    if (!applyKeepPart(trim(v.substr(at, end - at)), s.machine.backups, runs, bytes)) {
      why = "the backups kept are a number of runs (1 to " + std::to_string(BACKUP_RUNS_MAX) +
            "), a size (1KB to 1024GB: KB, MB or GB), or both as 200,20MB";
      return false;
    }
    at = end + 1;
  }
  return true;
}

bool applyMoves(const std::string& v, Settings& s, std::string& why) {
  machine::Moves moves{};
  if (!machine::parseMoves(v.c_str(), moves))
    return fail(why, "the moves are auto, plain, 16, 32 or 64 (bytes)");
  if (!machine::movesAvailable(moves)) {
    why = std::string("this processor has no ") + machine::movesName(moves) +
          "-byte moves: it lacks " + machine::missingInstructions(moves);
    return false;
  }
  s.moves = moves;
  return true;
}

struct Setting {
  const char* fileName;  // in the settings file
  const char* envName;   // in the environment
  Apply apply;
  // Where the value came from is kept for the settings whose failure is noticed later
  // (a font that does not open): the machine names it in its warning.
  std::string machine::Config::*origin = nullptr;
};

const Setting SETTINGS[] = {
    {"frontend", "V2PEDIT_FRONTEND", applyFrontend},      // sdl | headless
    {"script", "V2PEDIT_SCRIPT", applyScript},            // headless input script
    {"mouse", "V2PEDIT_MOUSE", applyMouse},               // driver convention or none
    {"ems_pages", "V2PEDIT_EMS_PAGES", applyEmsPages},    // free 16 KB EMS pages
    {"heap", "V2PEDIT_HEAP", applyHeap},                  // bytes for the program's blocks
    {"kanji_font", "V2PEDIT_KANJI_FONT", applyKanjiFont,  // 16x16 JIS X 0208 font
     &machine::Config::kanjiFontOrigin},
    {"ank_font", "V2PEDIT_ANK_FONT", applyAnkFont,        // 8x16 JIS X 0201 font
     &machine::Config::ankFontOrigin},
    {"scale", "V2PEDIT_SCALE", applyScale},               // SDL window scale
    {"disk", "V2PEDIT_DISK", applyDisk},                  // game folder in a disk image
    {"backups", "V2PEDIT_BACKUPS", applyBackups},         // game files kept before a write
    {"backups_keep", "V2PEDIT_BACKUPS_KEEP", applyBackupsKeep},  // runs and bytes kept
    {"moves", "V2PEDIT_MOVES", applyMoves},               // widest moves of the kernels
};

// Longest name and value a settings line may hold; a value is at most a path.
constexpr size_t NAME_MAX_BYTES = 64, VALUE_MAX_BYTES = 4096;
// A settings file is a few lines: anything larger is not one.
constexpr off_t FILE_MAX_BYTES = 1 << 20;

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// A value for a message: as it is when it is text, quoted printable when it is not.
std::string shown(const std::string& value) {
  return textFault(value) || value.size() > VALUE_MAX_BYTES ? quoteText(value) : value;
}

// `#` or `;` at the start of a line, or after a space or tab, starts a comment; inside a
// word (a path like `a#b.pcf`) it is part of the word.
std::string withoutComment(const std::string& line) {
  for (size_t i = 0; i < line.size(); ++i)
    if ((line[i] == '#' || line[i] == ';') && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
      return line.substr(0, i);
  return line;
}

// Names compare without case and without the environment's prefix, so that `Scale`,
// `V2PEDIT_SCAL` and `scal` all find `scale`.
std::string nameKey(const std::string& name) {
  std::string key;
  for (char c : name) key += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (key.rfind("v2pedit_", 0) == 0) key.erase(0, 8);
  return key;
}

size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

const Setting& nearestSetting(const std::string& name) {
  const Setting* best = &SETTINGS[0];
  size_t bestDistance = SIZE_MAX;
  std::string key = nameKey(name);
  for (const Setting& s : SETTINGS) {
    size_t d = editDistance(key, s.fileName);
    if (d < bestDistance) best = &s, bestDistance = d;
  }
  return *best;
}

const Setting* settingOfEnvironment(const std::string& name) {
  for (const Setting& s : SETTINGS)
    if (name == s.envName) return &s;
  return nullptr;
}

// The whole settings file in `text`, read without ever blocking: only a regular file
// (after following symlinks) is opened for reading; a FIFO, socket or device is refused
// unread.  No file at all is no error (`exists` false).
bool loadFile(const std::string& path, std::string& text, bool& exists, std::string& error) {
  struct stat st;
  exists = false;
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return true;
    error = path + ": cannot read the settings file: " + std::strerror(errno);
    return false;
  }
  exists = true;
  auto notRegular = [&](const struct stat& st) {
    error = path + ": cannot read the settings file: " +
            (S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file");
    return false;
  };
  if (!S_ISREG(st.st_mode)) return notRegular(st);
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": cannot read the settings file: " + std::strerror(errno);
    return false;
  }
  // The name may have been replaced since the look above: the open file decides.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) notRegular(st);
  if (ok && st.st_size > FILE_MAX_BYTES) {
    error = path + ": the settings file is larger than " + std::to_string(FILE_MAX_BYTES) +
            " bytes; it holds a few `name = value` lines";
    ok = false;
  }
  char buffer[4096];
  while (ok && text.size() <= size_t(FILE_MAX_BYTES)) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path + ": cannot read the settings file: " + std::strerror(errno);
      ok = false;
    }
    if (n <= 0) break;
    text.append(buffer, size_t(n));
  }
  close(fd);
  return ok;
}

// Whether `s` is read at all: every setting, or those `only` names.
bool wanted(const Setting& s, const std::vector<std::string>& only) {
  return only.empty() || std::find(only.begin(), only.end(), s.fileName) != only.end();
}

bool readFile(const std::string& path, const Environment& env, Settings& out,
              std::string& error, const std::vector<std::string>& only) {
  std::string text;
  bool exists = false;
  if (!loadFile(path, text, exists, error)) return false;
  if (!exists) return true;  // no file: defaults
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // a byte-order mark
  size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string where = path + ":" + std::to_string(number) + ": ";
    if (const char* fault = textFault(line)) {
      error = where + fault + ", not a `name = value` line: " + quoteText(line);
      return false;
    }
    std::string content = trim(withoutComment(line));
    if (content.empty()) continue;
    size_t eq = content.find('=');
    if (eq == std::string::npos) {
      error = where + "expected a line `name = value`, got " + quoteText(content);
      return false;
    }
    std::string name = trim(content.substr(0, eq)), value = trim(content.substr(eq + 1));
    if (name.empty()) {
      error = where + "the line has no name before its `=`: " + quoteText(content);
      return false;
    }
    if (name.size() > NAME_MAX_BYTES || value.size() > VALUE_MAX_BYTES) {
      error = where + (name.size() > NAME_MAX_BYTES ? "a name" : "a value") +
              " longer than " + std::to_string(name.size() > NAME_MAX_BYTES ? NAME_MAX_BYTES
                                                                             : VALUE_MAX_BYTES) +
              " bytes: " + quoteText(name.size() > NAME_MAX_BYTES ? name : value);
      return false;
    }
    const Setting* setting = nullptr;
    for (const Setting& s : SETTINGS)
      if (name == s.fileName) setting = &s;
    if (!setting) {
      error = where + "unknown setting " + quoteText(name) + " (did you mean \"" +
              nearestSetting(name).fileName + "\"?)";
      return false;
    }
    // The environment wins, even over a value that would be refused here.
    if (env(setting->envName) || !wanted(*setting, only)) continue;
    std::string why;
    if (!setting->apply(value, out, why)) {
      error = where + name + " = " + value + ": " + why;
      return false;
    }
    if (setting->origin) out.machine.*setting->origin = where.substr(0, where.size() - 2);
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

std::string glyphCacheFolder(const Environment& env) {
  const char* xdg = env("XDG_CACHE_HOME");
  if (xdg && *xdg) return std::string(xdg) + "/v2pedit";
  const char* home = env("HOME");
  if (home && *home) return std::string(home) + "/.cache/v2pedit";
  return {};
}

bool readSettings(const Environment& env, Settings& out, std::string& error,
                  const std::vector<std::string>& only) {
  out.machine.glyphCacheFolder = glyphCacheFolder(env);
  out.machine.backups.on = true;
  out.machine.backups.folder = machine::backups::backupsFolder(env("XDG_STATE_HOME"), env("HOME"));
  std::string path = settingsFilePath(env);
  if (!path.empty() && !readFile(path, env, out, error, only)) return false;
  for (const Setting& s : SETTINGS) {
    const char* value = env(s.envName);
    if (!value || !wanted(s, only)) continue;
    std::string why;
    if (!s.apply(value, out, why)) {
      error = std::string(s.envName) + "=" + shown(value) + ": " + why;
      return false;
    }
    if (s.origin) out.machine.*s.origin = s.envName;
  }
  return true;
}

void takeMouseFromCommandLine(Settings& s, int argc, char* const* argv) {
  if (!s.mouseChosen && argc == 2 && std::strcmp(argv[1], "1") == 0)
    s.machine.mouse = machine::MouseConvention::ms;
}

std::vector<std::string> strayVariableWarnings(const char* const* environment) {
  std::vector<std::string> warnings;
  for (; environment && *environment; ++environment) {
    std::string entry = *environment;
    std::string name = entry.substr(0, entry.find('='));
    if (name.rfind("V2PEDIT_", 0) != 0 || settingOfEnvironment(name)) continue;
    warnings.push_back(shown(name) + " is not a setting and is ignored; did you mean " +
                       nearestSetting(name).envName + "?");
  }
  return warnings;
}

}  // namespace host
