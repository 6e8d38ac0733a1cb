// The plane memory model shared by everything that draws: which segment holds which
// colour bit.  planeCount is set once at start-up; loops over planes stop there.
#include "pc98/planes.h"

#include "pc98/far.h"

int16_t planeCount = 4;
const uint16_t planeSegments[4] = {0xA800, 0xB000, 0xB800, 0xE000};
const PlaneEntry planeTable[4] = {
    {1, 0xA800},  // blue
    {2, 0xB000},  // red
    {4, 0xB800},  // green
    {8, 0xE000},  // fourth bit: the darker and grey colours
};

uint8_t* planeMemory(int plane) { return MK_FP(planeSegments[plane], 0); }
