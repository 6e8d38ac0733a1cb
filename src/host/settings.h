// The host's settings: which front end runs, where the headless script comes from, how the
// emulated machine is equipped, and the SDL window's scale.  They come from V2PEDIT_*
// environment variables and from $XDG_CONFIG_HOME/v2pedit/settings.ini (`name = value`
// lines, names in lower case without the prefix, `#` or `;` starting a comment); the
// environment wins over the file.
// The command line is not ours: it belongs to the program.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/disk/image.h"
#include "machine/dos/heap.h"
#include "machine/machine.h"
#include "machine/moves.h"

namespace host {

enum class Frontend { sdl, headless };

struct Settings {
  Frontend frontend = Frontend::sdl;
  std::string script = "-";  // headless input script; "-" is standard input
  int scale = 0;             // SDL window: 640x400 times this; 0: the largest that fits
  machine::Config machine;
  bool mouseChosen = false;  // the mouse setting was given; else the command line chooses
  // V2PEDIT_DISK: the game folder inside a disk image, opened (and so checked) when the
  // setting is read; none: the host's folders.
  std::shared_ptr<machine::disk::ImageFolder> disk;
  // The widest moves the kernels use (V2PEDIT_MOVES), one the processor has.
  machine::Moves moves = machine::widestMoves();
};

// Limits of the numeric settings.
constexpr int SCALE_MIN = 1, SCALE_MAX = 8;
constexpr uint32_t EMS_PAGES_MAX = 2048;
constexpr uint32_t HEAP_MIN = 4096;  // below this not even the screen's records fit
constexpr uint32_t HEAP_MAX = machine::heap::ARENA_BYTES;
constexpr uint32_t BACKUP_RUNS_MAX = 100000;
constexpr uint64_t BACKUP_BYTES_MAX = uint64_t(1) << 40;

// Looks up an environment variable: null when it is not set.
using Environment = std::function<const char*(const char* name)>;
Environment processEnvironment();

// The settings file the environment points at: $XDG_CONFIG_HOME/v2pedit/settings.ini, or
// ~/.config/v2pedit/settings.ini; empty when neither variable is set.
std::string settingsFilePath(const Environment& env);
// Where rendered glyph tables are kept: $XDG_CACHE_HOME/v2pedit, else ~/.cache/v2pedit;
// empty when neither is set.
std::string glyphCacheFolder(const Environment& env);

// Fills `out` from the settings file (if it exists) and then the environment.  On a bad
// value or an unknown name, returns false with a message that names where it was set
// (the variable, or file:line).
// A value in the file that the environment overrides is not looked at, nor, when `only`
// names settings (by their names in the file), a setting it does not name.
bool readSettings(const Environment& env, Settings& out, std::string& error,
                  const std::vector<std::string>& only = {});

// Unless the user chose a mouse driver, the one the program's command line asks for
// ("1": the Microsoft convention), as the user of a real machine installs the driver the
// program expects.
void takeMouseFromCommandLine(Settings& s, int argc, char* const* argv);

// One warning for each V2PEDIT_ variable of `environment` (NAME=value entries, null at the
// end, as `environ`) that is no setting, naming the setting nearest to it.
std::vector<std::string> strayVariableWarnings(const char* const* environment);

}  // namespace host
