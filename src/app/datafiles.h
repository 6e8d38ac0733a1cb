// The game's data files: the save files FLAG0-FLAG3 and the unit table unit.dat.
#pragma once
#include <cstdint>
#include <string>

constexpr uint16_t SAVE_FILE_SIZE = 978;
constexpr uint16_t SAVE_BUFFER_SIZE = 1000;
constexpr uint16_t UNIT_FILE_SIZE = 1620;
constexpr uint16_t UNIT_RECORD_SIZE = 36;
constexpr uint16_t UNIT_COUNT = 15;
constexpr uint16_t UNIT_LEVEL_TABLE_OFFSET = 798;
constexpr uint16_t LEVEL_ABSENT = 0xFFFF;

constexpr int16_t FILE_OK = 0;
constexpr int16_t FILE_OPEN_FAILED = 1;
constexpr int16_t FILE_READ_FAILED = 2;
constexpr int16_t FILE_NOT_FOUND = 3;   // reads only
constexpr int16_t FILE_SEEK_FAILED = 3; // writes only
constexpr int16_t FILE_WRITE_FAILED = 4;

extern const char* const saveFileNames[4];

// Offsets of the fields of a 36-byte unit record.
struct UnitRecord {
  static constexpr int ATTACK = 2;
  static constexpr int DEFENCE = 3;
  static constexpr int ATTACK_RANGE = 4;
  static constexpr int MOVEMENT = 8;
  static constexpr int NAME = 10;
  static constexpr int NAME_BYTES = 20;  // bytes 10 to 29
  static constexpr int HP = 30;
};

extern uint8_t unitData[UNIT_FILE_SIZE];

// The full path of the first match in the current folder, then along PATH; "" for none.
std::string findDataFile(const char* name);

int16_t readSaveFile(uint8_t* saveBuffer, int16_t index);
int16_t writeSaveFile(const uint8_t* saveBuffer);
int16_t closeSaveFile();
int16_t readUnitFile(uint8_t* data);
int16_t writeUnitFile(const uint8_t* data);
int16_t closeUnitFile();

// The name of a unit record, cut at its 00h byte or at byte 29 of the record.
std::string unitRecordName(const uint8_t* record);
