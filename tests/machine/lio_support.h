// Shared by the LIO device's tests: parameter blocks built by hand at a scratch address,
// the services raised as software interrupts with DS:BX at the block, and the vectors set
// up as the program's initialisation sets them.
#pragma once
#include <cstdint>
#include <cstring>

#include "machine/cpu.h"
#include "machine/lio/lio.h"
#include "machine/memory.h"

namespace lio_test {

constexpr uint16_t BLOCK_SEGMENT = 0x2000;  // scratch memory for the blocks and tiles
constexpr uint16_t TILE_OFFSET = 0x0100;

inline uint8_t* block() { return machine::at(BLOCK_SEGMENT, 0); }
inline void putWord(int off, uint16_t v) {
  machine::writeWord(machine::linear(BLOCK_SEGMENT, 0) + uint32_t(off), v);
}

inline uint8_t callService(uint8_t n) {
  machine::Registers r;
  r.es = r.ds = BLOCK_SEGMENT;
  r.bx = 0;
  machine::raiseInterrupt(n, r);
  return r.ah();
}

// The vectors as the program's initialisation sets them: copied from the ROM's table.
inline void setVectorsFromTable() {
  for (int i = 0; i < 16; ++i) {
    uint32_t slot = machine::linear(machine::LIO_ROM_SEGMENT, uint16_t(6 + 4 * i));
    machine::setVector(uint8_t(0xA0 + i), machine::LIO_ROM_SEGMENT, machine::readWord(slot));
  }
}

// GCOLOR1 with the palette mode (2: 16 colours, four planes; 0: 8 colours, three).
inline void setPaletteMode(uint8_t mode) {
  std::memset(block(), 0, 8);
  block()[3] = 7;
  block()[4] = mode;
  callService(machine::lio::GCOLOR1);
}

// GLINE from (x1, y1) to (x2, y2); a tile of `tileLength` bytes lies at TILE_OFFSET.
inline void line(int x1, int y1, int x2, int y2, uint8_t colour, uint8_t kind, uint8_t fill,
                 uint16_t style = 0, uint8_t tileLength = 0) {
  putWord(0, uint16_t(x1));
  putWord(2, uint16_t(y1));
  putWord(4, uint16_t(x2));
  putWord(6, uint16_t(y2));
  block()[8] = colour;
  block()[9] = kind;
  block()[10] = fill;
  putWord(0x0B, style);
  block()[0x0D] = tileLength;
  putWord(0x0E, TILE_OFFSET);
  putWord(0x10, BLOCK_SEGMENT);
  callService(machine::lio::GLINE);
}

}  // namespace lio_test
