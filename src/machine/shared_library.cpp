// Opening a system library when first needed (dlopen by soname) and taking its entry
// points by name.
#include "machine/shared_library.h"

#include <dlfcn.h>

namespace machine {

bool loadLibrary(const char* soname, const LibraryEntry* entries, size_t count, std::string& why) {
  for (size_t i = 0; i < count; ++i) *entries[i].slot = nullptr;
  // Never closed: what it hands out (faces, its allocator's blocks) may outlive the caller.
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* e = dlerror();
    why = e ? e : std::string(soname) + ": cannot be loaded";
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    dlerror();
    void* address = dlsym(library, entries[i].name);
    if (!address) {
      const char* e = dlerror();
      why = e ? e : std::string(soname) + ": no " + entries[i].name;
      for (size_t j = 0; j < count; ++j) *entries[j].slot = nullptr;
      return false;
    }
    *entries[i].slot = address;
  }
  return true;
}

}  // namespace machine
