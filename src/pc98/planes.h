// The plane memory model: 640x400 pixels, one bit per pixel in each of planeCount planes.
#pragma once
#include <cstdint>

constexpr int16_t SCREEN_WIDTH = 640;
constexpr int16_t SCREEN_HEIGHT = 400;
constexpr int16_t ROW_BYTES = 80;
constexpr uint16_t PLANE_BYTES = 32000;

extern int16_t& planeCount;  // 3 or 4 (Pc98Data, pc98/state.h)
extern const uint16_t planeSegments[4];  // A800h blue, B000h red, B800h green, E000h

struct PlaneEntry {
  uint16_t colourBit;
  uint16_t segment;
};
extern const PlaneEntry planeTable[4];

// The first byte of plane i (a far pointer to planeSegments[i]:0).
uint8_t* planeMemory(int plane);
