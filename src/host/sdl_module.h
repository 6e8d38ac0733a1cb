// The SDL front end as the editor reaches it: a module (v2pedit-sdl.so) loaded only when
// that front end is chosen, so a headless run maps no SDL library at all.  The module
// sits beside the executable in the build tree and in LIBDIR/v2pedit once installed; its
// calls into the machine resolve against the executable.
#pragma once
#include <string>

namespace host::sdl_module {

// The module's file name, and its entry points (C names, so they are found by name).
constexpr const char* FILE_NAME = "v2pedit-sdl.so";
constexpr const char* START_ENTRY = "v2pedit_sdl_start";
constexpr const char* STOP_ENTRY = "v2pedit_sdl_stop";
constexpr const char* TITLE_ENTRY = "v2pedit_sdl_set_title_suffix";

// Where the module is looked for, in order, for an executable in `exeDir`.
std::string builtPath(const std::string& exeDir);
std::string installedPath(const std::string& exeDir);

// Loads the module and opens the window (host::sdl::start, scale 0: the largest that fits
// the display).  When the module cannot be loaded it writes one line on stderr that
// names V2PEDIT_FRONTEND=headless and exits with 2.
void start(int scale);
// Closes the window, if the module was loaded.
void stop();
// Text after the window's title (say, what is being edited); empty for none.  May be
// called before start: the window then opens with it.
void setTitleSuffix(const std::string& suffix);

}  // namespace host::sdl_module
