// Raising a window by exchanging bytes with the save-unders of the windows above it.
#pragma once
#include <cstdint>

struct Window;

// With the processor's widest moves; or with the moves every processor has (`wide` false)
// or its 32-byte moves (`wide` true, taken only where the processor has them).
void raiseWindow(Window* window);
void raiseWithMoves(Window* window, bool wide);
Window* exchangeAbove(Window* window);
int16_t exchangeWithStack(Window* window, Window* snapshot, uint8_t* map);
void exchangeRect(Window* window, Window* snapshot, Window* above, uint8_t* map, int16_t left,
                  int16_t top, int16_t right, int16_t bottom);
