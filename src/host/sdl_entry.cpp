// The SDL front end module's entry points, found by name by the editor's loader
// (host/sdl_module.cpp).
#include <string>

#include "host/sdl.h"

extern "C" {

__attribute__((visibility("default"))) void v2pedit_sdl_start(int scale, const char* titleSuffix) {
  host::sdl::setTitleSuffix(titleSuffix ? titleSuffix : "");
  host::sdl::start(scale);
}

__attribute__((visibility("default"))) void v2pedit_sdl_stop() { host::sdl::stop(); }

__attribute__((visibility("default"))) void v2pedit_sdl_set_title_suffix(const char* suffix) {
  host::sdl::setTitleSuffix(suffix ? suffix : "");
}
}
