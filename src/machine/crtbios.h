// CRT BIOS (INT 18h): text cursor, character patterns, user-defined characters, KCG mode.
#pragma once
#include <cstdint>

namespace machine::crtbios {

void powerOn();

struct State {
  bool cursorShown = true;
  uint8_t kcgMode = 0;  // 0 code access, 1 dot access
};
extern State state;

}  // namespace machine::crtbios
