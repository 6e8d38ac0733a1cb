// v2ptool set-level and set-param: one change to a save file or to unit.dat, made as the
// editor makes it: a fresh read of the file, the change to the bytes of one entry or one
// value, the write-back.  The arguments are checked, and values held to what the
// editor's screens allow, before the file to change is read.  It relies on the editor's
// data-file code (app/datafiles.h) and on units.cpp for the fields and the unit arguments.
#include <cctype>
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

// --- set-level -----------------------------------------------------------------------

int setLevel(const std::vector<std::string>& args) {
  if (args.size() != 3) return badArguments("set-level takes FILE UNIT LEVEL", HELP_SET_LEVEL);
  fs::path file(args[0]);
  int index = -1;
  std::string base = file.filename().string();
  // As on DOS, flag2 names FLAG2.
  for (int i = 0; i < 4; ++i) {
    bool same = base.size() == 5;
    for (size_t k = 0; same && k < 5; ++k)
      same = std::toupper(static_cast<unsigned char>(base[k])) == saveFileNames[i][k];
    if (same) index = i;
  }
  if (index < 0)
    return badArguments(("FILE " + args[0] + ": the save files are FLAG0 to FLAG3").c_str(),
                        HELP_SET_LEVEL);
  long level = parseNumber(args[2], 1, 3);
  if (level < 0)
    return badArguments(("LEVEL " + args[2] + ": levels are 1 to 3").c_str(), HELP_SET_LEVEL);
  if (file.has_parent_path()) {
    std::error_code ec;
    fs::current_path(file.parent_path(), ec);
    if (ec) {
      complain("%s: not a folder that can be entered", file.parent_path().c_str());
      return BAD_ARGS;
    }
  }
  int unit = resolveUnit(args[1]);
  if (unit == -1) return BAD_ARGS;
  if (unit == -2) return FAILED;

  // The editor's level change: a fresh read, the whole entry, the write-back.
  uint8_t buffer[SAVE_BUFFER_SIZE];
  const char* name = saveFileNames[index];
  int16_t r = readSaveFile(buffer, int16_t(index));
  if (r != FILE_OK) {
    complain("%s %s; nothing written", name, readProblem(r));
    return FAILED;
  }
  uint8_t* entry = buffer + UNIT_LEVEL_TABLE_OFFSET + 6 * unit;
  if (unitLevel(buffer, unit) == 0) {
    closeSaveFile();
    complain("%s: unit %d stands in no level, and the editor cannot give it one; "
             "nothing written", name, unit + 1);
    return FAILED;
  }
  std::memset(entry, 0xFF, 6);
  entry[2 * (level - 1)] = 0;
  entry[2 * (level - 1) + 1] = 0;
  r = writeSaveFile(buffer);
  closeSaveFile();
  if (r != FILE_OK) {
    complain("%s could not be written back", name);
    return FAILED;
  }
  std::printf("%s: unit %d in level %ld\n", name, unit + 1, level);
  return OK;
}

// --- set-param -----------------------------------------------------------------------

int setParam(const std::vector<std::string>& args) {
  if (args.size() != 4)
    return badArguments("set-param takes UNIT LEVEL FIELD VALUE", HELP_SET_PARAM);
  long level = parseNumber(args[1], 1, 3);
  if (level < 0)
    return badArguments(("LEVEL " + args[1] + ": levels are 1 to 3").c_str(), HELP_SET_PARAM);
  const Field* field = nullptr;
  for (const Field& f : FIELDS)
    if (args[2] == f.name) field = &f;
  if (args[2] == "defense") field = &FIELDS[1];
  if (field == nullptr)
    return badArguments(("FIELD " + args[2] +
                         ": the fields are attack, defence, range, movement and hp").c_str(),
                        HELP_SET_PARAM);
  long value = parseNumber(args[3], 1, field->cap);
  if (value < 0) {
    complain("%s %s refused: the editor allows 1 to %d; nothing written", field->name,
             args[3].c_str(), field->cap);
    return BAD_ARGS;
  }
  int unit = resolveUnit(args[0]);
  if (unit == -1) return BAD_ARGS;
  if (unit == -2) return FAILED;

  // The editor's save: a fresh read, the value into record 3 x unit + level, the write.
  int16_t r = readUnitFile(unitData);
  if (r != FILE_OK) {
    complain("unit.dat %s; nothing written", readProblem(r));
    return FAILED;
  }
  int rec = 3 * unit + int(level - 1);
  uint8_t* p = unitData + rec * UNIT_RECORD_SIZE + field->offset;
  int old = fieldValue(unitData + rec * UNIT_RECORD_SIZE, *field);
  p[0] = uint8_t(value);
  if (field->word) p[1] = uint8_t(value >> 8);
  r = writeUnitFile(unitData);
  closeUnitFile();
  if (r != FILE_OK) {
    complain("unit.dat could not be written back");
    return FAILED;
  }
  std::printf("unit.dat: unit %d level %ld (record %d) %s %d -> %ld\n", unit + 1, level, rec,
              field->name, old, value);
  return OK;
}

}  // namespace v2ptool
