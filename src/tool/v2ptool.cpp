// v2ptool: the game's data files on the command line, for people who keep many save
// files or script their changes.  It reads and writes through the editor's own data-file
// code, so the search (current folder, then PATH), the fresh read before each write-back
// and the rule that only the edited bytes change are the editor's.  The values it accepts
// are those the editor's screens can reach.  The program code reports its failures
// through DOS to the machine's console; the tool routes that output, in UTF-8, to stderr
// so that what it prints on stdout (tables or JSON) stays clean.
#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/datafiles.h"
#include "machine/console.h"
#include "machine/machine.h"

namespace fs = std::filesystem;

namespace {

// Exit statuses.
constexpr int OK = 0;
constexpr int FAILED = 1;   // a file could not be found, read or written, or was refused
// Also the status when a folder cannot be entered, a value is out of range, or a unit name matches
// no unit or several.
constexpr int BAD_ARGS = 2;

// badArguments compares its help pointer with this one to tell the general usage from a command's
// help, so pass this constant itself and not a copy of the text.
const char* const USAGE =
    "usage: v2ptool show [FOLDER] [--json]\n"
    "       v2ptool set-level FILE UNIT LEVEL\n"
    "       v2ptool set-param UNIT LEVEL FIELD VALUE\n"
    "       v2ptool COMMAND --help\n";

// The first line of each help text has to be the complete usage line, because badArguments cuts
// the text at its first line break.
const char* const HELP_SHOW =
    "usage: v2ptool show [FOLDER] [--json]\n"
    "Shows the level of each of the 15 units in each save file FLAG0 to FLAG3 that is\n"
    "found (1 to 3, or - for a unit in no level), and the five values of every unit at\n"
    "every level from unit.dat.  The files are looked for as the editor does: in FOLDER\n"
    "(default: the current folder), then along PATH.  --json prints the same as JSON.\n"
    "Exit status: 0, 1 when a file cannot be read or none is found, 2 for bad arguments.\n";

const char* const HELP_SET_LEVEL =
    "usage: v2ptool set-level FILE UNIT LEVEL\n"
    "Puts UNIT in LEVEL (1 to 3) in the save file FILE (FLAG0 to FLAG3, optionally\n"
    "preceded by its folder), as the editor does: the unit's entry stands in that level\n"
    "only.  UNIT is 1 to 15, or the unit's name.  A unit that stands in no level cannot\n"
    "be given one, as in the editor.  Only the unit's entry changes.\n"
    "Exit status: 0, 1 when the file cannot be read or written or the unit is refused,\n"
    "2 for bad arguments.\n";

// The ranges here repeat the caps in FIELDS by hand; a change to one needs the same change in the
// other.
const char* const HELP_SET_PARAM =
    "usage: v2ptool set-param UNIT LEVEL FIELD VALUE\n"
    "Sets one value of UNIT (1 to 15, or its name) at LEVEL (1 to 3) in unit.dat.\n"
    "FIELD and the values the editor allows:\n"
    "  attack    1 to 250      defence   1 to 250      range     1 to 120\n"
    "  movement  1 to 120      hp        1 to 999\n"
    "Only that value's bytes change.  A value outside its range writes nothing.\n"
    "Exit status: 0, 1 when unit.dat cannot be read or written, 2 for bad arguments.\n";

// --- Output --------------------------------------------------------------------------

bool stderrAtLineStart = true;

// Installed by main as the console's output. Besides copying the text it remembers whether stderr
// is now at the start of a line, which complain and the end of main rely on.
void consoleToStderr(const std::string& utf8) {
  // back() must not be called on an empty string, and empty output leaves the line position as it
  // was.
  if (utf8.empty()) return;
  std::fwrite(utf8.data(), 1, utf8.size(), stderr);
  stderrAtLineStart = utf8.back() == '\n';
}

// A message of the tool's own, on a line of its own after whatever the program wrote.
void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));
void complain(const char* format, ...) {
  if (!stderrAtLineStart) std::fputc('\n', stderr);
  std::fputs("v2ptool: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  // The text above went straight to stderr and not through consoleToStderr, so the flag has to be
  // set by hand.
  stderrAtLineStart = true;
}

// The message, the command's usage line and where the rest is.
int badArguments(const char* message, const char* help) {
  complain("%s", message);
  // The addresses are compared, not the texts. The general usage is printed whole; a command's
  // help is cut to its first line.
  if (help == USAGE) {
    std::fputs(USAGE, stderr);
  } else {
    const char* end = std::strchr(help, '\n');
    // The + 1 keeps the line break, so the hint that follows starts on its own line.
    std::fwrite(help, 1, end ? size_t(end - help) + 1 : std::strlen(help), stderr);
    std::fputs("(--help for more)\n", stderr);
  }
  return BAD_ARGS;
}

// Shift-JIS (CP932) to UTF-8; a byte that is no character becomes U+FFFD.
std::string toUtf8(const std::string& sjis) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  std::string out;
  char* in = const_cast<char*>(sjis.data());
  size_t inLeft = sjis.size();
  while (inLeft > 0) {
    // The chunk may be smaller than the result: when it is full iconv reports E2BIG, the part so
    // far is appended and the loop goes on from where the input stopped.
    char chunk[64];
    char* o = chunk;
    size_t outLeft = sizeof chunk;
    size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    out.append(chunk, size_t(o - chunk));
    // Other errors are an invalid byte or a two-byte character cut off at the end. One byte is
    // skipped for each, so the loop must end: 41h 81h gives "A" and then U+FFFD.
    if (r == size_t(-1) && errno != E2BIG) {
      out += "\xEF\xBF\xBD";
      ++in;
      --inLeft;
    }
  }
  iconv_close(cd);
  return out;
}

