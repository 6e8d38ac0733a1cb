// Fuzz target: any bytes as a PC-98 disk image, under the container layer and the FAT
// reader and writer.  The first byte picks the file name's extension (so the format
// expected), a partition @N, a disk #N and whether the folder is named; the second
// byte changes the data a write puts in; the rest is the image.
//
// What must hold, besides no crash and no read outside the image (every read goes
// through MemoryBytes, bounded, under AddressSanitizer):
//   - opening, looking up, listing and reading write nothing: the bytes stay as they were;
//   - a refusal names the image;
//   - a refused write (a file that would grow, a chain that cannot be followed, a
//     read-only image) writes nothing;
//   - a write that is done changes at most as many bytes as it was given, and afterwards
//     the image opens to the same folder, the file reads back as written, and every
//     other game file reads as before: only the file's own data changed.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "machine/disk/image.h"

namespace {

using machine::disk::ImageFolder;
using machine::disk::Location;
using machine::disk::MemoryBytes;

const char* const EXTENSIONS[8] = {"hdi", "nhd", "fdi", "hdm", "d88", "d98", "img", ""};
const char* const NAMES[] = {"unit.dat", "FLAG0", "FLAG1", "FLAG2", "FLAG3"};
constexpr size_t NAME_COUNT = sizeof NAMES / sizeof NAMES[0];

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "disk image fuzz target: %s\n", what);
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

Location locationFor(uint8_t selector) {
  Location l;
  l.image = std::string("fuzz.") + EXTENSIONS[selector & 7];
  l.partition = (selector >> 3) & 3;
  l.disk = (selector >> 5) & 3;
  if (selector & 0x80) l.folder = "\\GAMES\\V2";
  return l;
}

struct Contents {
  bool found[NAME_COUNT] = {};
  std::vector<uint8_t> bytes[NAME_COUNT];
};

Contents readAll(ImageFolder& folder) {
  Contents c;
  for (size_t i = 0; i < NAME_COUNT; ++i) {
    std::string e = folder.read(NAMES[i], 4096, c.bytes[i], c.found[i]);
    if (!e.empty()) c.found[i] = false;
  }
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Location location = locationFor(data[0]);
  uint8_t change = data[1] | 1;  // never 0: a write changes something
  const std::vector<uint8_t> original(data + 2, data + size);

  auto owned = std::make_unique<MemoryBytes>(original);
  MemoryBytes* bytes = owned.get();
  ImageFolder folder;
  std::string e = folder.open(location, std::move(owned));
  check(bytes->writes() == 0 && bytes->data() == original, "opening wrote to the image");
  if (!e.empty()) {
    check(e.compare(0, location.image.size(), location.image) == 0, "a refusal without the image's name");
    return 0;
  }

  std::vector<machine::disk::FileInfo> entries;
  folder.list(entries);
  machine::disk::FileInfo info;
  bool found = false;
  folder.find("UNIT.DAT", info, found);
  Contents before = readAll(folder);
  check(bytes->writes() == 0 && bytes->data() == original, "reading wrote to the image");

  // The first game file that reads: a write that would grow it, then one in place.
  size_t target = NAME_COUNT;
  for (size_t i = 0; i < NAME_COUNT && target == NAME_COUNT; ++i)
    if (before.found[i] && !before.bytes[i].empty()) target = i;
  if (target == NAME_COUNT) return 0;
  std::vector<uint8_t> written = before.bytes[target];
  for (uint8_t& b : written) b ^= change;
  folder.find(NAMES[target], info, found);
  if (found && info.size <= 4096) {
    std::vector<uint8_t> longer(info.size + 1u, 0);
    e = folder.write(NAMES[target], 0, longer.data(), longer.size());
    check(!e.empty(), "a file inside an image grew");
    check(bytes->writes() == 0 && bytes->data() == original, "a refused write wrote");
  }
  e = folder.write(NAMES[target], 0, written.data(), written.size());
  if (!e.empty()) {
    check(bytes->writes() == 0 && bytes->data() == original, "a refused write wrote");
    return 0;
  }
  size_t changed = 0;
  for (size_t i = 0; i < original.size(); ++i) changed += original[i] != bytes->data()[i];
  check(changed <= written.size(), "a write changed more bytes than it was given");

  ImageFolder again;
  std::string described = folder.describe();
  e = again.open(location, std::make_unique<MemoryBytes>(bytes->data()));
  check(e.empty() && again.describe() == described, "after a write the image opens elsewhere");
  Contents after = readAll(again);
  for (size_t i = 0; i < NAME_COUNT; ++i) {
    check(after.found[i] == before.found[i], "a write changed which files read");
    if (i == target)
      check(after.bytes[i] == written, "the written file does not read back");
    else
      check(after.bytes[i] == before.bytes[i], "a write changed another file");
  }
  return 0;
}
