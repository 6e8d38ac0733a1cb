// The emulated PC-9801 as a whole: its configuration, power-on, and the hook through
// which the front end gets its turn whenever the program polls its input.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/backups/backups.h"

namespace machine {

enum class MouseConvention { pc98, ms, none };

struct Config {
  MouseConvention mouse = MouseConvention::pc98;
  uint16_t emsPages = 32;        // free 16 KB EMS pages; 0: no EMS driver at all
  uint32_t heapBytes = 400000;   // conventional memory for the program's allocations
#if defined(__EMSCRIPTEN__)
  // The browser's build reads the tables the native build wrote from those fonts.
  std::string kanjiFont = "/glyphs/shnmk16.glyphs";
  std::string ankFont = "/glyphs/shnm8x16r.glyphs";
#else
  std::string kanjiFont = "/usr/share/fonts/X11/misc/shnmk16.pcf.gz";
  std::string ankFont = "/usr/share/fonts/X11/misc/shnm8x16r.pcf.gz";
#endif
  // Where each font path was set (a variable, file:line), for the warning when it does not
  // open.
  std::string kanjiFontOrigin = "the default", ankFontOrigin = "the default";
  // Where rendered glyph tables are kept between runs; empty: rendered every run.
  std::string glyphCacheFolder{};
  // The program's environment, NAME=VALUE strings in order, which DOS copies into the
  // program's environment block (machine/run.h says what does not fit).  The front end
  // decides what goes in: v2pedit and v2ptool hand over their own (hostEnvironment());
  // a machine powered on without one gives the program an empty environment.
  std::vector<std::string> environment{};
  // Whether and where the game files' bytes are kept before a run writes them; off
  // unless the front end turns it on.
  backups::Settings backups{};
};

// The host process's environment, in its order.
std::vector<std::string> hostEnvironment();

// General machine state that belongs to no single device.
struct State {
  uint8_t displayModeFlipFlop = 0;  // last byte written to port 68h
};
extern State state;

// Clears memory and the vector table, brings every device up as configured and lays out
// what DOS's loader gives the program (its environment and program segment prefix).
// May be called again (tests power the machine on many times in one process).
void powerOn(const Config& config = Config{});
const Config& config();

// The program polls its input at two places: the console's key-available test and the
// mouse driver's state read.  The front end installs a hook that runs at each poll.
enum class Poll { keyAvailable, mouseState };
using PollHook = std::function<void(Poll)>;
void setPollHook(PollHook hook);
void poll(Poll kind);

}  // namespace machine
