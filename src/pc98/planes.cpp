// The plane memory model shared by everything that draws: which segment holds which
// colour bit.  planeCount is set once at start-up; loops over planes stop there.
#include "pc98/planes.h"

#include "pc98/far.h"
#include "pc98/state.h"

int16_t& planeCount = pc98Data().planeCount;
const uint16_t planeSegments[] = {
    0xA800,  // blue
    0xB000,  // red
    0xB800,  // green
    0xE000,  // fourth bit: the darker and grey colours
};
// Plane k holds colour bit k.
const PlaneEntry planeTable[] = {
    {1, planeSegments[0]},
    {2, planeSegments[1]},
    {4, planeSegments[2]},
    {8, planeSegments[3]},
};

uint8_t* planeMemory(int plane) { return MK_FP(planeSegments[plane], 0); }
