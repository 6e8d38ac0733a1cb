// LIO graphics BIOS (INT A0h-AFh, entry points in the ROM at F990h) and the palette.
#pragma once
#include <cstdint>

namespace machine::lio {

void powerOn();

struct State {
  uint16_t palette[16] = {};  // 12-bit codes: green bits 8-11, red 4-7, blue 0-3
  bool initialised = false;   // GINIT has run
  uint8_t screenMode = 0, screenSwitch = 0, activeScreen = 0, displayScreen = 0;
  uint8_t background = 0, border = 0, foreground = 7, paletteMode = 0;
};
extern State state;

}  // namespace machine::lio
