// Text cursor, colours and string output of a window.
#pragma once
#include <cstdint>

struct Window;

constexpr int16_t COLOUR_KEEP = -1;
constexpr uint16_t ATTR_CLEAR = 0, ATTR_SET = 1, ATTR_TOGGLE = 2, ATTR_ASSIGN = 3;

extern Window*& currentWindow;  // a field of TextData (text/state.h)

void setTextCursor(Window* window, int16_t column, int16_t row);
void setTextAttr(Window* window, uint16_t bits, uint16_t operation);
void putString(Window* window, const char* text);
void writeString(Window* window, int16_t column, int16_t row, const char* text);
void setCurrentColours(int16_t fgColor, int16_t bgColor);
void setWindowColours(Window* window, int16_t fgColor, int16_t bgColor);
