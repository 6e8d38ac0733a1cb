// The save-data editor: the file chooser, the unit list of a save file and the level
// chooser, which the character parameter editor shares.
#pragma once
#include <cstdint>

#include "app/mainmenu.h"

// Fields of AppData (app/state.h).
extern int16_t& selectedLevel;
extern Position& saveFileMenuPosition;
extern Position& unitListPosition;
extern Position& levelMenuPosition;

int16_t runSaveDataEditor();
int16_t runUnitLevelList(uint8_t* saveBuffer, int16_t fileIndex);
int16_t chooseLevel();

// The label of unit u in the unit list, built from entry u of the unit level table of
// saveBuffer and the name of the unit's level-0 record in unitData.
void buildUnitLabel(char label[128], const uint8_t* saveBuffer, const uint8_t* unitTable, int u);
