// v2ptool's view of the game's data: the five values of a unit record with the caps the
// editor's screens keep to, a unit's level in a save file as the editor shows it, and
// the arguments that name a unit (by number or by name) and give numbers.  It relies on
// the editor's data-file code (app/datafiles.h) for the records and their reading, and
// on iconv for turning the records' Shift-JIS names into UTF-8.
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "app/datafiles.h"
#include "tool/v2ptool/v2ptool.h"

namespace v2ptool {

std::string toUtf8(const std::string& sjis) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  std::string out;
  char* in = const_cast<char*>(sjis.data());
  size_t inLeft = sjis.size();
  while (inLeft > 0) {
    char chunk[64];
    char* o = chunk;
    size_t outLeft = sizeof chunk;
    size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    out.append(chunk, size_t(o - chunk));
    if (r == size_t(-1) && errno != E2BIG) {
      out += "\xEF\xBF\xBD";
      ++in;
      --inLeft;
    }
  }
  iconv_close(cd);
  return out;
}

const Field FIELDS[5] = {
    {"attack", UnitRecord::ATTACK, false, 250},         // 攻撃力
    {"defence", UnitRecord::DEFENCE, false, 250},       // 守備力
    {"range", UnitRecord::ATTACK_RANGE, false, 120},    // 攻撃範囲
    {"movement", UnitRecord::MOVEMENT, false, 120},     // 移動力
    {"hp", UnitRecord::HP, true, 999},                  // ＨＰ
};

const uint8_t* record(int unit, int level) {
  return unitData + (3 * unit + level) * UNIT_RECORD_SIZE;
}

int fieldValue(const uint8_t* rec, const Field& f) {
  return f.word ? rec[f.offset] | (rec[f.offset + 1] << 8) : rec[f.offset];
}

int unitLevel(const uint8_t* save, int unit) {
  const uint8_t* entry = save + UNIT_LEVEL_TABLE_OFFSET + 6 * unit;
  for (int l = 0; l < 3; ++l)
    if ((entry[2 * l] | (entry[2 * l + 1] << 8)) != LEVEL_ABSENT) return l + 1;
  return 0;
}

long parseNumber(const std::string& s, long low, long high) {
  if (s.empty() || s.size() > 9) return -1;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v >= low && v <= high ? v : -1;
}

const char* readProblem(int16_t result) {
  return result == FILE_NOT_FOUND ? "was not found in the current folder or along PATH"
                                  : "could not be read";
}

int resolveUnit(const std::string& arg) {
  long n = parseNumber(arg, 1, UNIT_COUNT);
  if (n > 0) return int(n - 1);
  if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos) {
    complain("unit %s: units are numbered 1 to 15", arg.c_str());
    return -1;
  }
  int16_t r = readUnitFile(unitData);
  if (r != FILE_OK) {
    complain("unit.dat %s, so unit \"%s\" cannot be looked up", readProblem(r), arg.c_str());
    return -2;
  }
  closeUnitFile();
  for (int pass = 0; pass < 2; ++pass) {
    int found = -1, matches = 0;
    for (int u = 0; u < UNIT_COUNT; ++u) {
      bool match = false;
      for (int l = 0; l < (pass == 0 ? 1 : 3); ++l)
        match = match || toUtf8(unitRecordName(record(u, l))) == arg;
      if (match) found = u, ++matches;
    }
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

}  // namespace v2ptool
