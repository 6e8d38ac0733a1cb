// v2ptool's arguments that name the data: a unit by number or by name, a level, one of
// the five values, and numbers.  Names are looked up in the program's unitData, read by
// its data-file code; the fields and their limits are the game's rules (app/rules.h).
#include <cstdint>
#include <iterator>
#include <string>

#include "app/datafiles.h"
#include "tool/v2ptool/v2ptool.h"

namespace v2ptool {

// Index k means the same field here and in UNIT_FIELDS, so findField's result can index either
// one.
const char* const FIELD_NAMES[] = {
    UNIT_FIELDS[0].word,  // attack      攻 撃 力
    UNIT_FIELDS[1].word,  // defence     守 備 力
    UNIT_FIELDS[2].word,  // range       攻撃範囲
    UNIT_FIELDS[3].word,  // movement    移 動 力
    UNIT_FIELDS[4].word,  // hp          ＨＰ
};
static_assert(std::size(FIELD_NAMES) == UNIT_FIELD_COUNT);

namespace {

// Only `a` is folded to lower case, so `b` must be passed in lower case: "HP" matches "hp", but a
// capital in `b` matches nothing.
bool sameLetters(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  // Both strings must end together, otherwise "unit.da" or "unit.dat2" would pass.
  return i == a.size() && b[i] == '\0';
}

}  // namespace

int saveFileIndex(const std::string& base) {
  for (int i = 0; i < 4; ++i) {
    // The length test comes first so that base[k] stays in range and "FLAG01" is not taken for
    // FLAG0.
    bool same = base.size() == 5;
    for (size_t k = 0; same && k < 5; ++k) {
      char c = base[k] >= 'a' && base[k] <= 'z' ? char(base[k] - 'a' + 'A') : base[k];
      same = c == saveFileNames[i][k];
    }
    if (same) return i;
  }
  return -1;
}

bool isUnitFileName(const std::string& base) { return sameLetters(base, "unit.dat"); }

// Both arguments count from 0 and are not checked here; unitData must already have been filled by
// viewUnitFile.
const uint8_t* record(int unit, int level) {
  return unitData + unitRecordOffset(unitRecordIndex(unit, level));
}

int findField(const std::string& name) {
  for (int k = 0; k < UNIT_FIELD_COUNT; ++k)
    if (sameLetters(name, FIELD_NAMES[k])) return k;
  // 1 is the place of defence in FIELD_NAMES and has to follow it if the order changes.
  if (sameLetters(name, "defense")) return 1;
  return -1;
}

Number parseNumber(const std::string& s, long low, long high, long& value) {
  // A sign is skipped only when something follows it, so a lone "-" reaches the digit test and is
  // refused there.
  size_t at = s.size() > 1 && (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (at == s.size()) return Number::notANumber;
  long v = 0;
  bool huge = false;
  for (size_t i = at; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return Number::notANumber;
    // The largest v still multiplied gives 1000000009, which fits a 32-bit long. The loop runs on
    // after `huge`, so "9999999999x" is still notANumber.
    if (v > 100000000) huge = true;  // far outside every range: no overflow
    else v = v * 10 + (s[i] - '0');
  }
  if (s[0] == '-') v = -v;
  if (huge || v < low || v > high) return Number::outOfRange;
  // Reached only for ok; on the other results the caller's value is left as it was.
  value = v;
  return Number::ok;
}

int parseLevel(const std::string& arg, const char* help) {
  long level = 0;
  switch (parseNumber(arg, 1, LEVEL_COUNT, level)) {
    case Number::ok: return int(level - 1);
    case Number::notANumber:
      badArguments("LEVEL " + shownBytes(arg) + ": not a number (levels are 1 to 3)", help);
      return -1;
    case Number::outOfRange: break;
  }
  badArguments("LEVEL " + shownBytes(arg) + ": levels are 1 to 3", help);
  return -1;
}

int resolveUnit(const std::string& arg, const char* help) {
  long n = 0;
  // Numbers go first: "16" is out of range at once and is never tried as a name.
  Number number = parseNumber(arg, 1, UNIT_COUNT, n);
  if (number == Number::ok) return int(n - 1);
  if (number == Number::outOfRange) {
    badArguments("UNIT " + shownBytes(arg) + ": units are numbered 1 to 15", help);
    return -1;
  }
  std::string path = foundFile("unit.dat");
  uint32_t size = 0;
  int16_t r = viewUnitFile(unitData, size);  // names only: nothing is written here
  endProgramLine();
  if (r != FILE_OK) {
    if (r == FILE_NOT_FOUND)
      complain("unit.dat was not found in %s, so unit \"%s\" cannot be looked up by name",
               searched().c_str(), shownBytes(arg).c_str());
    else
      reportFileFailure(path, "read",
                        ("so unit \"" + shownBytes(arg) + "\" cannot be looked up by name").c_str());
    return -2;
  }
  // Pass 0 compares level 1 names, pass 1 those of all levels. A name that unit 3 has at level 1
  // and unit 5 at level 2 therefore gives unit 3.
  for (int pass = 0; pass < 2; ++pass) {
    int found = -1, matches = 0;
    for (int u = 0; u < UNIT_COUNT; ++u) {
      bool match = false;
      for (int l = 0; l < (pass == 0 ? 1 : LEVEL_COUNT); ++l)
        match = match || nameToUtf8(unitRecordName(record(u, l))) == arg;
      // Counted once per unit, so a name repeated across one unit's levels is not ambiguous.
      if (match) found = u, ++matches;
    }
    if (matches > 1) {
      badArguments("UNIT \"" + shownBytes(arg) +
                       "\": more than one unit has this name; give its number",
                   help);
      return -1;
    }
    if (matches == 1) return found;
  }
  badArguments("UNIT \"" + shownBytes(arg) +
                   "\": no unit of unit.dat has this name (v2ptool show lists them)",
               help);
  return -1;
}

}  // namespace v2ptool
