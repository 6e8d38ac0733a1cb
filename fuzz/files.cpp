// Files for the fuzz targets (see files.h).
#include "fuzz/files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/datafiles.h"

namespace fuzzing {

namespace fs = std::filesystem;

// Moves whole files between disk and memory, keeps scratch folders, and compares game file
// contents before and after edits. The checks take plain byte vectors and report through the
// caller's Fail, which does not return, so later lines may rely on what earlier ones checked.
// checkWriteBack builds on the two file checks and adds rules that need the loaded copy too. A
// file that cannot be opened reads as empty, just like one of no length.
std::vector<uint8_t> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

namespace {
std::vector<std::string> scratchFolders;
// Registered after scratchFolders is constructed, so it runs at exit before that vector is
// destroyed. Errors are ignored and the remaining folders are still tried.
void removeScratchFolders() {
  std::error_code ec;
  for (const auto& f : scratchFolders) fs::remove_all(f, ec);
}
}  // namespace

std::string makeScratchFolder(const std::string& tag) {
  std::string pattern = (fs::temp_directory_path() / (tag + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards. An empty string
  // tells the caller it failed.
  if (mkdtemp(pattern.data()) == nullptr) return "";
  // Gone when the fuzzer ends normally; a crash leaves it, with the files as they were.
  if (scratchFolders.empty()) std::atexit(removeScratchFolders);
  scratchFolders.push_back(pattern);
  return pattern;
}

void clearFolder(const std::string& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) fs::remove_all(e.path(), ec);
}

InFolder::InFolder(const std::string& folder) {
  std::error_code ec;
  previous = fs::current_path(ec).string();
  fs::current_path(folder, ec);
  if (ec) std::abort();  // the files would be looked for elsewhere
}

InFolder::~InFolder() {
  std::error_code ec;
  // The error_code form keeps a failed return to the old folder from throwing out of a destructor.
  fs::current_path(previous, ec);
}

namespace {

// Low byte first: 34h 12h gives 1234h. The caller must ensure at + 1 is inside the vector.
uint16_t word(const std::vector<uint8_t>& v, size_t at) {
  return uint16_t(v[at] | (v[at + 1] << 8));
}

}  // namespace

void checkSaveFileEdits(const std::vector<uint8_t>& was, const std::vector<uint8_t>& now,
                        Fail fail) {
  constexpr size_t table = levelEntryOffset(0), tableEnd = levelEntryOffset(UNIT_COUNT);
  for (size_t i = 0; i < now.size() && i < was.size(); ++i)
    if ((i < table || i >= tableEnd) && now[i] != was[i])
      fail("a save file changed outside the unit level table", long(i), was[i], now[i]);
  // Entries are compared only when both copies hold the whole table; a shorter file has had just
  // its bytes outside the table checked.
  if (now.size() < tableEnd || was.size() < tableEnd) return;
  for (int u = 0; u < UNIT_COUNT; ++u) {
    size_t e = levelEntryOffset(u);
    bool same = true;
    for (int i = 0; i < LEVEL_ENTRY_SIZE; ++i) same = same && now[e + i] == was[e + i];
    // An unchanged entry passes whatever its form, since the file may have come with it.
    if (!same && !isWrittenLevelEntry(now.data() + e))
      fail("a unit level entry was written in a form the editor never writes", u,
           word(now, e), word(now, e + 4));
  }
}

void checkUnitFileEdits(const std::vector<uint8_t>& was, const std::vector<uint8_t>& now,
                        Fail fail) {
  // The remainder is the byte's offset within its record; past the table's end no change is
  // allowed.
  for (size_t i = 0; i < now.size() && i < was.size(); ++i)
    if (now[i] != was[i] && (i >= UNIT_FILE_SIZE || !isUnitFieldByte(int(i % UNIT_RECORD_SIZE))))
      fail("the unit table changed outside the edited fields", long(i), was[i], now[i]);
  for (size_t r = 0; r < UNIT_RECORD_COUNT; ++r) {
    size_t base = r * UNIT_RECORD_SIZE;
    if (base + UNIT_RECORD_SIZE > now.size() || base + UNIT_RECORD_SIZE > was.size()) break;
    for (const UnitField& f : UNIT_FIELDS) {
      long v = fieldValue(now.data() + base, f), o = fieldValue(was.data() + base, f);
      // An untouched value is not held to the limits, so a 0 already in the file passes.
      if (v == o) continue;
      // With a cap of 250, an old value of 255 allows up to 255, while an old value of 100 allows
      // up to 250.
      long top = o > f.cap ? o : f.cap;
      if (v < UNIT_VALUE_FLOOR || v > top)
        fail("a unit value went outside its row's limits", long(r), f.offset, v);
    }
  }
}

void checkWriteBack(bool unitFile, const std::vector<uint8_t>& loaded,
                    const std::vector<uint8_t>& fresh, const std::vector<uint8_t>& written,
                    Fail fail) {
  // From here the two lengths are equal, so bounding an offset by written also bounds it for
  // fresh.
  if (written.size() != fresh.size()) fail("a write-back changed the file's length", long(fresh.size()), long(written.size()), 0);
  if (!unitFile) {
    checkSaveFileEdits(fresh, written, fail);
    int changed = 0;
    for (int u = 0; u < UNIT_COUNT; ++u) {
      size_t e = levelEntryOffset(u);
      if (e + LEVEL_ENTRY_SIZE > written.size()) break;
      if (!std::equal(written.begin() + long(e), written.begin() + long(e + LEVEL_ENTRY_SIZE),
                      fresh.begin() + long(e)))
        ++changed;
    }
    if (changed > 1) fail("one write-back of a save file changed several units", changed, 0, 0);
    return;
  }
  checkUnitFileEdits(fresh, written, fail);
  for (size_t r = 0; r < UNIT_RECORD_COUNT; ++r) {
    size_t base = r * UNIT_RECORD_SIZE;
    if (base + UNIT_RECORD_SIZE > written.size() || base + UNIT_RECORD_SIZE > loaded.size()) break;
    for (const UnitField& f : UNIT_FIELDS) {
      long w = fieldValue(written.data() + base, f), n = fieldValue(fresh.data() + base, f),
           l = fieldValue(loaded.data() + base, f);
      // Loaded 100, fresh 120, written 100 fails: the other writer's 120 was lost. Written 120 or
      // 130 passes, being the fresh value or a real edit.
      if (w != n && w == l)
        fail("a value the editor did not change was written over another writer's", long(r),
             f.offset, w);
    }
  }
}

}  // namespace fuzzing
