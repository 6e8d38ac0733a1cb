// The game's data files: the search along the current folder and PATH, and a read, a
// write-back and a close for the save files FLAG0-FLAG3 and for the unit table unit.dat.
// A read leaves its file open for the write-back that may follow; every failure path
// closes the file itself, writes its own message to standard output and has DOS say the
// cause on standard error.  Everything goes through the program's DOS calls (pc98/dos.h):
// the search with the directory search function, the files by their DOS handles; what
// may be opened, and the lock that keeps a read and its write-back apart from another
// program's, is DOS's own business.
#include "app/datafiles.h"

#include <algorithm>
#include <cstring>

#include "app/program.h"
#include "pc98/dos.h"
#include "app/state.h"

const char* const saveFileNames[4] = {"FLAG0", "FLAG1", "FLAG2", "FLAG3"};

uint8_t (&unitData)[UNIT_FILE_SIZE] = appData().unitData;
DataFile& saveHandle = appData().saveHandle;
DataFile& unitHandle = appData().unitHandle;

namespace {

constexpr const char* UNIT_FILE_NAME = "unit.dat";

// The messages name the file as the program knows it, never the path the search found.
// \nオープンに失敗しました (%s)
constexpr char MSG_OPEN_FAILED[] =
    "\n\x83I\x81[\x83v\x83\x93\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD (%s)";
// \n読み込みに失敗しました (%s)
constexpr char MSG_READ_FAILED[] =
    "\n\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD (%s)";
// \nシークエラー(%s)
constexpr char MSG_SEEK_FAILED[] = "\n\x83V\x81[\x83N\x83G\x83\x89\x81[(%s)";
// 書き込みエラー (%s)
constexpr char MSG_WRITE_FAILED[] = "\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x83G\x83\x89\x81[ (%s)";

// DOS paths: a backslash between folders, ';' between the folders of PATH.
constexpr char FOLDER_SEPARATOR = '\\';
constexpr char PATH_SEPARATOR = ';';

// `folder` and `name` as one path, with one backslash between them.
std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == FOLDER_SEPARATOR) return folder + name;
  return folder + FOLDER_SEPARATOR + name;
}

// A path from the root of a drive: \GAMES or A:\GAMES.
bool isAbsolute(const std::string& path) {
  return (!path.empty() && path[0] == FOLDER_SEPARATOR) ||
         (path.size() >= 3 && path[1] == ':' && path[2] == FOLDER_SEPARATOR);
}

// The entry of `folder` that DOS finds for `name` (the exact spelling first, else one
// that differs only in letter case; any kind of entry counts, as any attribute does),
// as a path with the entry's own spelling.
bool findInFolder(const std::string& folder, const char* name, std::string& found) {
  std::string spelled;
  if (dosFindFirst(joined(folder, name).c_str(), spelled) != 0) return false;
  found = joined(folder, spelled);
  return true;
}

void closeHandle(DataFile& h) {
  if (h.handle != 0) dosClose(h.handle);  // an error of the close is of no use here
  h.handle = 0;
}

// Steps shared by the two kinds of file.
// `fresh`: the read just before a write-back, of a file that an earlier read found.  If
// the search finds it nowhere now, it is opened where it was, so that its open fails with
// the message and the cause: an edit is never dropped without a word.
int16_t readDataFile(DataFile& h, const char* name, uint8_t* buffer, uint16_t size, bool fresh) {
  closeHandle(h);  // at most one file of each kind is open
  std::string path = findDataFile(name);
  if (path.empty() && fresh) path = h.path;
  if (path.empty()) return FILE_NOT_FOUND;
  h.name = name;
  size_t kept = path.size() < DS_PATH_BYTES ? path.size() : DS_PATH_BYTES;
  std::memcpy(h.path, path.data(), kept);
  h.path[kept] = 0;
  if (dosOpen(path.c_str(), DOS_READ_WRITE, h.handle) != 0) {
    h.handle = 0;
    dosPrintf(MSG_OPEN_FAILED, name);
    dosReportFailure();
    return FILE_OPEN_FAILED;
  }
  uint16_t n = 0;
  if (dosRead(h.handle, buffer, size, n) != 0 || n == 0) {
    dosPrintf(MSG_READ_FAILED, name);
    dosReportFailure();
    closeHandle(h);
    return FILE_READ_FAILED;
  }
  // A short file: what lies beyond its end is zero, never what an earlier file left.
  std::memset(buffer + n, 0, size - n);
  return FILE_OK;
}

