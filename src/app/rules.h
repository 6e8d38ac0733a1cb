// The game's rules as the editor keeps them: the sizes of the save files and of the unit
// table, where a unit's level entry lies in a save file and the two forms an entry takes,
// the record of a unit at a level, and the five values of a record with their offsets,
// widths and the caps of the editor's screens.  The editor, v2ptool, v2pdemo and the
// tests all take these from here.  Numbers in the files are little-endian.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>

// --- Sizes ----------------------------------------------------------------------------

constexpr uint16_t SAVE_FILE_SIZE = 978;     // FLAG0-FLAG3: the bytes read and written
constexpr uint16_t SAVE_BUFFER_SIZE = 1000;  // what the save-data editor allocates
constexpr uint16_t UNIT_FILE_SIZE = 1620;    // unit.dat
constexpr uint16_t UNIT_RECORD_SIZE = 36;
constexpr uint16_t UNIT_COUNT = 15;
constexpr uint16_t LEVEL_COUNT = 3;
constexpr uint16_t UNIT_RECORD_COUNT = UNIT_COUNT * LEVEL_COUNT;
static_assert(UNIT_RECORD_COUNT * UNIT_RECORD_SIZE == UNIT_FILE_SIZE);

// --- The unit level table of a save file ------------------------------------------------

// Entry u holds three words, word L for level L + 1; LEVEL_ABSENT says that the unit
// does not stand in that level.  An entry of six FFh bytes is a unit in no level.
constexpr uint16_t UNIT_LEVEL_TABLE_OFFSET = 798;
constexpr uint16_t LEVEL_ENTRY_SIZE = 2 * LEVEL_COUNT;
constexpr uint16_t LEVEL_ABSENT = 0xFFFF;
static_assert(UNIT_LEVEL_TABLE_OFFSET + UNIT_COUNT * LEVEL_ENTRY_SIZE <= SAVE_FILE_SIZE);

constexpr size_t levelEntryOffset(int unit) {
  return UNIT_LEVEL_TABLE_OFFSET + size_t(LEVEL_ENTRY_SIZE) * size_t(unit);
}
uint16_t levelWord(const uint8_t* saveFile, int unit, int level);

// The level a unit's entry shows, as the unit list's label does: the first level (0 to
// 2) whose word is not LEVEL_ABSENT, or -1 when the unit stands in no level.
int shownLevel(const uint8_t* saveFile, int unit);

// The only form the editor writes: LEVEL_ABSENT in two words and 0 in the word of
// `level`.  Nothing else of the file changes.
void putUnitInLevel(uint8_t* saveFile, int unit, int level);
// Whether a 6-byte entry has that form.
bool isWrittenLevelEntry(const uint8_t* entry);

// --- The unit table -------------------------------------------------------------------

// Record 3 x unit + level: the three levels of a unit are adjacent.
constexpr int unitRecordIndex(int unit, int level) { return LEVEL_COUNT * unit + level; }
constexpr size_t unitRecordOffset(int record) { return size_t(record) * UNIT_RECORD_SIZE; }

// Offsets of the fields of a 36-byte unit record; the bytes between are carried through.
struct UnitRecord {
  static constexpr int ATTACK = 2;
  static constexpr int DEFENCE = 3;
  static constexpr int ATTACK_RANGE = 4;
  static constexpr int MOVEMENT = 8;
  static constexpr int NAME = 10;
  static constexpr int NAME_BYTES = 20;  // bytes 10 to 29, Shift-JIS ended by 00h
  static constexpr int HP = 30;
};

// The five values the parameter editor changes, in its row order.  Its increase stops
// at `cap`, its decrease at UNIT_VALUE_FLOOR; a value above the cap can stand in the file.
struct UnitField {
  const char* name;  // as the program's own code calls it
  const char* word;  // as the host's messages and v2ptool's arguments call it
  int offset;        // in the record
  int bytes;         // 1, or 2 for a little-endian word
  int32_t cap;
};
constexpr int UNIT_FIELD_COUNT = 5;
inline constexpr UnitField UNIT_FIELDS[] = {
    {"attack", "attack", UnitRecord::ATTACK, 1, 250},                // 攻 撃 力
    {"defence", "defence", UnitRecord::DEFENCE, 1, 250},             // 守 備 力
    {"attackRange", "range", UnitRecord::ATTACK_RANGE, 1, 120},      // 攻撃範囲
    {"movement", "movement", UnitRecord::MOVEMENT, 1, 120},          // 移 動 力
    {"hp", "hp", UnitRecord::HP, 2, 999},                            // ＨＰ
};
static_assert(std::size(UNIT_FIELDS) == UNIT_FIELD_COUNT);
constexpr int32_t UNIT_VALUE_FLOOR = 1;

int32_t fieldValue(const uint8_t* record, const UnitField& field);
// The low bits of `value` that the field's bytes hold.
void setFieldValue(uint8_t* record, const UnitField& field, int32_t value);
// Whether byte `offset` of a record belongs to one of the five values.
bool isUnitFieldByte(int offset);
