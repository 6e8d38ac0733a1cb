// v2pdemo FOLDER: writes a demo game folder for the editor: the save files FLAG0 to
// FLAG3 and the unit table unit.dat, with fifteen invented units.  The output is the same
// on every run.  The folder shows the editor's rules at work: units in different levels
// in each file and one in no level, an entry with two levels in it, a name longer than the
// unit list shows, a name that fills its 20 bytes with no 00h byte, level names that
// differ from the unit's list name, and one hp above the editor's cap of 999.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/datafiles.h"
#include "app/rules.h"

namespace fs = std::filesystem;

namespace {

struct DemoUnit {
  const char* names[LEVEL_COUNT];  // Shift-JIS; nullptr: the name of the level before
  uint8_t attack, defence, range, movement;
  uint16_t hp;  // at level 1; the higher levels grow from these
};

const DemoUnit UNITS[] = {
    // アルフレッド / 聖騎士アルフレッド (12 bytes)
    {{"\x83" "A\x83\x8B\x83t\x83\x8C\x83" "b\x83h", nullptr, "\x90\xB9\x8BR\x8Em\x83" "A\x83\x8B\x83t\x83\x8C\x83" "b\x83h"},
     24, 20, 1, 5, 180},
    // 紅蓮の剣士カイ (14 bytes)
    {{"\x8Dg\x98@\x82\xCC\x8C\x95\x8Em\x83J\x83" "C", nullptr, nullptr},
     30, 16, 1, 6, 160},
    // 魔導師ミネルヴァ (16 bytes)
    {{"\x96\x82\x93\xB1\x8Et\x83~\x83l\x83\x8B\x83\x94\x83@", nullptr, nullptr},
     34, 10, 3, 4, 120},
    // ゴブリン兵 / ゴブリン隊長 / ゴブリン王 (10 bytes)
    {{"\x83S\x83u\x83\x8A\x83\x93\x95\xBA", "\x83S\x83u\x83\x8A\x83\x93\x91\xE0\x92\xB7", "\x83S\x83u\x83\x8A\x83\x93\x89\xA4"},
     12, 8, 1, 4, 80},
    // 竜騎士ジークハルト / 竜王ジークハルト (18 bytes)
    {{"\x97\xB3\x8BR\x8Em\x83W\x81[\x83N\x83n\x83\x8B\x83g", nullptr, "\x97\xB3\x89\xA4\x83W\x81[\x83N\x83n\x83\x8B\x83g"},
     36, 30, 1, 8, 260},
    // 白銀の騎士団長アルス (20 bytes)
    {{"\x94\x92\x8B\xE2\x82\xCC\x8BR\x8Em\x92" "c\x92\xB7\x83" "A\x83\x8B\x83X", nullptr, nullptr},
     32, 34, 1, 5, 240},
    // 僧侶エリス / 司祭エリス / 大司教エリス (10 bytes)
    {{"\x91m\x97\xB5\x83G\x83\x8A\x83X", "\x8Ei\x8D\xD5\x83G\x83\x8A\x83X", "\x91\xE5\x8Ei\x8B\xB3\x83G\x83\x8A\x83X"},
     8, 12, 2, 4, 110},
    // 暗黒竜ヴァルドラ・Z (19 bytes)
    {{"\x88\xC3\x8D\x95\x97\xB3\x83\x94\x83@\x83\x8B\x83h\x83\x89\x81" "EZ", nullptr, nullptr},
     60, 50, 2, 6, 520},
    // 弓兵リーナ (10 bytes)
    {{"\x8B|\x95\xBA\x83\x8A\x81[\x83i", nullptr, nullptr},
     22, 12, 4, 5, 130},
    // 石の巨人ゴーレム (16 bytes)
    {{"\x90\xCE\x82\xCC\x8B\x90\x90l\x83S\x81[\x83\x8C\x83\x80", nullptr, nullptr},
     40, 60, 1, 3, 400},
    // 盗賊ラット (10 bytes)
    {{"\x93\x90\x91\xAF\x83\x89\x83" "b\x83g", nullptr, nullptr},
     16, 10, 1, 7, 100},
    // 妖精ティナ (10 bytes)
    {{"\x97" "d\x90\xB8\x83" "e\x83" "B\x83i", nullptr, nullptr},
     14, 8, 3, 6, 90},
    // 闇の皇帝ゼノス (14 bytes)
    {{"\x88\xC5\x82\xCC\x8D" "c\x92\xE9\x83[\x83m\x83X", nullptr, nullptr},
     70, 55, 3, 5, 700},
    // 傭兵グラッド (12 bytes)
    {{"\x97" "b\x95\xBA\x83O\x83\x89\x83" "b\x83h", nullptr, nullptr},
     26, 22, 1, 5, 200},
    // 海竜リヴァイア (14 bytes)
    {{"\x8A" "C\x97\xB3\x83\x8A\x83\x94\x83@\x83" "C\x83" "A", nullptr, nullptr},
     50, 40, 2, 7, 480},
};
static_assert(sizeof UNITS / sizeof UNITS[0] == UNIT_COUNT);

constexpr int NO_LEVEL_UNIT = 10;  // 盗賊ラット stands in no level in any file
constexpr int BIG_HP_UNIT = 7;     // 暗黒竜ヴァルドラ・Z has 1200 hp at level 3

// A small fixed generator, so that every run writes the same bytes.
struct Generator {
  uint32_t x;
  uint8_t next() {
    x = x * 1103515245u + 12345u;
    return uint8_t(x >> 16);
  }
};

void putWord(std::vector<uint8_t>& v, size_t at, uint16_t w) {
  v[at] = uint8_t(w);
  v[at + 1] = uint8_t(w >> 8);
}

// A value the editor's screens can reach: held to its field's cap.
int capped(int v, const UnitField& field) { return v > field.cap ? field.cap : v; }

std::vector<uint8_t> unitTable() {
  std::vector<uint8_t> data(UNIT_FILE_SIZE, 0);
  Generator g{0x5EED};
  for (int u = 0; u < UNIT_COUNT; ++u) {
    const DemoUnit& d = UNITS[u];
    const char* name = d.names[0];
    for (int l = 0; l < LEVEL_COUNT; ++l) {
      size_t r = unitRecordOffset(unitRecordIndex(u, l));
      uint8_t* rec = &data[r];
      if (d.names[l] != nullptr) name = d.names[l];
      // Bytes the editor carries through: an id, class, element and flags, a portrait,
      // experience to the next level and an item.
      putWord(data, r + 0, uint16_t(0x0100 + 3 * u + l));
      data[r + 5] = uint8_t(u % 6);
      data[r + 6] = uint8_t(g.next() % 5);
      data[r + 7] = uint8_t(1 << l);
      data[r + 9] = uint8_t(u + 1);
      putWord(data, r + 32, l == 2 ? 0 : uint16_t(100 * (l + 1) + g.next() % 100));
      data[r + 34] = uint8_t(g.next() % 24);
      // Level 2 is half as strong again, level 3 twice; ranges and moves grow a little.
      const UnitField* f = UNIT_FIELDS;
      setFieldValue(rec, f[0], capped(d.attack * (2 + l) / 2, f[0]));
      setFieldValue(rec, f[1], capped(d.defence * (2 + l) / 2, f[1]));
      setFieldValue(rec, f[2], capped(d.range + (l == 2 && d.range > 1), f[2]));
      setFieldValue(rec, f[3], capped(d.movement + (l == 2), f[3]));
      setFieldValue(rec, f[4], capped(d.hp * (10 + 3 * l) / 10, f[4]));
      size_t n = std::strlen(name);
      std::memcpy(&data[r + UnitRecord::NAME], name,
                  n < size_t(UnitRecord::NAME_BYTES) ? n : size_t(UnitRecord::NAME_BYTES));
    }
  }
  // The dragon at its strongest is beyond what the editor lets one raise a value to.
  uint8_t* rec = &data[unitRecordOffset(unitRecordIndex(BIG_HP_UNIT, 2))];
  setFieldValue(rec, UNIT_FIELDS[0], UNIT_FIELDS[0].cap);
  setFieldValue(rec, UNIT_FIELDS[4], 1200);
  return data;
}

std::vector<uint8_t> saveFile(int file) {
  std::vector<uint8_t> data(SAVE_FILE_SIZE, 0);
  Generator g{0xF1A6u + uint32_t(file) * 7919u};
  // A header of small counters, then event flags and inventory, mostly zero.
  putWord(data, 0, uint16_t(3 + 4 * file));        // chapter
  putWord(data, 2, uint16_t(120 + 37 * file));     // turn
  putWord(data, 4, uint16_t(2400 + 1350 * file));  // gold
  for (size_t i = 6; i < UNIT_LEVEL_TABLE_OFFSET; ++i) {
    uint8_t b = g.next();
    data[i] = i < 64 ? uint8_t(b % 16) : (b % 5 == 0 ? uint8_t(1 + b % 3) : 0);
  }
  for (size_t i = levelEntryOffset(UNIT_COUNT); i < SAVE_FILE_SIZE; ++i)
    data[i] = uint8_t(g.next() % 10);
  // Each unit stands in one level, a different one in each file, at a map position.
  for (int u = 0; u < UNIT_COUNT; ++u) {
    size_t e = levelEntryOffset(u);
    for (int l = 0; l < LEVEL_COUNT; ++l) putWord(data, e + 2 * l, LEVEL_ABSENT);
    if (u == NO_LEVEL_UNIT) continue;
    // The rotation alone would give FLAG3 the levels of FLAG0; odd units step on there.
    int level = (2 * u + file + (file == 3 ? u % 2 : 0)) % 3;
    putWord(data, e + 2 * level, uint16_t(u % 4 == 0 ? 0 : u % 4));
  }
  // In FLAG1 the mage stands in levels 2 and 3; the editor shows the first.
  if (file == 1) {
    size_t e = levelEntryOffset(2);
    putWord(data, e + 0, LEVEL_ABSENT);
    putWord(data, e + 2, 0x0003);
    putWord(data, e + 4, 0x0000);
  }
  return data;
}

bool writeAll(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs("usage: v2pdemo FOLDER\n"
               "Writes a demo game folder (FLAG0 to FLAG3 and unit.dat) into FOLDER, made\n"
               "if missing.  Files already there of those names are replaced.\n",
               argc == 2 ? stdout : stderr);
    return argc == 2 ? 0 : 2;
  }
  fs::path folder = argv[1];
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder)) {
    std::fprintf(stderr, "v2pdemo: %s is not a folder that can be made\n", argv[1]);
    return 1;
  }
  for (int i = 0; i < 4; ++i) {
    if (!writeAll(folder / saveFileNames[i], saveFile(i))) {
      std::fprintf(stderr, "v2pdemo: cannot write %s\n", (folder / saveFileNames[i]).c_str());
      return 1;
    }
  }
  if (!writeAll(folder / "unit.dat", unitTable())) {
    std::fprintf(stderr, "v2pdemo: cannot write %s\n", (folder / "unit.dat").c_str());
    return 1;
  }
  return 0;
}
