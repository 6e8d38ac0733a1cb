// The character parameter editor: five combat values of one unit at one level.
#pragma once
#include <cstdint>

#include "app/dialogs.h"
#include "app/rules.h"

// Fields of AppData (app/state.h).
extern Position& characterListPosition;
extern Position& parameterEditorPosition;
extern int16_t& parameterSelection;
extern const char* (&unitNames)[UNIT_COUNT];

int16_t runCharacterList();
void runParameterEditor(int16_t record, uint8_t* unitTable);

// The value rules of the editor's "△" and "▽" marks for row 0 to 4.
int32_t increaseValue(int row, int32_t value);
int32_t decreaseValue(int32_t value);
