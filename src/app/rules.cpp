// The game's rules: the level entries of a save file and the five values of a unit record.
#include "app/rules.h"

uint16_t levelWord(const uint8_t* saveFile, int unit, int level) {
  // Unit 2 at level 1 reads bytes 812 and 813: 798 + 6 x 2 + 2 x 1.
  const uint8_t* p = saveFile + levelEntryOffset(unit) + 2 * level;
  return uint16_t(p[0] | (p[1] << 8));
}

int shownLevel(const uint8_t* saveFile, int unit) {
  for (int level = 0; level < LEVEL_COUNT; ++level)
    if (levelWord(saveFile, unit, level) != LEVEL_ABSENT) return level;
  return -1;
}

void putUnitInLevel(uint8_t* saveFile, int unit, int level) {
  uint8_t* entry = saveFile + levelEntryOffset(unit);
  for (int l = 0; l < LEVEL_COUNT; ++l) {
    // All three words are written, so the unit leaves its former level in the same pass.
    uint16_t w = l == level ? 0 : LEVEL_ABSENT;
    entry[2 * l] = uint8_t(w);
    entry[2 * l + 1] = uint8_t(w >> 8);
  }
}

bool isWrittenLevelEntry(const uint8_t* entry) {
  int absent = 0, zero = 0;
  for (int l = 0; l < LEVEL_COUNT; ++l) {
    uint16_t w = uint16_t(entry[2 * l] | (entry[2 * l + 1] << 8));
    absent += w == LEVEL_ABSENT;
    zero += w == 0;
  }
  // Both counts are needed: FFFFh, FFFFh, 5 has two absent words but no zero, so it fails.
  return absent == LEVEL_COUNT - 1 && zero == 1;
}

int32_t fieldValue(const uint8_t* record, const UnitField& field) {
  const uint8_t* p = record + field.offset;
  return field.bytes == 2 ? int32_t(p[0] | (p[1] << 8)) : int32_t(p[0]);
}

void setFieldValue(uint8_t* record, const UnitField& field, int32_t value) {
  // A one-byte field keeps the value modulo 256: 300 becomes 44. HP 999 (03E7h) is stored as E7h,
  // 03h.
  record[field.offset] = uint8_t(value);
  if (field.bytes == 2) record[field.offset + 1] = uint8_t(value >> 8);
}

bool isUnitFieldByte(int offset) {
  // HP is two bytes wide, so 30 and 31 both match and 32 does not.
  for (const UnitField& f : UNIT_FIELDS)
    if (offset >= f.offset && offset < f.offset + f.bytes) return true;
  return false;
}
