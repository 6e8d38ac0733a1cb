// Binding to the mouse driver (INT 33h) in either convention.
#pragma once
#include <cstdint>

constexpr int16_t BUTTON_UP = 0;
constexpr int16_t BUTTON_DOWN = -1;

// Fields of Pc98Data (pc98/state.h).
extern int16_t& mouseMode;   // 0: PC-9801 driver convention, 1: Microsoft convention
extern int16_t& mouseShown;

uint16_t mouseReset();
void mouseShow();
void mouseHide();
void mouseGetState(int16_t& x, int16_t& y, int16_t& left, int16_t& right);
void mouseSetPosition(int16_t x, int16_t y);
void mouseSetRange(int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax);
