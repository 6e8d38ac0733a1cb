// The game's rules as the program knows them, checked against the files' layout written
// out here once by hand: sizes, the unit level table and its entries, the records and
// their five values.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/rules.h"

TEST(Rules, SizesAndOffsetsAreTheFilesOwn) {
  EXPECT_EQ(SAVE_FILE_SIZE, 978);
  EXPECT_EQ(UNIT_FILE_SIZE, 1620);
  EXPECT_EQ(UNIT_RECORD_SIZE, 36);
  // Three records, one for each level, for units 0 to 14 make 45, and 45 * 36 = 1620 bytes fill
  // the file.
  EXPECT_EQ(UNIT_RECORD_COUNT, 45);
  struct Case {
    int unit;
    // Six bytes for each unit from 798 on: unit 14 is at 798 + 14 * 6 = 882.
    size_t entry;
  } entries[] = {{0, 798}, {1, 804}, {14, 882}, {15, 888}};
  for (auto c : entries) EXPECT_EQ(levelEntryOffset(c.unit), c.entry) << c.unit;
  struct RecordCase {
    // The index is 3 * unit + level, so unit 4 at level 2 has record 14. The last one, 44, starts
    // at 1584 and ends with the file.
    int unit, level, record;
  } records[] = {{0, 0, 0}, {0, 2, 2}, {1, 0, 3}, {4, 2, 14}, {14, 2, 44}};
  for (auto c : records) {
    EXPECT_EQ(unitRecordIndex(c.unit, c.level), c.record);
    EXPECT_EQ(unitRecordOffset(c.record), size_t(36 * c.record));
  }
}

TEST(Rules, TheFiveValuesWithTheirBytesAndCaps) {
  struct Case {
    int offset, bytes, cap;
  } expected[UNIT_FIELD_COUNT] = {{2, 1, 250}, {3, 1, 250}, {4, 1, 120}, {8, 1, 120}, {30, 2, 999}};
  for (int k = 0; k < UNIT_FIELD_COUNT; ++k) {
    SCOPED_TRACE(UNIT_FIELDS[k].name);
    EXPECT_EQ(UNIT_FIELDS[k].offset, expected[k].offset);
    EXPECT_EQ(UNIT_FIELDS[k].bytes, expected[k].bytes);
    EXPECT_EQ(UNIT_FIELDS[k].cap, expected[k].cap);
  }
  for (int b = 0; b < 36; ++b)
    EXPECT_EQ(isUnitFieldByte(b), b == 2 || b == 3 || b == 4 || b == 8 || b == 30 || b == 31) << b;
  uint8_t record[36];
  // A filler that is not zero shows any write that goes past its field.
  std::memset(record, 0x5A, sizeof record);
  // Two-byte values are stored low byte first.
  setFieldValue(record, UNIT_FIELDS[4], 0x1234);
  EXPECT_EQ(record[30], 0x34);
  EXPECT_EQ(record[31], 0x12);
  EXPECT_EQ(fieldValue(record, UNIT_FIELDS[4]), 0x1234);
  setFieldValue(record, UNIT_FIELDS[3], 0x1FF);  // the byte's low bits only
  EXPECT_EQ(record[8], 0xFF);
  EXPECT_EQ(record[9], 0x5A);
  // The setter cuts to the field's size but does not apply the cap: 255 stays, although this
  // field's cap is 120. Callers must limit the value themselves.
  EXPECT_EQ(fieldValue(record, UNIT_FIELDS[3]), 255);
}

TEST(Rules, LevelEntriesShowTheirFirstLevelAndAreWrittenInOneForm) {
  struct Case {
    std::vector<uint8_t> entry;
    // The first pair of bytes that is not FF FF gives the level, so FE FF already counts as
    // present. The written form is stricter: one pair 00 00 and the other two FF FF.
    int shown;
    bool written;
  } cases[] = {
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1, false},
      {{0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 0, true},
      {{0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00}, 1, false},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}, 2, true},
      {{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, false},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> save(978, 0x11);
    // Unit 3's entry is at 816. The 0x11 around it does not read as absent, so a look at a wrong
    // place would show a level even for the empty entry.
    std::memcpy(&save[798 + 6 * 3], c.entry.data(), 6);
    EXPECT_EQ(shownLevel(save.data(), 3), c.shown);
    EXPECT_EQ(isWrittenLevelEntry(c.entry.data()), c.written);
  }
  for (int level = 0; level < 3; ++level) {
    std::vector<uint8_t> save(978, 0x11), before = save;
    putUnitInLevel(save.data(), 5, level);
    std::vector<uint8_t> entry(save.begin() + 828, save.begin() + 834);
    std::vector<uint8_t> want(6, 0xFF);
    // Level 1 clears bytes 2 and 3, for example, and leaves FF FF 00 00 FF FF.
    want[2 * level] = want[2 * level + 1] = 0;
    EXPECT_EQ(entry, want);
    std::memcpy(&before[828], want.data(), 6);
    EXPECT_EQ(save, before);  // nothing else of the file
    EXPECT_EQ(shownLevel(save.data(), 5), level);
  }
}
