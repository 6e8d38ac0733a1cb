// v2ptool show: the level of every unit in each save file FLAG0 to FLAG3 that is found,
// and the five values of every unit at every level from unit.dat, as aligned tables or
// as JSON on stdout.  The files are found by the editor's data-file code and read by it
// for reading only (app/datafiles.h); names and paths are made safe for the terminal or
// for JSON by text.cpp.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/datafiles.h"
#include "tool/v2ptool/v2ptool.h"

namespace fs = std::filesystem;

namespace v2ptool {

namespace {

// One game file as found and read.
struct FileView {
  const char* name;
  uint32_t expectedSize;
  std::string path;  // "" when not found
  int16_t result = FILE_NOT_FOUND;
  uint32_t size = 0;
  std::string reason;  // DOS's, when it could not be opened or read
  bool read() const { return result == FILE_OK; }
};

struct SaveView : FileView {
  int levels[UNIT_COUNT] = {};  // 1 to 3, 0 for none
};

const char* statusWord(const FileView& f) {
  switch (f.result) {
    case FILE_OK: return f.size < f.expectedSize ? "short" : f.size > f.expectedSize ? "long" : "ok";
    case FILE_NOT_FOUND: return "not found";
    case FILE_OPEN_FAILED: return "open failed";
    default: return "read failed";
  }
}

// The status column of the table: the path of a file read, with its size when that is
// not the game's.
std::string statusText(const FileView& f) {
  if (!f.read()) return statusWord(f);
  std::string s = shownBytes(f.path);
  if (f.size != f.expectedSize)
    s = std::string(statusWord(f)) + ": " + std::to_string(f.size) + " of " +
        std::to_string(f.expectedSize) + " bytes  " + s;
  return s;
}

// Padded to a width in text columns; on the PC-9801 a Shift-JIS byte is one column.
std::string padded(const ShownName& name, size_t columns) {
  std::string s = name.text;
  if (name.columns < columns) s.append(columns - name.columns, ' ');
  return s;
}

ShownName nameOf(int unit, int level) { return shownName(unitRecordName(record(unit, level))); }

void printTables(const SaveView (&saves)[4], const FileView& units) {
  for (const auto& s : saves) std::printf("%-8s  %s\n", s.name, statusText(s).c_str());
  std::printf("%-8s  %s\n", units.name, statusText(units).c_str());

  // The name column is as wide as the widest name, escapes included.
  size_t width = UnitRecord::NAME_BYTES;
  if (units.read())
    for (int u = 0; u < UNIT_COUNT; ++u)
      for (int l = 0; l < LEVEL_COUNT; ++l) width = std::max(width, nameOf(u, l).columns);
  const std::string nameHeader = padded(ShownName{"name", 4}, width);

  bool anySave = false;
  for (const auto& s : saves) anySave = anySave || s.read();
  if (anySave) {
    std::printf("\nunit  %s", nameHeader.c_str());
    for (const auto& s : saves)
      if (s.read()) std::printf("  %s", s.name);
    std::printf("\n");
    for (int u = 0; u < UNIT_COUNT; ++u) {
      ShownName name = units.read() ? nameOf(u, 0) : ShownName{};
      std::printf("%4d  %s", u + 1, padded(name, width).c_str());
      for (const auto& s : saves) {
        if (!s.read()) continue;
        if (s.levels[u] == 0) std::printf("  %5s", "-");
        else std::printf("  %5d", s.levels[u]);
      }
      std::printf("\n");
    }
  }
  if (!units.read()) return;

  std::printf("\nunit  level  %s  attack  defence  range  movement     hp\n",
              nameHeader.c_str());
  for (int u = 0; u < UNIT_COUNT; ++u)
    for (int l = 0; l < LEVEL_COUNT; ++l) {
      const uint8_t* rec = record(u, l);
      std::printf("%4d  %5d  %s  %6d  %7d  %5d  %8d  %5d\n", u + 1, l + 1,
                  padded(nameOf(u, l), width).c_str(), fieldValue(rec, UNIT_FIELDS[0]),
                  fieldValue(rec, UNIT_FIELDS[1]), fieldValue(rec, UNIT_FIELDS[2]),
                  fieldValue(rec, UNIT_FIELDS[3]), fieldValue(rec, UNIT_FIELDS[4]));
    }
}

// "status", "path" and "size" of a file.
std::string jsonFile(const FileView& f) {
  return "\"status\": \"" + std::string(statusWord(f)) +
         "\", \"path\": " + (f.path.empty() ? "null" : jsonString(f.path)) +
         ", \"size\": " + (f.read() ? std::to_string(f.size) : "null") +
         ", \"reason\": " + (f.reason.empty() ? "null" : jsonString(f.reason));
}

std::string jsonName(int unit, int level) {
  return jsonString(nameToUtf8(unitRecordName(record(unit, level))));
}

void printJson(const SaveView (&saves)[4], const FileView& units) {
  std::printf("{\n  \"saveFiles\": [");
  for (int i = 0; i < 4; ++i) {
    const SaveView& s = saves[i];
    std::printf("%s\n    {\"file\": \"%s\", %s, \"levels\": ", i ? "," : "", s.name,
                jsonFile(s).c_str());
    if (!s.read()) {
      std::printf("null}");
      continue;
    }
    for (int u = 0; u < UNIT_COUNT; ++u) {
      if (s.levels[u] == 0) std::printf("%snull", u ? ", " : "[");
      else std::printf("%s%d", u ? ", " : "[", s.levels[u]);
    }
    std::printf("]}");
  }
  std::printf("\n  ],\n  \"unitTable\": {%s, \"units\": ", jsonFile(units).c_str());
  if (!units.read()) {
    std::printf("null}\n}\n");
    return;
  }
  std::printf("[");
  for (int u = 0; u < UNIT_COUNT; ++u) {
    std::printf("%s\n    {\"unit\": %d, \"name\": %s, \"levels\": [", u ? "," : "", u + 1,
                jsonName(u, 0).c_str());
    for (int l = 0; l < LEVEL_COUNT; ++l) {
      const uint8_t* rec = record(u, l);
      std::printf("%s\n      {\"level\": %d, \"record\": %d, \"name\": %s", l ? "," : "",
                  l + 1, unitRecordIndex(u, l), jsonName(u, l).c_str());
      for (int k = 0; k < UNIT_FIELD_COUNT; ++k)
        std::printf(", \"%s\": %d", FIELD_NAMES[k], fieldValue(rec, UNIT_FIELDS[k]));
      std::printf("}");
    }
    std::printf("]}");
  }
  std::printf("\n  ]}\n}\n");
}

// After the program's own message for a file that could not be opened or read, the
// tool's line with DOS's cause: the path and the reason.
void reportFailure(FileView& f) {
  endProgramLine();
  if (f.read() || f.result == FILE_NOT_FOUND) return;
  FileCause cause = takeFileCause();
  f.reason = cause.reason;
  if (cause.line.empty())
    complain("%s: cannot %s", shownBytes(f.path).c_str(), f.result == FILE_OPEN_FAILED ? "open" : "read");
  else
    complain("%s", shownBytes(cause.line).c_str());
}

}  // namespace

int show(const std::vector<std::string>& args) {
  bool json = false;
  std::string folder;
  bool folderGiven = false;
  for (const auto& a : args) {
    if (a == "--json") json = true;
    else if (a.size() > 1 && a[0] == '-') return badArguments("unknown option " + shownBytes(a), HELP_SHOW);
    else if (!folderGiven) folder = a, folderGiven = true;
    else return badArguments("show takes at most one FOLDER", HELP_SHOW);
  }
  if (folderGiven && !diskFolderName().empty())
    return badArguments("FOLDER " + shownBytes(folder) + " is a host folder, and with --disk only " +
                            diskFolderName() + " is searched: name a folder inside the image as "
                            "--disk IMAGE::FOLDER",
                        HELP_SHOW);
  if (folderGiven && chdir(folder.c_str()) != 0) {
    int e = errno;
    return badArguments(shownBytes(folder) + ": not a folder that can be entered (" +
                            std::strerror(e) + ")",
                        HELP_SHOW);
  }
  startMachine();
  SaveView saves[4];
  uint8_t buffer[SAVE_BUFFER_SIZE];
  bool failed = false, any = false;
  for (int i = 0; i < 4; ++i) {
    SaveView& s = saves[i];
    s.name = saveFileNames[i];
    s.expectedSize = SAVE_FILE_SIZE;
    s.path = foundFile(s.name);
    s.result = viewSaveFile(buffer, int16_t(i), s.size);
    reportFailure(s);
    if (!s.read()) {
      failed = failed || s.result != FILE_NOT_FOUND;
      continue;
    }
    any = true;
    for (int u = 0; u < UNIT_COUNT; ++u) s.levels[u] = shownLevel(buffer, u) + 1;
  }
  FileView units;
  units.name = "unit.dat";
  units.expectedSize = UNIT_FILE_SIZE;
  units.path = foundFile(units.name);
  units.result = viewUnitFile(unitData, units.size);
  reportFailure(units);
  if (units.read()) any = true;
  else failed = failed || units.result != FILE_NOT_FOUND;

  if (json) printJson(saves, units);
  else printTables(saves, units);
  std::fflush(stdout);
  if (!any) {
    std::error_code ec;
    std::string where = !diskFolderName().empty() ? diskFolderName()
                        : folderGiven ? "the folder " + shownBytes(folder) + " or along PATH"
                                      : "the current folder " +
                                            shownBytes(fs::current_path(ec).string()) + " or along PATH";
    complain("no game file (FLAG0 to FLAG3, unit.dat) was found in %s", where.c_str());
  }
  return failed || !any ? FAILED : OK;
}

}  // namespace v2ptool
