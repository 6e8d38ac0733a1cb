// The window manager's variables: one record in the program's data segment, laid out by
// loadProgram() from its initial image (the values below).  The names the code uses are
// references to its fields.
#pragma once
#include <cstdint>

#include "wm/window.h"

struct WmData {
  Window screenWindow{};             // the whole screen, below every window
  Window* windowStackTop = nullptr;  // the topmost window, its `next` the one below
};

// The record in the data segment (laid out with the other subsystems' records).
WmData& wmData();
