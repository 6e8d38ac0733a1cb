// Raising a window by exchanging bytes with the save-unders of the windows above it.
#pragma once
#include <cstdint>

struct Window;

void raiseWindow(Window* window);
Window* exchangeAbove(Window* window);
int16_t exchangeWithStack(Window* window, Window* snapshot, uint8_t* map);
// Whether the exchange may use the processor's 32-byte moves (it does where the processor
// has them); tests turn them off to check the moves every processor has.
void setRaiseWideMoves(bool on);
void exchangeRect(Window* window, Window* snapshot, Window* above, uint8_t* map, int16_t left,
                  int16_t top, int16_t right, int16_t bottom);
