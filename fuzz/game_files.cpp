// Fuzz target "game_files": any bytes of any length as FLAG0-FLAG3 and unit.dat, through
// the reads, the unit list's labels, the names and a write-back of each kind of file.
//
// Buffers are exact-size blocks of the host's heap and each record is looked at in a
// block of its own, so AddressSanitizer sees any read past a record or a buffer.  After a
// write-back the file must be the input with only the edited bytes changed (and, for a
// file shorter than the editor's size, grown to it with zeros).
//
// Input: 10 bytes of edit choices (save file, unit, level, record, the five values),
// then five files, each a 16-bit little-endian length (FFFFh: no such file) and that
// many bytes (or what is left).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/datafiles.h"
#include "app/names.h"
#include "app/program.h"
#include "app/savedata.h"
#include "app/texts.h"
#include "fuzz/files.h"
#include "machine/console/console.h"
#include "machine/machine.h"
#include "text/draw.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char* const FILE_NAMES[5] = {"FLAG0", "FLAG1", "FLAG2", "FLAG3", "unit.dat"};
std::string folder;
std::string output;  // standard output of the program since the last clear

[[noreturn]] void fail(const char* what, long a = 0, long b = 0, long c = 0) {
  std::fprintf(stderr, "game_files: %s (%ld, %ld, %ld)\n", what, a, b, c);
  std::abort();
}

struct Input {
  uint8_t saveFile, unit, level, record, values[6];
  bool present[5];
  Bytes files[5];
};

Input split(const uint8_t* data, size_t size) {
  Input in{};
  size_t at = 0;
  auto next = [&] { return at < size ? data[at++] : uint8_t(0); };
  in.saveFile = next() % 4;
  in.unit = next() % UNIT_COUNT;
  in.level = next() % LEVEL_COUNT;
  in.record = next() % UNIT_RECORD_COUNT;
  for (auto& v : in.values) v = next();
  for (int f = 0; f < 5; ++f) {
    uint16_t length = uint16_t(next() | (next() << 8));
    in.present[f] = length != 0xFFFF;
    if (!in.present[f]) continue;
    size_t n = std::min<size_t>(length, size - at);
    in.files[f].assign(data + at, data + at + n);
    at += n;
  }
  return in;
}

// What a read must give: the file's first `size` bytes, zeros beyond a short file.
Bytes expectedBuffer(const Bytes& file, size_t size) {
  Bytes b(file.begin(), file.begin() + long(std::min(file.size(), size)));
  b.resize(size, 0);
  return b;
}

// The result and message a read must give for a file that is missing, empty or not.
void checkRead(int16_t result, const Input& in, int f) {
  const char* name = FILE_NAMES[f];
  if (!in.present[f]) {
    if (result != FILE_NOT_FOUND) fail("a missing file was not reported as not found", f, result);
    if (!output.empty()) fail("a missing file wrote a message", f);
  } else if (in.files[f].empty()) {
    if (result != FILE_READ_FAILED) fail("an empty file was not a failed read", f, result);
    if (output.find(name) == std::string::npos) fail("the read failure does not name its file", f);
  } else {
    if (result != FILE_OK) fail("a file with bytes in it could not be read", f, result);
    if (!output.empty()) fail("a good read wrote a message", f);
  }
  output.clear();
}

// cutOnCharacter must give the longest prefix of whole characters within maxBytes.
void checkCut(const std::string& text, size_t maxBytes) {
  std::string cut = cutOnCharacter(text, maxBytes);
  if (cut.size() > maxBytes || text.compare(0, cut.size(), cut) != 0)
    fail("a cut name is not a prefix within its bytes", long(cut.size()), long(maxBytes));
  size_t end = 0;
  while (end < cut.size()) end += isShiftJisLeadByte(uint8_t(cut[end])) ? 2 : 1;
  if (end != cut.size()) fail("a cut name ends inside a double-byte character", long(cut.size()));
  if (cut.size() < text.size()) {
    size_t step = isShiftJisLeadByte(uint8_t(text[cut.size()])) ? 2 : 1;
    if (cut.size() + step <= maxBytes && cut.size() + step <= text.size())
      fail("a cut name is shorter than it need be", long(cut.size()), long(maxBytes));
  }
}

void checkNames(const uint8_t* table) {
  for (int r = 0; r < UNIT_RECORD_COUNT; ++r) {
    auto record = std::make_unique<uint8_t[]>(UNIT_RECORD_SIZE);
    std::memcpy(record.get(), table + r * UNIT_RECORD_SIZE, UNIT_RECORD_SIZE);
    std::string name = unitRecordName(record.get());
    const char* field = reinterpret_cast<const char*>(record.get() + UnitRecord::NAME);
    size_t length = strnlen(field, UnitRecord::NAME_BYTES);
    if (name != std::string(field, length)) fail("a record's name is not its field up to 00h", r);
    std::string shown = recordName(record.get(), 0);
    if (shown != cutOnCharacter(name, UnitRecord::NAME_BYTES))
      fail("recordName is not the cut name", r);
    for (size_t m = 0; m <= size_t(UnitRecord::NAME_BYTES); ++m) checkCut(name, m);
  }
}

