// Loading the SDL front end's module with dlopen, from the folder of the running
// executable (/proc/self/exe): beside it in the build tree, or at the installed place
// relative to it, so an installed tree can be moved as a whole.
#include "host/sdl_module.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "machine/run.h"

#ifndef V2P_SDL_MODULE_DIR
#define V2P_SDL_MODULE_DIR "../lib/v2pedit"
#endif

namespace host::sdl_module {

namespace {

using StartFn = void (*)(int scale, const char* titleSuffix);
using StopFn = void (*)();
using TitleFn = void (*)(const char* suffix);

void* module = nullptr;
StartFn startFn = nullptr;
StopFn stopFn = nullptr;
TitleFn titleFn = nullptr;
std::string titleSuffix;

std::string exeDir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

[[noreturn]] void cannotLoad(const std::string& why) {
  std::fprintf(stderr,
               "v2pedit: cannot load the SDL front end (%s); without it, set "
               "V2PEDIT_FRONTEND=headless and give an input script\n",
               why.c_str());
  machine::stopProgram(2);  // main gives the status
}

void load() {
  if (module) return;
  std::string dir = exeDir(), why;
  for (const std::string& path : {builtPath(dir), installedPath(dir)}) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    // Never closed: SDL's own libraries stay with the process.
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module) break;
    const char* e = dlerror();
    why = e ? e : path;
  }
  if (!module) cannotLoad(why.empty() ? std::string(FILE_NAME) + " not found" : why);
  startFn = reinterpret_cast<StartFn>(dlsym(module, START_ENTRY));
  stopFn = reinterpret_cast<StopFn>(dlsym(module, STOP_ENTRY));
  titleFn = reinterpret_cast<TitleFn>(dlsym(module, TITLE_ENTRY));
  if (!startFn || !stopFn || !titleFn)
    cannotLoad(std::string(FILE_NAME) + " lacks its entry points");
}

}  // namespace

std::string builtPath(const std::string& dir) { return dir + "/" + FILE_NAME; }

std::string installedPath(const std::string& dir) {
  return dir + "/" V2P_SDL_MODULE_DIR "/" + FILE_NAME;
}

void start(int scale) {
  load();
  startFn(scale, titleSuffix.c_str());
}

void stop() {
  if (stopFn) stopFn();
}

void setTitleSuffix(const std::string& suffix) {
  titleSuffix = suffix;
  if (titleFn) titleFn(titleSuffix.c_str());
}

}  // namespace host::sdl_module

// For builds with the leak checker: D-Bus, which SDL opens for the desktop's services,
// keeps one buffer past its last reference for the life of the process.  The checker
// looks for this in the executable; tests that link the front end directly have the
// same in sdl.cpp.  The checker's list of the suppressions it used would follow the
// editor's own message on stderr at every run that opened SDL: it is left out.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