int16_t writeDataFile(DataFile& h, const uint8_t* buffer, uint16_t size) {
  uint32_t position = 0;
  if (h.handle == 0 || dosSeek(h.handle, 0, 0, position) != 0) {
    dosPrintf(MSG_SEEK_FAILED, h.name);
    dosReportFailure();
    closeHandle(h);
    return FILE_SEEK_FAILED;
  }
  // DOS writes through to the file: a full disk shows itself here, and DOS has put
  // back what the write had done by then.
  uint16_t n = 0;
  if (dosWriteFile(h.handle, buffer, size, n) != 0 || n != size) {
    dosPrintf(MSG_WRITE_FAILED, h.name);
    dosReportFailure();
    closeHandle(h);
    return FILE_WRITE_FAILED;
  }
  return FILE_OK;
}

// A read for showing only: opened for reading only, and closed at once.  The length
// comes from a seek to the end (42h from the end with 0).
int16_t viewDataFile(const char* name, uint8_t* buffer, uint16_t size, uint32_t& fileSize) {
  fileSize = 0;
  std::string path = findDataFile(name);
  if (path.empty()) return FILE_NOT_FOUND;
  uint16_t handle = 0;
  if (dosOpen(path.c_str(), DOS_READ, handle) != 0) {
    dosPrintf(MSG_OPEN_FAILED, name);
    dosReportFailure();
    return FILE_OPEN_FAILED;
  }
  uint16_t n = 0;
  if (dosRead(handle, buffer, size, n) != 0 || n == 0) {
    dosPrintf(MSG_READ_FAILED, name);
    dosReportFailure();
    dosClose(handle);
    return FILE_READ_FAILED;
  }
  uint32_t end = n;
  if (dosSeek(handle, 0, 2, end) != 0) end = n;
  fileSize = end;
  dosClose(handle);
  std::memset(buffer + n, 0, size - n);
  return FILE_OK;
}

}  // namespace

std::string findDataFile(const char* name) {
  std::string here;
  if (dosCurrentFolder(here) != 0) return "";
  std::string found;
  if (findInFolder(here, name, found)) return found;
  const char* pathVariable = dosGetEnv("PATH");
  if (pathVariable == nullptr) return "";
  std::string entries = pathVariable;
  size_t start = 0;
  for (;;) {
    size_t stop = entries.find(PATH_SEPARATOR, start);
    std::string entry = entries.substr(start, stop == std::string::npos ? std::string::npos
                                                                         : stop - start);
    // An empty entry is the current folder; a relative one is taken from it.
    std::string folder = entry.empty() ? here : isAbsolute(entry) ? entry : joined(here, entry);
    if (findInFolder(folder, name, found)) return found;
    if (stop == std::string::npos) return "";
    start = stop + 1;
  }
}

int16_t readSaveFile(uint8_t* saveBuffer, int16_t index) {
  if (index < 0 || index > 3) return FILE_NOT_FOUND;
  return readDataFile(saveHandle, saveFileNames[index], saveBuffer, SAVE_FILE_SIZE, false);
}

int16_t rereadSaveFile(uint8_t* saveBuffer, int16_t index) {
  if (index < 0 || index > 3) return FILE_NOT_FOUND;
  if (saveHandle.name != saveFileNames[index]) saveHandle.path[0] = 0;
  return readDataFile(saveHandle, saveFileNames[index], saveBuffer, SAVE_FILE_SIZE, true);
}

int16_t writeSaveFile(const uint8_t* saveBuffer) {
  return writeDataFile(saveHandle, saveBuffer, SAVE_FILE_SIZE);
}

int16_t closeSaveFile() {
  closeHandle(saveHandle);
  return 0;
}

int16_t readUnitFile(uint8_t* data) {
  return readDataFile(unitHandle, UNIT_FILE_NAME, data, UNIT_FILE_SIZE, false);
}

int16_t rereadUnitFile(uint8_t* data) {
  return readDataFile(unitHandle, UNIT_FILE_NAME, data, UNIT_FILE_SIZE, true);
}

int16_t writeUnitFile(const uint8_t* data) {
  unitHandle.name = UNIT_FILE_NAME;
  return writeDataFile(unitHandle, data, UNIT_FILE_SIZE);
}

int16_t closeUnitFile() {
  closeHandle(unitHandle);
  return 0;
}

int16_t viewSaveFile(uint8_t* saveBuffer, int16_t index, uint32_t& fileSize) {
  fileSize = 0;
  if (index < 0 || index > 3) return FILE_NOT_FOUND;
  return viewDataFile(saveFileNames[index], saveBuffer, SAVE_FILE_SIZE, fileSize);
}

