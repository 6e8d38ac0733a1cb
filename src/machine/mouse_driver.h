// Resident mouse driver (INT 33h), in the PC-9801 driver's convention or Microsoft's.
// It draws its pointer into the graphics planes with its own save-under, as the real
// driver does, and clamps the pointer to the range set.
#pragma once
#include <cstdint>

#include "machine/machine.h"

namespace machine::mouse {

// Where the driver's INT 33h entry point sits in its segment (MOUSE_DRIVER_SEGMENT).
constexpr uint16_t HANDLER_OFFSET = 0x0010;

// The pointer image: an arrow with its hotspot at the tip, the top-left pixel.
constexpr int POINTER_WIDTH = 11;
constexpr int POINTER_HEIGHT = 16;
constexpr int POINTER_SAVE_BYTES = 3;  // byte columns an 11-pixel row can touch
constexpr uint8_t POINTER_OUTLINE_COLOUR = 0;  // black
constexpr uint8_t POINTER_FILL_COLOUR = 7;     // white in both of the machine's palettes

// The colour of the pointer image at (col, row) from the hotspot, or -1 where the
// image is transparent (and outside it).
int pointerColour(int col, int row);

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

  // The Microsoft driver's show counter: show raises it up to 0, hide lowers it, and
  // the pointer is drawn while it is 0.  The PC-9801 driver keeps a plain flag (shown).
  int16_t showCount = -1;
  // The drawn pointer's save-under: where it was drawn and the plane bytes it covered,
  // byte columns from drawnX / 8, lines from drawnY, clipped to the screen.
  int16_t drawnX = 0, drawnY = 0;
  uint8_t under[4][POINTER_HEIGHT][POINTER_SAVE_BYTES] = {};
};
extern State state;

}  // namespace machine::mouse
