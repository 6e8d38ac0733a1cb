// LIO graphics BIOS (INT A0h-AFh, entry points in the ROM at F990h) and the palette.
// Power-on writes the ROM's table of entry points and the native code behind each entry;
// the interrupt vectors are left to the program, which copies them from the table.
#pragma once
#include <cstdint>

namespace machine::lio {

void powerOn();

// The ROM's table of entry points at F990h:0006h: 16 entries of 4 bytes, the entry
// point's offset in the first word (the segment, F990h, in the second).
constexpr uint16_t ENTRY_TABLE_OFFSET = 0x0006;
constexpr uint16_t ENTRY_TABLE_SIZE = 16;

// Services, by interrupt number.
constexpr uint8_t GINIT = 0xA0, GSCREEN = 0xA1, GCOLOR1 = 0xA3, GCOLOR2 = 0xA4, GCLS = 0xA5,
                  GLINE = 0xA7, GPAINT2 = 0xAA;

// Status in AH.
constexpr uint8_t STATUS_OK = 0;
constexpr uint8_t STATUS_BAD_PARAMETER = 5;   // a value the service cannot use
constexpr uint8_t STATUS_NOT_AVAILABLE = 0xFF;  // a service this BIOS does not offer

struct State {
  uint16_t palette[16] = {};  // 12-bit codes: green bits 8-11, red 4-7, blue 0-3
  bool initialised = false;   // GINIT has run
  uint8_t screenMode = 0, screenSwitch = 0, activeScreen = 0, displayScreen = 0;
  uint8_t background = 0, border = 0, foreground = 7, paletteMode = 0;
  uint32_t calls[16] = {};    // services run, by interrupt number - A0h
};
extern State state;

// Planes the BIOS draws into and reads: 4 in the 16-colour mode (palette mode 2),
// else 3 (the E000h plane takes no part in an 8-colour picture).  Tiles have one
// byte per plane in use in each row.
inline int planesInUse() { return state.paletteMode == 2 ? 4 : 3; }

}  // namespace machine::lio
