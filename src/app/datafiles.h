// The game's data files: the save files FLAG0-FLAG3 and the unit table unit.dat.
#pragma once
#include <cstdint>
#include <string>

#include "app/rules.h"
#include "pc98/state.h"

constexpr int16_t FILE_OK = 0;
constexpr int16_t FILE_OPEN_FAILED = 1;
constexpr int16_t FILE_READ_FAILED = 2;
constexpr int16_t FILE_NOT_FOUND = 3;   // reads only
constexpr int16_t FILE_SEEK_FAILED = 3; // writes only
constexpr int16_t FILE_WRITE_FAILED = 4;

extern const char* const saveFileNames[4];

extern uint8_t (&unitData)[UNIT_FILE_SIZE];  // a field of AppData (app/state.h)

// An open data file: its DOS handle (0 while none is open), the name it was opened under,
// for the messages, and the path where the last read found it (a path too long for DOS
// is kept too long, so that DOS refuses it again).  At most one of each kind is open at
// a time.
struct DataFile {
  uint16_t handle = 0;
  const char* name = "";
  char path[DS_PATH_BYTES + 1] = {};
};
// Fields of AppData (app/state.h).
extern DataFile& saveHandle;
extern DataFile& unitHandle;

// The full DOS path of the first match in the current folder, then along PATH (DOS's
// list: ';' between folders); "" for none.
std::string findDataFile(const char* name);

int16_t readSaveFile(uint8_t* saveBuffer, int16_t index);
int16_t writeSaveFile(const uint8_t* saveBuffer);
int16_t closeSaveFile();
int16_t readUnitFile(uint8_t* data);
// The fresh reads before a write-back: as the reads above, except that a file which an
// earlier read found and which is now nowhere to be found is an open failure (message and
// cause), not a silent FILE_NOT_FOUND.
int16_t rereadSaveFile(uint8_t* saveBuffer, int16_t index);
int16_t rereadUnitFile(uint8_t* data);
int16_t writeUnitFile(const uint8_t* data);
int16_t closeUnitFile();

// For showing a file only (v2ptool show): found and read as above, but opened for reading
// only, so that a read-only game folder can be shown, and closed again at once.
// `fileSize` is the length of the file read (0 when it was not read).
int16_t viewSaveFile(uint8_t* saveBuffer, int16_t index, uint32_t& fileSize);
int16_t viewUnitFile(uint8_t* data, uint32_t& fileSize);

// A value that another program changed between the read the user's edit started from
// and the fresh read before its write-back, written over with the user's own (which the
// user saw and confirmed): one line on standard error, for the person at the host, names
// the file where the read found it, `where` in it ("unit 5 level 2"), `what` ("attack")
// and the three values.  Called once the write-back has succeeded.
void noteOverwrite(const DataFile& h, const std::string& where, const char* what,
                   const std::string& loaded, const std::string& found,
                   const std::string& written);
// The same line without the path: "unit 5 level 2: another program changed attack from
// 50 to 7 meanwhile; 70 written".
std::string overwriteLine(const std::string& where, const char* what, const std::string& loaded,
                          const std::string& found, const std::string& written);

// The name of a unit record, cut at its 00h byte or at byte 29 of the record.
std::string unitRecordName(const uint8_t* record);
