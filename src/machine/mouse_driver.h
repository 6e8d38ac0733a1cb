// Resident mouse driver (INT 33h), in the PC-9801 driver's convention or Microsoft's.
// It draws its pointer into the graphics planes with its own save-under, as the real
// driver does, and clamps the pointer to the range set.
#pragma once
#include <cstdint>

#include "machine/machine.h"

namespace machine::mouse {

void powerOn(MouseConvention convention);

// The front end's view of the pointing device.
void setHostPosition(int16_t x, int16_t y);  // clamped to the range in force
void setHostButtons(bool left, bool right);

struct State {
  bool installed = false;
  MouseConvention convention = MouseConvention::pc98;
  int16_t x = 320, y = 200;
  bool left = false, right = false;
  int16_t xMin = 0, xMax = 639, yMin = 0, yMax = 399;
  bool shown = false;             // pointer drawn into the planes
  uint32_t positionSetCount = 0;  // function 4 calls: the SDL front end warps on change
  uint32_t calls[0x20] = {};      // calls per function number, for tests
};
extern State state;

}  // namespace machine::mouse
