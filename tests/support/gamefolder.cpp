/*
 * Builds folders of game files with known contents and reads or changes single values in them, so
 * a test can compare what ended up on disk with what it started from. makeGameFolder fills the
 * buffers in memory and writes them out as its last step; from then on buffers and files are
 * separate copies, and a changed buffer reaches the disk only through another write. The entry and
 * value helpers work on plain byte vectors, so they serve the buffers and bytes read back from a
 * file alike.
 */
#include "support/gamefolder.h"

#include <cstring>
#include <iterator>
#include <random>

#include "app/rules.h"
#include "support/support.h"

namespace testing_support {

const char* const TEST_UNIT_NAMES[] = {
    "\x83\x41\x83\x8B\x83\x78\x83\x8B\x83\x67",  // アルベルト
    "\x83\x5A\x83\x8A\x81\x5B\x83\x69",          // セリーナ
    "\x83\x4B\x83\x8B\x83\x80",                  // ガルム
    "\x83\x8A\x83\x85\x83\x56\x83\x41\x83\x93",  // リュシアン
    "\x83\x47\x83\x8B\x83\x74\x83\x42\x81\x5B\x83\x69",  // エルフィーナ
    "\x83\x68\x83\x89\x83\x4F\x81\x5B\x83\x93\x95\xBA",  // ドラグーン兵
    "\x83\x7E\x83\x8B\x83\x65\x83\x42\x83\x41",          // ミルティア
    "\x8D\x95\x8B\x52\x8E\x6D\x83\x94\x83\x40\x83\x8B\x83\x68",  // 黒騎士ヴァルド
    "\x83\x56\x83\x8B\x83\x74\x83\x42\x81\x5B\x83\x68",          // シルフィード
    "\x83\x53\x81\x5B\x83\x8C\x83\x80",                          // ゴーレム
    "\x91\xE5\x96\x82\x93\xB1\x8E\x6D\x83\x81\x83\x8B\x83\x4C\x83\x49\x81\x5B\x83\x8B",  // 大魔導士メルキオール
    "\x83\x8D\x83\x89\x83\x93",                  // ロラン
    "\x83\x74\x83\x46\x83\x93\x83\x8A\x83\x8B",  // フェンリル
    "\x83\x86\x81\x5B\x83\x8A",                  // ユーリ
    "\x83\x4A\x83\x43\x83\x93",                  // カイン
};
// The header declares the array without a size, so the count can be checked only here;
// makeGameFolder indexes it without a check of its own.
static_assert(std::size(TEST_UNIT_NAMES) == UNIT_COUNT);

void GameFolder::write() const {
  // An empty buffer is skipped: no file is made for it, and one already in the folder keeps its
  // old bytes.
  for (int f = 0; f < 4; ++f)
    if (!flags[f].empty()) writeFile(path("FLAG" + std::to_string(f)), flags[f]);
  if (!unit.empty()) writeFile(path("unit.dat"), unit);
}

void setLevelEntry(std::vector<uint8_t>& flag, int u, uint16_t w0, uint16_t w1, uint16_t w2) {
  uint16_t w[3] = {w0, w1, w2};
  size_t at = levelEntryOffset(u);
  // Words go in low byte first whatever the host's byte order, so 0x1234 is stored as 34 12. The
  // buffer must already reach past the entry, as nothing here grows it.
  for (int i = 0; i < LEVEL_COUNT; ++i) {
    flag[at + 2 * i] = uint8_t(w[i]);
    flag[at + 2 * i + 1] = uint8_t(w[i] >> 8);
  }
}

std::vector<uint8_t> levelEntry(const std::vector<uint8_t>& flag, int u) {
  auto at = flag.begin() + long(levelEntryOffset(u));
  return std::vector<uint8_t>(at, at + LEVEL_ENTRY_SIZE);
}

// Works on its own copy, so the caller's bytes stay as they were for a later comparison.
std::vector<uint8_t> withUnitInLevel(std::vector<uint8_t> flag, int u, int level) {
  setLevelEntry(flag, u, level == 0 ? 0 : LEVEL_ABSENT, level == 1 ? 0 : LEVEL_ABSENT,
                level == 2 ? 0 : LEVEL_ABSENT);
  return flag;
}

int unitValue(const std::vector<uint8_t>& unit, int record, int field) {
  return fieldValue(unit.data() + unitRecordOffset(record), UNIT_FIELDS[field]);
}

void setUnitValue(std::vector<uint8_t>& unit, int record, int field, int value) {
  setFieldValue(unit.data() + unitRecordOffset(record), UNIT_FIELDS[field], value);
}

GameFolder makeGameFolder(const std::string& tag, uint32_t seed) {
  GameFolder g;
  g.dir = makeTempDir(tag);
  std::mt19937 rng(seed);
  auto byte = [&] { return uint8_t(rng()); };
  for (int f = 0; f < 4; ++f) {
    g.flags[f].resize(SAVE_FILE_SIZE);
    for (auto& b : g.flags[f]) b = byte();
    // For example, unit 4 goes into level (4 + 2) % 3 = 0 in FLAG2.
    for (int u = 0; u < UNIT_COUNT; ++u) putUnitInLevel(g.flags[f].data(), u, (u + f) % 3);
    // Has to follow the loop, which put unit 6 in a level like the others.
    setLevelEntry(g.flags[f], 6, LEVEL_ABSENT, LEVEL_ABSENT, LEVEL_ABSENT);
  }
  g.unit.resize(UNIT_FILE_SIZE);
  for (auto& b : g.unit) b = byte();
  // These values replace random bytes, so the fill must come first. Record 7 gets attack 27,
  // defence 22, attack range 3, movement 6 and hp 170.
  for (int r = 0; r < UNIT_RECORD_COUNT; ++r) {
    uint8_t* rec = g.unit.data() + unitRecordOffset(r);
    setFieldValue(rec, UNIT_FIELDS[0], 20 + r);      // attack
    setFieldValue(rec, UNIT_FIELDS[1], 15 + r);      // defence
    setFieldValue(rec, UNIT_FIELDS[2], 1 + r % 5);   // attack range
    setFieldValue(rec, UNIT_FIELDS[3], 3 + r % 4);   // movement
    setFieldValue(rec, UNIT_FIELDS[4], 100 + 10 * r);  // hp
    // Clears the random bytes, so a name shorter than the field is followed by zeros. A name that
    // fills the field has no zero after it.
    std::memset(rec + UnitRecord::NAME, 0, UnitRecord::NAME_BYTES);
    // LEVEL_COUNT records in a row share one name: with three levels, records 3 to 5 take name 1.
    const char* name = TEST_UNIT_NAMES[r / LEVEL_COUNT];
    std::memcpy(rec + UnitRecord::NAME, name,
                std::min<size_t>(UnitRecord::NAME_BYTES, std::strlen(name)));
  }
  g.write();
  return g;
}

std::vector<size_t> differingBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<size_t> out;
  // Positions past the end of the shorter file count as different: sizes 3 and 5 with the same
  // start give 3 and 4.
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
    if (i >= a.size() || i >= b.size() || a[i] != b[i]) out.push_back(i);
  return out;
}

}  // namespace testing_support
