// Start-up and shut-down: the machine switched into the program's state and back.
#pragma once
#include <cstdint>

void startUp(int16_t cellWidth, int16_t cellHeight, int16_t mouseModeArg,
             const char* glyphFileName, int16_t planes);
void setUpScreenWindow(int16_t cellWidth, int16_t cellHeight);
void shutDown();
