// Raising a window by exchanging bytes with the save-unders of the windows above it.
#pragma once
#include <cstdint>

#include "pc98/moves.h"

struct Window;

// In the width in force, or in units of `moves` (one the processor has).
void raiseWindow(Window* window);
void raiseWithMoves(Window* window, Moves moves);
Window* exchangeAbove(Window* window);
int16_t exchangeWithStack(Window* window, Window* snapshot, uint8_t* map);
void exchangeRect(Window* window, Window* snapshot, Window* above, uint8_t* map, int16_t left,
                  int16_t top, int16_t right, int16_t bottom);
