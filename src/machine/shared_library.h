// System libraries opened with dlopen when first needed rather than linked: a headless
// run with its glyph tables in the cache draws no glyph with FreeType and writes no PNG,
// and a start that maps neither (nor what they pull in: zlib, brotli) costs less than the
// run itself.  The libraries are found by their sonames, as the dynamic linker would
// find them for a linked program; an entry point is a C name resolved into a slot.
#pragma once
#include <cstddef>
#include <string>

namespace machine {

struct LibraryEntry {
  const char* name;  // the C name of a function of the library
  void** slot;       // where its address goes
};

// Opens the library `soname` (for the life of the process) and fills every entry's slot.
// False, with the dynamic linker's words in `why` (naming the library or the missing
// name), when the library does not load or lacks an entry; the slots are then all null.
bool loadLibrary(const char* soname, const LibraryEntry* entries, size_t count, std::string& why);

// Entry slots of a typed function pointer: &fn seen as the place of a data pointer, which
// is what dlsym hands back on every platform this runs on.
template <typename Fn>
void** entrySlot(Fn*& fn) {
  return reinterpret_cast<void**>(&fn);
}

}  // namespace machine
