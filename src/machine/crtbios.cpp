// CRT BIOS, INT 18h, as far as the program needs it: the text cursor on and off (11h, 12h),
// a character's dot pattern from the character generator (14h), a user-defined character
// (1Ah) and the KCG access mode (1Bh).  The glyphs themselves come from machine::cg; the
// pattern buffers the caller passes in BX:CX start with the two-byte header heightUnits,
// widthBytes (in units of 8 rows and of 8 pixels) and hold the rows top first.
#include "machine/crtbios.h"

#include <cstring>

#include "machine/cg.h"
#include "machine/cpu.h"
#include "machine/memory.h"

namespace machine::crtbios {

State state;

namespace {

// AH=14h.  8000h+n is the 8x16 glyph of single-byte code n; a JIS X 0208 code (first byte
// 21h-7Eh) the 16x16 glyph, which for the user range is the user's own pattern.  Other
// codes give a blank 16x16 cell: the ROM has nothing there.
void readCharPattern(const Registers& r) {
  uint8_t* out = at(r.bx, r.cx);
  if (r.dh() == 0x80) {
    out[0] = 2;  // 16 rows
    out[1] = 1;  // 8 pixels
    std::memcpy(out + 2, cg::ankGlyph(r.dl()), cg::ANK_GLYPH_BYTES);
    return;
  }
  out[0] = 2;
  out[1] = 2;
  std::memcpy(out + 2, cg::kanjiGlyph(r.dx), cg::KANJI_GLYPH_BYTES);
}

// AH=1Ah.  Only the user range has RAM behind it; writes to other codes are lost, as
// writes to the ROM are.
void defineUserChar(const Registers& r) {
  if (cg::isUserCharCode(r.dx)) cg::defineUserChar(r.dx, at(r.bx, r.cx) + 2);
}

void handler(Registers& r) {
  switch (r.ah()) {
    case 0x11: state.cursorShown = true; break;
    case 0x12: state.cursorShown = false; break;
    case 0x14: readCharPattern(r); break;
    case 0x1A: defineUserChar(r); break;
    case 0x1B: state.kcgMode = r.al(); break;
    default: break;  // services the program never calls
  }
}

}  // namespace

void powerOn() {
  state = State{};
  installHandler(BIOS_SEGMENT, HANDLER_OFFSET, handler);
  setVector(0x18, BIOS_SEGMENT, HANDLER_OFFSET);
}

}  // namespace machine::crtbios
