// The program's data segment as one record at DATA_SEGMENT:0000: the pc98 bindings' buffers
// and tables first, then each subsystem's variables, one record each, in the order below.
// Each field's offset follows from the fields before it, so no two can overlap and no size
// is written twice.  loadProgram() lays the whole record out from one initial image, as
// the DOS loader lays out the program's data before each start; each subsystem reaches its
// own part through the accessor its state.h declares, defined here with the layout.
#pragma once
#include <cstdint>

#include "app/state.h"
#include "input/state.h"
#include "pc98/far.h"
#include "pc98/state.h"
#include "text/state.h"
#include "wm/state.h"

struct DataSegment {
  Pc98Data pc98;                // 0000h buffers handed over, the program's tables
  alignas(16) InputData input;  // hotspots, pointer, buttons
  alignas(16) WmData wm;        // the screen window, the stack, EMS frames
  alignas(16) TextData text;    // single-byte glyphs, the current window
  alignas(16) AppData app;      // menus, the unit list, the open data files
};
static_assert(sizeof(DataSegment) <= SEGMENT_BYTES, "one segment holds it");
static_assert(uint32_t(DATA_SEGMENT) * 16 % alignof(DataSegment) == 0,
              "the segment keeps the alignment its fields ask for");

DataSegment& dataSegment();
