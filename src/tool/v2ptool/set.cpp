// v2ptool set-level and set-param: one change to a save file or to unit.dat, made as the
// editor makes it: a fresh read of the file, the change to the bytes of one entry or one
// value, the write-back.  The arguments are checked, and values held to what the
// editor's screens allow, before the file to change is read.  It relies on the editor's
// data-file code (app/datafiles.h), the game's rules (app/rules.h) and units.cpp for the
// arguments.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// Whether `path` lies in the current folder (after links are followed).
bool inCurrentFolder(const std::string& path) {
  std::error_code ec;
  fs::path here = fs::current_path(ec);
  if (ec) return false;
  bool same = fs::equivalent(fs::path(path).parent_path(), here, ec);
  return !ec && same;
}

}  // namespace

// --- set-level -----------------------------------------------------------------------

int setLevel(const std::vector<std::string>& args) {
  if (args.size() != 3) return badArguments("set-level takes FILE UNIT LEVEL", HELP_SET_LEVEL);
  const std::string& file = args[0];
  fs::path given(file);
  int index = saveFileIndex(given.filename().string());
  if (index < 0)
    return badArguments("FILE " + shownBytes(file) + ": the save files are FLAG0 to FLAG3",
                        HELP_SET_LEVEL);
  int level = parseLevel(args[2], HELP_SET_LEVEL);
  if (level < 0) return BAD_ARGS;
  // A path with a folder names that one file: it is not looked for anywhere else.
  const bool inFolder = given.has_parent_path();
  if (inFolder && !diskFolderName().empty())
    return badArguments("FILE " + shownBytes(file) + " names a host folder, and with --disk only " +
                            diskFolderName() + " is searched: give " + saveFileNames[index] +
                            " alone, and a folder inside the image as --disk IMAGE::FOLDER",
                        HELP_SET_LEVEL);
  if (inFolder && chdir(given.parent_path().c_str()) != 0) {
    int e = errno;
    complain("%s: no such file: its folder cannot be entered (%s); nothing written",
             shownBytes(file).c_str(), std::strerror(e));
    return FAILED;
  }
  startMachine();
  int unit = resolveUnit(args[1], HELP_SET_LEVEL);
  if (unit == -1) return BAD_ARGS;
  if (unit == -2) return FAILED;
  const char* name = saveFileNames[index];
  if (inFolder) withoutPath();  // from here on, only the folder is searched
  std::string path = foundFile(name);
  if (path.empty() || (inFolder && !inCurrentFolder(path))) {
    if (inFolder)
      complain("%s: no such file (a path with a folder is not looked for along PATH); "
               "nothing written", shownBytes(file).c_str());
    else
      complain("%s was not found in %s; nothing written", name, searched().c_str());
    return FAILED;
  }


  // The editor's level change: a fresh read, the whole entry, the write-back.
  uint8_t buffer[SAVE_BUFFER_SIZE];
  int16_t r = readSaveFile(buffer, int16_t(index));
  if (r != FILE_OK) {
    reportFileFailure(path, r == FILE_OPEN_FAILED ? "open" : "read", "nothing written");
    return FAILED;
  }
  if (shownLevel(buffer, unit) < 0) {
    closeSaveFile();
    complain("%s: unit %d stands in no level, and the editor cannot give it one; "
             "nothing written", shownBytes(path).c_str(), unit + 1);
    return FAILED;
  }
  putUnitInLevel(buffer, unit, level);
  r = writeSaveFile(buffer);
  closeSaveFile();
  if (r != FILE_OK) {
    reportWriteFailure(path);
    return FAILED;
  }
  std::printf("%s: unit %d in level %d\n", shownBytes(path).c_str(), unit + 1, level + 1);
  return OK;
}

// --- set-param -----------------------------------------------------------------------

int setParam(const std::vector<std::string>& args) {
  if (args.size() != 4)
    return badArguments("set-param takes UNIT LEVEL FIELD VALUE", HELP_SET_PARAM);
  int level = parseLevel(args[1], HELP_SET_PARAM);
  if (level < 0) return BAD_ARGS;
  int k = findField(args[2]);
  if (k < 0)
    return badArguments("FIELD " + shownBytes(args[2]) +
                            ": the fields are attack, defence, range, movement and hp",
                        HELP_SET_PARAM);
  const UnitField& field = UNIT_FIELDS[k];
  const std::string limits = "the editor allows " + std::to_string(UNIT_VALUE_FLOOR) + " to " +
                             std::to_string(field.cap) + "; nothing written";
  long value = 0;
  switch (parseNumber(args[3], UNIT_VALUE_FLOOR, field.cap, value)) {
    case Number::ok: break;
    case Number::notANumber:
      return badArguments(std::string(FIELD_NAMES[k]) + " " + shownBytes(args[3]) +
                              ": not a number (" + limits + ")",
                          HELP_SET_PARAM);
    case Number::outOfRange:
      return badArguments(std::string(FIELD_NAMES[k]) + " " + shownBytes(args[3]) +
                              " refused: " + limits,
                          HELP_SET_PARAM);
  }
  startMachine();
  int unit = resolveUnit(args[0], HELP_SET_PARAM);
  if (unit == -1) return BAD_ARGS;
  if (unit == -2) return FAILED;
  // A unit given by name was looked up in a read of unit.dat of its own: the value as that
  // read saw it, to tell whether another program changed it before the fresh read.
  long number = 0;
  const bool lookedUp = parseNumber(args[0], 1, UNIT_COUNT, number) != Number::ok;
  const int rec = unitRecordIndex(unit, level);
  const int seen = lookedUp ? fieldValue(unitData + unitRecordOffset(rec), field) : -1;

  // The editor's save: a fresh read, the value into record 3 x unit + level, the write.
  std::string path = foundFile("unit.dat");
  if (path.empty()) {
    complain("unit.dat was not found in %s; nothing written", searched().c_str());
    return FAILED;
  }
  int16_t r = readUnitFile(unitData);
  if (r != FILE_OK) {
    reportFileFailure(path, r == FILE_OPEN_FAILED ? "open" : "read", "nothing written");
    return FAILED;
  }
  uint8_t* p = unitData + unitRecordOffset(rec);
  int old = fieldValue(p, field);
  setFieldValue(p, field, int32_t(value));
  r = writeUnitFile(unitData);
  closeUnitFile();
  if (r != FILE_OK) {
    reportWriteFailure(path);
    return FAILED;
  }
  if (lookedUp && old != seen && old != value) {
    std::string where = "unit " + std::to_string(unit + 1) + " level " + std::to_string(level + 1);
    complain("%s: %s", shownBytes(path).c_str(),
             overwriteLine(where, FIELD_NAMES[k], std::to_string(seen), std::to_string(old),
                           std::to_string(value))
                 .c_str());
  }
  std::printf("%s: unit %d level %d (record %d) %s %d -> %ld\n", shownBytes(path).c_str(),
              unit + 1, level + 1, rec, FIELD_NAMES[k], old, value);
  return OK;
}

}  // namespace v2ptool
