// The input subsystem's variables: one record in the program's data segment, laid out by
// loadProgram() from its initial image (the values below).  The names the code uses are
// references to its fields.
#pragma once
#include <cstdint>

#include "pc98/mouse.h"

struct HotspotSet;

struct InputData {
  HotspotSet* hotspotSets = nullptr;  // the sets of hotspots, latest first
  int16_t hoverIndex = -1;            // the hotspot under the pointer, -1 for none
  int16_t mouseX = 0, mouseY = 0;     // the pointer as last read
  int16_t lastLeftButton = BUTTON_UP, lastRightButton = BUTTON_UP;
};

// The record in the data segment (laid out with the other subsystems' records).
InputData& inputData();
