// The pc98 bindings' variables: one record in the program's data segment, laid out by
// loadProgram() from its initial image (the values below).  The names the code uses are
// references to its fields.
#pragma once
#include <cstdint>

#include "pc98/far.h"

struct Pc98Data {
  int16_t planeCount = 4;  // 3 or 4; the program always asks for 4
};
static_assert(sizeof(Pc98Data) <= sizeof(DataSegment::pc98Data));

inline Pc98Data& pc98Data() { return *reinterpret_cast<Pc98Data*>(dataSegment().pc98Data); }