int16_t viewUnitFile(uint8_t* data, uint32_t& fileSize) {
  return viewDataFile(UNIT_FILE_NAME, data, UNIT_FILE_SIZE, fileSize);
}

std::string overwriteLine(const std::string& where, const char* what, const std::string& loaded,
                          const std::string& found, const std::string& written) {
  return where + ": another program changed " + what + " from " + loaded + " to " + found +
         " meanwhile; " + written + " written";
}

void noteOverwrite(const DataFile& h, const std::string& where, const char* what,
                   const std::string& loaded, const std::string& found,
                   const std::string& written) {
  std::string line =
      std::string(h.path) + ": " + overwriteLine(where, what, loaded, found, written) + "\n";
  dosWriteError(line.data(), uint16_t(std::min<size_t>(line.size(), UINT16_MAX)));
}

namespace {

// Letter case aside, as DOS names files.
bool sameFileName(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

std::string levelText(const uint8_t* entry) {
  uint8_t file[SAVE_FILE_SIZE] = {};
  std::memcpy(file + levelEntryOffset(0), entry, LEVEL_ENTRY_SIZE);
  int level = shownLevel(file, 0);
  return level < 0 ? std::string("none") : std::to_string(level + 1);
}

}  // namespace

std::vector<std::string> overwrittenValues(const std::string& path, uint32_t offset,
                                           const std::vector<uint8_t>& read,
                                           const std::vector<uint8_t>& found,
                                           const std::vector<uint8_t>& written) {
  size_t slash = path.find_last_of("/\\");
  std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
  std::vector<std::string> lines;
  size_t n = std::min({read.size(), found.size(), written.size()});
  std::vector<bool> told(n, false);  // bytes a line already speaks of
  // [at, at + bytes) of the file, when the write reaches all of it: whether it went over
  // another program's change there.
  auto over = [&](size_t at, size_t bytes) {
    if (at < offset || at + bytes > offset + n) return false;
    size_t i = at - offset;
    auto same = [&](const std::vector<uint8_t>& v) {
      return std::equal(v.begin() + long(i), v.begin() + long(i + bytes), found.begin() + long(i));
    };
    bool changed = !same(read), differs = !same(written);
    if (changed && differs) std::fill(told.begin() + long(i), told.begin() + long(i + bytes), true);
    return changed && differs;
  };
  bool saveFile = false;
  for (const char* name : saveFileNames) saveFile = saveFile || sameFileName(fileName, name);
  if (saveFile) {
    for (int u = 0; u < UNIT_COUNT; ++u) {
      size_t at = levelEntryOffset(u);
      if (!over(at, LEVEL_ENTRY_SIZE)) continue;
      size_t i = at - offset;
      lines.push_back(overwriteLine("unit " + std::to_string(u + 1), "its level",
                                    levelText(&read[i]), levelText(&found[i]),
                                    levelText(&written[i])));
    }
  } else if (sameFileName(fileName, UNIT_FILE_NAME)) {
    for (int rec = 0; rec < UNIT_RECORD_COUNT; ++rec) {
      for (const UnitField& field : UNIT_FIELDS) {
        size_t at = unitRecordOffset(rec) + size_t(field.offset);
        if (!over(at, size_t(field.bytes))) continue;
        std::string where = "unit " + std::to_string(rec / LEVEL_COUNT + 1) + " level " +
                            std::to_string(rec % LEVEL_COUNT + 1);
        // The record's start may lie before the bytes given: the value is taken from
        // the field's own bytes, little-endian, as fieldValue takes it.
        auto value = [&](const std::vector<uint8_t>& v) {
          size_t i = at - offset;
          return std::to_string(field.bytes == 2 ? v[i] | v[i + 1] << 8 : v[i]);
        };
        lines.push_back(
            overwriteLine(where, field.word, value(read), value(found), value(written)));
      }
    }
  }
  // Whatever else the write went over, by place.
  auto overOther = [&](size_t i) {
    return !told[i] && read[i] != found[i] && written[i] != found[i];
  };
  for (size_t i = 0; i < n; ++i) {
    if (!overOther(i)) continue;
    size_t j = i;
    while (j + 1 < n && overOther(j + 1)) ++j;
    lines.push_back("bytes " + std::to_string(offset + i) + "-" + std::to_string(offset + j) +
                    ": another program changed them meanwhile; written over");
    i = j;
  }
  return lines;
}

std::string unitRecordName(const uint8_t* record) {
  const char* name = reinterpret_cast<const char*>(record + UnitRecord::NAME);
  size_t length = 0;
  while (length < size_t(UnitRecord::NAME_BYTES) && name[length] != '\0') ++length;
  return std::string(name, length);
}