// Padded to a width in text columns; on the PC-9801 a Shift-JIS byte is one column.
std::string padded(const std::string& sjis, size_t columns) {
  std::string s = toUtf8(sjis);
  // The count is of Shift-JIS bytes, because the UTF-8 length differs from the width: two kanji
  // are 4 bytes here but 6 in UTF-8, and get 16 spaces for 20 columns. A longer name is not cut.
  if (sjis.size() < columns) s.append(columns - sjis.size(), ' ');
  return s;
}

// Returns the text with its quotes. Characters beyond ASCII pass through as they are, so the
// caller has to convert Shift-JIS names with toUtf8 first.
std::string jsonString(const std::string& utf8) {
  std::string s = "\"";
  // Unsigned, so that UTF-8 bytes from 80h up are not negative and taken for control characters by
  // the test against 20h.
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

// --- The data ------------------------------------------------------------------------

struct Field {
  const char* name;
  int offset;
  // True for a value of two bytes, low byte first; false for a single byte.
  bool word;
  int cap;  // the editor's increase cap; its decrease stops at 1
};

// The order matters: printTables takes the columns by index under a fixed heading, and setParam
// maps the spelling "defense" to entry 1. The names are also the JSON keys.
const Field FIELDS[5] = {
    {"attack", UnitRecord::ATTACK, false, 250},         // 攻撃力
    {"defence", UnitRecord::DEFENCE, false, 250},       // 守備力
    {"range", UnitRecord::ATTACK_RANGE, false, 120},    // 攻撃範囲
    {"movement", UnitRecord::MOVEMENT, false, 120},     // 移動力
    {"hp", UnitRecord::HP, true, 999},                  // ＨＰ
};

// Both numbers count from 0 here, unlike on the command line: unit 4, level 2 is record 14. The
// result points into unitData, so readUnitFile must have succeeded before.
const uint8_t* record(int unit, int level) {
  return unitData + (3 * unit + level) * UNIT_RECORD_SIZE;
}

// The bytes E7h 03h of a word field give 3E7h, which is 999.
int fieldValue(const uint8_t* rec, const Field& f) {
  return f.word ? rec[f.offset] | (rec[f.offset + 1] << 8) : rec[f.offset];
}

// The level a unit's entry shows, as the editor's labels do: the first level whose
// word is not FFFFh, 0 for none.
int unitLevel(const uint8_t* save, int unit) {
  // Each unit has 6 bytes, one word for each level, so unit 4 starts 24 bytes into the table.
  const uint8_t* entry = save + UNIT_LEVEL_TABLE_OFFSET + 6 * unit;
  for (int l = 0; l < 3; ++l)
    if ((entry[2 * l] | (entry[2 * l + 1] << 8)) != LEVEL_ABSENT) return l + 1;
  return 0;
}

// A decimal number in [low, high], nothing else; -1 otherwise.
long parseNumber(const std::string& s, long low, long high) {
  // Nine digits at most keep the sum within a 32-bit long. Leading zeros are accepted, so "007" is
  // 7; a sign or a space is not.
  if (s.empty() || s.size() > 9) return -1;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  // The callers pass a low bound of 1, so -1 cannot be mistaken for a value.
  return v >= low && v <= high ? v : -1;
}

// The second half of a sentence that starts with the file's name. Call it only for a result other
// than FILE_OK, since everything but FILE_NOT_FOUND reads as a failure.
const char* readProblem(int16_t result) {
  return result == FILE_NOT_FOUND ? "was not found in the current folder or along PATH"
                                  : "could not be read";
}

// UNIT as a number 1 to 15 or as a name (the list's name of a unit first, then the name
// of any of its levels).  Returns the unit 0 to 14, -1 for a bad argument (said), -2 when
// unit.dat cannot be read (said).
int resolveUnit(const std::string& arg) {
  long n = parseNumber(arg, 1, UNIT_COUNT);
  if (n > 0) return int(n - 1);
  // A number outside the range, such as 0 or 16, is refused here and not looked up as a name.
  if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos) {
    complain("unit %s: units are numbered 1 to 15", arg.c_str());
    return -1;
  }
  // This overwrites unitData. setParam reads the file again before it changes anything.
  int16_t r = readUnitFile(unitData);
  if (r != FILE_OK) {
    complain("unit.dat %s, so unit \"%s\" cannot be looked up", readProblem(r), arg.c_str());
    return -2;
  }
  closeUnitFile();
  // The first pass compares level 1 names only, the second the names of all three levels. A unique
  // level 1 name therefore wins even if another unit bears it at a higher level.
  for (int pass = 0; pass < 2; ++pass) {
    int found = -1, matches = 0;
    for (int u = 0; u < UNIT_COUNT; ++u) {
      bool match = false;
      for (int l = 0; l < (pass == 0 ? 1 : 3); ++l)
        match = match || toUtf8(unitRecordName(record(u, l))) == arg;
      // Counted once for each unit, so a unit with the same name at several levels is still a
      // single match.
      if (match) found = u, ++matches;
    }
    // Two units with the same name end the search at once; the wider second pass could not make
    // the choice clearer.
    if (matches > 1) {
      complain("unit \"%s\": more than one unit has this name; give its number", arg.c_str());
      return -1;
    }
    if (matches == 1) return found;
  }
  complain("unit \"%s\": no unit of unit.dat has this name (v2ptool show lists them)",
           arg.c_str());
  return -1;
}

