// Small game folders for tests: four save files and a unit table with known bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// UNIT_COUNT names, Shift-JIS; unit 10 fills its name field
extern const char* const TEST_UNIT_NAMES[];

struct GameFolder {
  std::string dir;
  std::vector<uint8_t> flags[4];  // FLAG0 to FLAG3 as written
  std::vector<uint8_t> unit;      // unit.dat as written
  std::string path(const std::string& name) const { return dir + "/" + name; }
  void write() const;             // writes every file as it stands here
};

// Random bytes everywhere (from the seed), each unit in a level of its own in every file
// (unit u of FLAGf in level (u + f) % 3), unit 6 in no level, names from TEST_UNIT_NAMES
// in every record of the unit, values within the editor's limits.
GameFolder makeGameFolder(const std::string& tag, uint32_t seed = 1);

void setLevelEntry(std::vector<uint8_t>& flag, int unit, uint16_t w0, uint16_t w1, uint16_t w2);
std::vector<uint8_t> levelEntry(const std::vector<uint8_t>& flag, int unit);
// Save file `flag` with unit `unit` put in `level` (0 to 2) as the editor writes it: 0 in
// that level's word, LEVEL_ABSENT in the other two.
std::vector<uint8_t> withUnitInLevel(std::vector<uint8_t> flag, int unit, int level);
// Value `field` (0 to 4, in the parameter editor's row order) of record `record`.
int unitValue(const std::vector<uint8_t>& unit, int record, int field);
void setUnitValue(std::vector<uint8_t>& unit, int record, int field, int value);

// Positions of the bytes in which two files differ.
std::vector<size_t> differingBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace testing_support
