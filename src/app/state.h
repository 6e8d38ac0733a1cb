// The editor's own variables: one record in the program's data segment, laid out by
// loadProgram() from its initial image (the values below).  The names the code uses are
// references to its fields.
#pragma once
#include <cstdint>

#include "app/datafiles.h"
#include "app/dialogs.h"
#include "app/rules.h"

struct AppData {
  // Where each menu opens and what it last chose.
  Position mainMenuPosition = {200, 66};
  int16_t mainMenuSelection = -1;
  int16_t selectedLevel = 0;
  Position saveFileMenuPosition = {210, 76};
  Position unitListPosition = {220, 86};
  Position levelMenuPosition = {230, 96};
  Position characterListPosition = {220, 86};
  Position parameterEditorPosition = {240, 106};
  int16_t parameterSelection = -1;
  // The unit list: the names it shows, each a copy ended within its field.
  const char* unitNames[UNIT_COUNT]{};
  char nameCopies[UNIT_COUNT][UnitRecord::NAME_BYTES + 1]{};
  uint8_t unitData[UNIT_FILE_SIZE]{};  // unit.dat as last read
  DataFile saveHandle, unitHandle;     // the open data files
};

// The record in the data segment (laid out with the other subsystems' records).
AppData& appData();