// --- show ----------------------------------------------------------------------------

struct SaveView {
  // What show learns about one save file. The path and levels are printed only when result is
  // FILE_OK; a level of 0 means the unit stands in none.
  const char* name;
  std::string path;
  int16_t result = FILE_NOT_FOUND;
  int levels[UNIT_COUNT] = {};
};

// These words are also the "status" values of the JSON output, so rewording them changes what
// scripts read.
const char* resultText(int16_t r) {
  switch (r) {
    case FILE_OK: return "ok";
    case FILE_NOT_FOUND: return "not found";
    case FILE_OPEN_FAILED: return "open failed";
    default: return "read failed";
  }
}

void printTables(const SaveView (&saves)[4], int16_t unitResult, const std::string& unitPath) {
  // Without unit.dat the level table is still printed, with blank names, but the table of values
  // is left out.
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
      // Has to skip the same files as the heading did, or the levels would stand under the wrong
      // names.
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
      // The widths follow the heading's words, with two spaces between columns; a longer heading
      // needs a wider field here.
      std::printf("%4d  %5d  %s  %6d  %7d  %5d  %8d  %5d\n", u + 1, l + 1,
                  padded(unitRecordName(rec), 20).c_str(), fieldValue(rec, FIELDS[0]),
                  fieldValue(rec, FIELDS[1]), fieldValue(rec, FIELDS[2]),
                  fieldValue(rec, FIELDS[3]), fieldValue(rec, FIELDS[4]));
    }
}

