// CRT BIOS (INT 18h): text cursor, character patterns, user-defined characters, KCG mode.
#pragma once
#include <cstdint>

namespace machine::crtbios {

// Where the INT 18h handler sits in the BIOS segment.
constexpr uint16_t HANDLER_OFFSET = 0x0000;

// Installs the INT 18h handler and resets the state.
void powerOn();

struct State {
  bool cursorShown = true;
  uint8_t kcgMode = 0;  // 0 code access, 1 dot access
};
extern State state;

}  // namespace machine::crtbios
