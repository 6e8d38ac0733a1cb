// Raising a window by exchanging bytes with the save-unders of the windows above it.
#pragma once
#include <cstdint>

struct Window;

void raiseWindow(Window* window);
Window* exchangeAbove(Window* window);
int16_t exchangeWithStack(Window* window, Window* snapshot, uint8_t* map);
void exchangeRect(Window* window, Window* snapshot, Window* above, uint8_t* map, int16_t left,
                  int16_t top, int16_t right, int16_t bottom);