// All four save files are listed, even those not read: their path and levels are null, so an entry
// has the same keys in each case.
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
      // The first unit opens the bracket and later ones bring their comma, giving for example [1,
      // null, 3.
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
      // "record" counts from 0 through the whole of unit.dat, as in the message of set-param,
      // while "unit" and "level" count from 1.
      std::printf("%s\n      {\"level\": %d, \"record\": %d, \"name\": %s", l ? "," : "",
                  l + 1, 3 * u + l, jsonString(toUtf8(unitRecordName(rec))).c_str());
      for (const Field& f : FIELDS) std::printf(", \"%s\": %d", f.name, fieldValue(rec, f));
      std::printf("}");
    }
    std::printf("]}");
  }
  std::printf("\n  ]}\n}\n");
}

int show(const std::vector<std::string>& args) {
  bool json = false;
  std::string folder;
  for (const auto& a : args) {
    // The order of the tests matters: --json has to be taken before the test that refuses other
    // options. A lone "-" passes as a folder name.
    if (a == "--json") json = true;
    else if (a.size() > 1 && a[0] == '-') return badArguments(("unknown option " + a).c_str(), HELP_SHOW);
    else if (folder.empty()) folder = a;
    else return badArguments("show takes at most one FOLDER", HELP_SHOW);
  }
  std::error_code ec;
  if (!folder.empty()) {
    // The folder becomes the process's current folder, which is where the data-file search starts,
    // so this has to precede every lookup below.
    fs::current_path(folder, ec);
    if (ec) {
      complain("%s: not a folder that can be entered", folder.c_str());
      return BAD_ARGS;
    }
  }
  SaveView saves[4];
  // One buffer serves all four files, so the levels are taken out of it before the next file is
  // read.
  uint8_t buffer[SAVE_BUFFER_SIZE];
  bool failed = false, any = false;
  for (int i = 0; i < 4; ++i) {
    saves[i].name = saveFileNames[i];
    // The path is found separately and only for display; readSaveFile takes the file's index.
    saves[i].path = findDataFile(saveFileNames[i]);
    saves[i].result = readSaveFile(buffer, int16_t(i));
    if (saves[i].result != FILE_OK) {
      // A missing file is normal and does not count as a failure; one that is there but cannot be
      // opened or read does.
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
  // Sends the tables out before the message below, so the two keep their order when stdout and
  // stderr go to the same place.
  std::fflush(stdout);
  if (!any) complain("no game file was found in the current folder or along PATH");
  // One good file with the rest missing gives 0. An unreadable file gives 1 even though the others
  // were shown, and so does finding nothing.
  return failed || !any ? FAILED : OK;
}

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
  // Only the folder part is used, to change the current folder; the file itself is then named by
  // its index. A bare FLAG0 has no parent path and leaves the folder alone.
  if (file.has_parent_path()) {
    std::error_code ec;
    fs::current_path(file.parent_path(), ec);
    if (ec) {
      complain("%s: not a folder that can be entered", file.parent_path().c_str());
      return BAD_ARGS;
    }
  }
  // Comes after the change of folder, so a unit's name is looked up in the unit.dat that belongs
  // with the save file, if there is one.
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
  // The file is open after a good read, so this early return has to close it too.
  if (unitLevel(buffer, unit) == 0) {
    closeSaveFile();
    complain("%s: unit %d stands in no level, and the editor cannot give it one; "
             "nothing written", name, unit + 1);
    return FAILED;
  }
  // All three words are marked absent first and then the chosen one is zeroed, so the unit cannot
  // stand in two levels. Level 2 gives FF FF 00 00 FF FF.
  std::memset(entry, 0xFF, 6);
  entry[2 * (level - 1)] = 0;
  entry[2 * (level - 1) + 1] = 0;
  r = writeSaveFile(buffer);
  // Closed before the result is tested, so that success and failure both release the file.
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
  // Level, field and value are checked before unit.dat is touched; the unit comes last because its
  // name may need the file.
  long level = parseNumber(args[1], 1, 3);
  if (level < 0)
    return badArguments(("LEVEL " + args[1] + ": levels are 1 to 3").c_str(), HELP_SET_PARAM);
  const Field* field = nullptr;
  for (const Field& f : FIELDS)
    if (args[2] == f.name) field = &f;
  // The other spelling is accepted as input, but messages use the table's name.
  if (args[2] == "defense") field = &FIELDS[1];
  if (field == nullptr)
    return badArguments(("FIELD " + args[2] +
                         ": the fields are attack, defence, range, movement and hp").c_str(),
                        HELP_SET_PARAM);
  // The upper limit depends on the field, so the field has to be known by now: 300 is accepted for
  // hp and refused for attack.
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
  // Unit 5 at level 3 arrives as unit 4 and level 3, which gives record 12 + 2 = 14.
  int rec = 3 * unit + int(level - 1);
  uint8_t* p = unitData + rec * UNIT_RECORD_SIZE + field->offset;
  // Read before the bytes are overwritten, for the "old -> new" message.
  int old = fieldValue(unitData + rec * UNIT_RECORD_SIZE, *field);
  p[0] = uint8_t(value);
  // For hp 999 the low byte is E7h and the high byte 03h. A one-byte field must not write here, as
  // the next byte is not part of it.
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(USAGE, stderr);
    return BAD_ARGS;
  }
  std::string command = args[0];
  args.erase(args.begin());
  // Help that was asked for goes to stdout with status 0; a call without arguments gets the same
  // text on stderr with status 2.
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(USAGE, stdout);
    return OK;
  }
  struct Command {
    const char* name;
    const char* help;
    int (*run)(const std::vector<std::string>&);
  } const commands[] = {
      {"show", HELP_SHOW, show},
      {"set-level", HELP_SET_LEVEL, setLevel},
      {"set-param", HELP_SET_PARAM, setParam},
  };
  for (const Command& c : commands) {
    if (command != c.name) continue;
    // Looked for anywhere among the arguments and before the machine is powered on, so asking for
    // help reads and writes no game file.
    for (const auto& a : args)
      if (a == "--help" || a == "-h") {
        std::fputs(c.help, stdout);
        return OK;
      }
    // The data-file code writes its messages through DOS to the console.
    machine::Config config;
    config.mouse = machine::MouseConvention::none;
    config.emsPages = 0;
    machine::powerOn(config);
    // Set before the command runs, so that messages from its first file access already go to
    // stderr.
    machine::console::setHostOutput(consoleToStderr);
    int status = c.run(args);
    // The program's last message may lack a line break; this keeps the shell's prompt off that
    // line.
    if (!stderrAtLineStart) std::fputc('\n', stderr);
    return status;
  }
  return badArguments(("unknown command " + command).c_str(), USAGE);
}
