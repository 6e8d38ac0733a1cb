// The save-data editor: the file chooser, the unit list of a save file, and a level
// chosen for a unit (with the level chooser of app/dialogs.h).
#pragma once
#include <cstdint>

#include "app/dialogs.h"

// Fields of AppData (app/state.h).
extern Position& saveFileMenuPosition;
extern Position& unitListPosition;

int16_t runSaveDataEditor();
int16_t runUnitLevelList(uint8_t* saveBuffer, int16_t fileIndex);

// The label of unit u in the unit list, built from entry u of the unit level table of
// saveBuffer and the name of the unit's level-0 record in unitData.
void buildUnitLabel(char label[128], const uint8_t* saveBuffer, const uint8_t* unitTable, int u);
