// v2ptool show: the level of every unit in each save file FLAG0 to FLAG3 that is found,
// and the five values of every unit at every level from unit.dat, as aligned tables or
// as JSON on stdout.  The files are found and read by the editor's data-file code
// (app/datafiles.h); names come from units.cpp, turned into UTF-8 for the host.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/datafiles.h"
#include "tool/v2ptool/v2ptool.h"

namespace fs = std::filesystem;

namespace v2ptool {

namespace {

// Padded to a width in text columns; on the PC-9801 a Shift-JIS byte is one column.
std::string padded(const std::string& sjis, size_t columns) {
  std::string s = toUtf8(sjis);
  if (sjis.size() < columns) s.append(columns - sjis.size(), ' ');
  return s;
}

std::string jsonString(const std::string& utf8) {
  std::string s = "\"";
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      s += '\\';
      s += char(c);
    } else if (c < 0x20) {
      char e[8];
      std::snprintf(e, sizeof e, "\\u%04x", c);
      s += e;
    } else {
      s += char(c);
    }
  }
  return s + "\"";
}

struct SaveView {
  const char* name;
  std::string path;
  int16_t result = FILE_NOT_FOUND;
  int levels[UNIT_COUNT] = {};
};

const char* resultText(int16_t r) {
  switch (r) {
    case FILE_OK: return "ok";
    case FILE_NOT_FOUND: return "not found";
    case FILE_OPEN_FAILED: return "open failed";
    default: return "read failed";
  }
}

void printTables(const SaveView (&saves)[4], int16_t unitResult, const std::string& unitPath) {
  bool haveNames = unitResult == FILE_OK;
  for (const auto& s : saves)
    std::printf("%-8s  %s\n", s.name,
                s.result == FILE_OK ? s.path.c_str() : resultText(s.result));
  std::printf("%-8s  %s\n\n", "unit.dat", haveNames ? unitPath.c_str() : resultText(unitResult));

  std::printf("unit  %s", padded("name", 20).c_str());
  for (const auto& s : saves)
    if (s.result == FILE_OK) std::printf("  %s", s.name);
  std::printf("\n");
  for (int u = 0; u < UNIT_COUNT; ++u) {
    std::string name = haveNames ? unitRecordName(record(u, 0)) : "";
    std::printf("%4d  %s", u + 1, padded(name, 20).c_str());
    for (const auto& s : saves) {
      if (s.result != FILE_OK) continue;
      if (s.levels[u] == 0) std::printf("  %5s", "-");
      else std::printf("  %5d", s.levels[u]);
    }
    std::printf("\n");
  }
  if (!haveNames) return;

  std::printf("\nunit  level  %s  attack  defence  range  movement     hp\n",
              padded("name", 20).c_str());
  for (int u = 0; u < UNIT_COUNT; ++u)
    for (int l = 0; l < 3; ++l) {
      const uint8_t* rec = record(u, l);
      std::printf("%4d  %5d  %s  %6d  %7d  %5d  %8d  %5d\n", u + 1, l + 1,
                  padded(unitRecordName(rec), 20).c_str(), fieldValue(rec, FIELDS[0]),
                  fieldValue(rec, FIELDS[1]), fieldValue(rec, FIELDS[2]),
                  fieldValue(rec, FIELDS[3]), fieldValue(rec, FIELDS[4]));
    }
}

void printJson(const SaveView (&saves)[4], int16_t unitResult, const std::string& unitPath) {
  std::printf("{\n  \"saveFiles\": [");
  for (int i = 0; i < 4; ++i) {
    const SaveView& s = saves[i];
    std::printf("%s\n    {\"file\": \"%s\", \"status\": \"%s\", \"path\": %s, \"levels\": ",
                i ? "," : "", s.name, resultText(s.result),
                s.result == FILE_OK ? jsonString(s.path).c_str() : "null");
    if (s.result != FILE_OK) {
      std::printf("null}");
      continue;
    }
    for (int u = 0; u < UNIT_COUNT; ++u) {
      if (s.levels[u] == 0) std::printf("%snull", u ? ", " : "[");
      else std::printf("%s%d", u ? ", " : "[", s.levels[u]);
    }
    std::printf("]}");
  }
  std::printf("\n  ],\n  \"unitTable\": {\"status\": \"%s\", \"path\": %s, \"units\": ",
              resultText(unitResult), unitResult == FILE_OK ? jsonString(unitPath).c_str() : "null");
  if (unitResult != FILE_OK) {
    std::printf("null}\n}\n");
    return;
  }
  std::printf("[");
  for (int u = 0; u < UNIT_COUNT; ++u) {
    std::printf("%s\n    {\"unit\": %d, \"name\": %s, \"levels\": [", u ? "," : "", u + 1,
                jsonString(toUtf8(unitRecordName(record(u, 0)))).c_str());
    for (int l = 0; l < 3; ++l) {
      const uint8_t* rec = record(u, l);
      std::printf("%s\n      {\"level\": %d, \"record\": %d, \"name\": %s", l ? "," : "",
                  l + 1, 3 * u + l, jsonString(toUtf8(unitRecordName(rec))).c_str());
      for (const Field& f : FIELDS) std::printf(", \"%s\": %d", f.name, fieldValue(rec, f));
      std::printf("}");
    }
    std::printf("]}");
  }
  std::printf("\n  ]}\n}\n");
}

}  // namespace

int show(const std::vector<std::string>& args) {
  bool json = false;
  std::string folder;
  for (const auto& a : args) {
    if (a == "--json") json = true;
    else if (a.size() > 1 && a[0] == '-') return badArguments(("unknown option " + a).c_str(), HELP_SHOW);
    else if (folder.empty()) folder = a;
    else return badArguments("show takes at most one FOLDER", HELP_SHOW);
  }
  std::error_code ec;
  if (!folder.empty()) {
    fs::current_path(folder, ec);
    if (ec) {
      complain("%s: not a folder that can be entered", folder.c_str());
      return BAD_ARGS;
    }
  }
  SaveView saves[4];
  uint8_t buffer[SAVE_BUFFER_SIZE];
  bool failed = false, any = false;
  for (int i = 0; i < 4; ++i) {
    saves[i].name = saveFileNames[i];
    saves[i].path = findDataFile(saveFileNames[i]);
    saves[i].result = readSaveFile(buffer, int16_t(i));
    if (saves[i].result != FILE_OK) {
      failed = failed || saves[i].result != FILE_NOT_FOUND;
      continue;
    }
    closeSaveFile();
    any = true;
    for (int u = 0; u < UNIT_COUNT; ++u) saves[i].levels[u] = unitLevel(buffer, u);
  }
  std::string unitPath = findDataFile("unit.dat");
  int16_t unitResult = readUnitFile(unitData);
  if (unitResult == FILE_OK) closeUnitFile(), any = true;
  else failed = failed || unitResult != FILE_NOT_FOUND;
  if (json) printJson(saves, unitResult, unitPath);
  else printTables(saves, unitResult, unitPath);
  std::fflush(stdout);
  if (!any) complain("no game file was found in the current folder or along PATH");
  return failed || !any ? FAILED : OK;
}

}  // namespace v2ptool