void checkLabels(const uint8_t* saveBuffer, const uint8_t* table) {
  for (int u = 0; u < UNIT_COUNT; ++u) {
    auto label = std::make_unique<char[]>(128);
    std::memset(label.get(), 0x5A, 128);
    buildUnitLabel(label.get(), saveBuffer, table, u);
    std::string prefix = TEXT_LEVEL_UNKNOWN;
    for (int l = 0; l < LEVEL_COUNT; ++l) {
      const uint8_t* w = saveBuffer + levelEntryOffset(u) + 2 * l;
      if ((w[0] | w[1] << 8) != LEVEL_ABSENT) {
        prefix = "Level " + std::to_string(l + 1) + " ";
        break;
      }
    }
    std::string expected = prefix + cutOnCharacter(recordName(table, unitRecordIndex(u, 0)), 18);
    if (strnlen(label.get(), 128) == 128) fail("a label has no end", u);
    if (std::string(label.get()) != expected) fail("a label is not its prefix and cut name", u);
  }
}

// Reads file f of kind save or unit table into an exact-size block, checks the read.
std::unique_ptr<uint8_t[]> readAndCheck(const Input& in, int f, bool& ok) {
  size_t size = f < 4 ? SAVE_FILE_SIZE : UNIT_FILE_SIZE;
  auto buffer = std::make_unique<uint8_t[]>(size);
  std::memset(buffer.get(), 0xA5, size);
  int16_t r = f < 4 ? readSaveFile(buffer.get(), int16_t(f)) : readUnitFile(buffer.get());
  checkRead(r, in, f);
  ok = r == FILE_OK;
  if (ok && Bytes(buffer.get(), buffer.get() + size) != expectedBuffer(in.files[f], size))
    fail("a read did not give the file's bytes, zeros after a short file", f);
  return buffer;
}

// The file on disk after a write-back of `edited` must be the input with the edited
// bytes in place: the editor's size at least, and the input's bytes from there on.
void checkWrittenBack(const Input& in, int f, const uint8_t* edited, size_t size) {
  Bytes expected(edited, edited + size);
  const Bytes& input = in.files[f];
  if (input.size() > size) expected.insert(expected.end(), input.begin() + long(size), input.end());
  Bytes now = fuzzing::readWhole(folder + "/" + FILE_NAMES[f]);
  if (now != expected)
    fail("a written-back file is not the input with the edit", f, long(now.size()));
}

void editSaveFile(const Input& in) {
  int f = in.saveFile;
  bool ok = false;
  auto buffer = readAndCheck(in, f, ok);
  if (!ok) return;
  putUnitInLevel(buffer.get(), in.unit, in.level);
  if (writeSaveFile(buffer.get()) != FILE_OK) fail("a save file write-back failed", f);
  closeSaveFile();
  checkWrittenBack(in, f, buffer.get(), SAVE_FILE_SIZE);
}

void editUnitFile(const Input& in) {
  bool ok = false;
  auto buffer = readAndCheck(in, 4, ok);
  if (!ok) return;
  uint8_t* record = buffer.get() + unitRecordOffset(in.record);
  record[UnitRecord::ATTACK] = in.values[0];
  record[UnitRecord::DEFENCE] = in.values[1];
  record[UnitRecord::ATTACK_RANGE] = in.values[2];
  record[UnitRecord::MOVEMENT] = in.values[3];
  record[UnitRecord::HP] = in.values[4];
  record[UnitRecord::HP + 1] = in.values[5];
  if (writeUnitFile(buffer.get()) != FILE_OK) fail("a unit table write-back failed");
  closeUnitFile();
  checkWrittenBack(in, 4, buffer.get(), UNIT_FILE_SIZE);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  machine::powerOn();  // no environment, so no PATH: the current folder only
  loadProgram();
  machine::console::setHostOutput([](const std::string& s) { output += s; });
  folder = fuzzing::makeScratchFolder("v2p-fuzz-game-files");
  if (folder.empty()) fail("cannot make the scratch folder");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in = split(data, size);
  fuzzing::InFolder here(folder);
  fuzzing::clearFolder(folder);
  for (int f = 0; f < 5; ++f)
    if (in.present[f]) fuzzing::writeWhole(folder + "/" + FILE_NAMES[f], in.files[f]);
  output.clear();

  // The unit list reads the unit table, then each save file it shows is labelled.
  bool unitOk = false;
  auto table = readAndCheck(in, 4, unitOk);
  if (unitOk) closeUnitFile();
  else std::memset(table.get(), 0, UNIT_FILE_SIZE);  // as the static table starts
  checkNames(table.get());
  for (int f = 0; f < 4; ++f) {
    bool ok = false;
    auto buffer = readAndCheck(in, f, ok);
    if (!ok) continue;
    closeSaveFile();
    checkLabels(buffer.get(), table.get());
  }
  for (int16_t bad : {int16_t(-1), int16_t(4), int16_t(0x7FFF)})
    if (readSaveFile(table.get(), bad) != FILE_NOT_FOUND)
      fail("a save file index out of range was read", bad);

  editSaveFile(in);
  editUnitFile(in);
  return 0;
}
