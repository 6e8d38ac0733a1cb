// The menu selection loops over an open window.
#pragma once
#include <cstdint>

struct Window;

constexpr int16_t MENU_NO_ITEM = -1;
constexpr int16_t MENU_CANCEL = -2;
// There was no memory for the hotspot array: nothing was drawn and no input read.
constexpr int16_t MENU_NO_MEMORY = -3;

int16_t listMenu(Window* window, const char* const* items, int16_t itemColumns, int16_t itemRows,
                 int16_t initialItem, int16_t itemColour, int16_t highlightColour);
int16_t gridMenu(Window* window, const char* const* items, int16_t itemColumns, int16_t itemRows,
                 int16_t initialItem, int16_t itemColour, int16_t highlightColour);
