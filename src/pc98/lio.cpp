// The program's binding to the LIO graphics BIOS: one parameter block in the data
// segment, handed to the BIOS in ES:BX (and DS), and one operation per service that fills
// the block's fields at the offsets that service reads.  Also the two palettes and the
// clearing of the graphics screen.  No status the BIOS gives back is acted on.
#include "pc98/lio.h"

#include <bit>
#include <cstring>

#include "machine/cpu.h"
#include "pc98/far.h"
#include "pc98/planes.h"
#include "pc98/state.h"

namespace {

constexpr uint16_t LIO_ROM_SEGMENT = 0xF990;
constexpr uint16_t LIO_ENTRY_TABLE = 0x0006;  // 16 entries of 4 bytes, offset first

static_assert(std::endian::native == std::endian::little, "the block's words are laid as the host's");

// The parameter block, in the data segment: its place is fixed when the program is
// built, so it is looked up once rather than at every line drawn.
LioParams& block = pc98Data().lioParams;

// The parameter block's fields, written through one pointer.
struct BlockFields {
  uint8_t* bytes = block.bytes;
  void byte(uint16_t offset, uint8_t value) const { bytes[offset] = value; }
  void word(uint16_t offset, uint16_t value) const {
    bytes[offset] = uint8_t(value);
    bytes[offset + 1] = uint8_t(value >> 8);
  }
  // A run of fields laid out as the block holds them (a packed record of bytes and
  // little-endian words), in one copy: GPAINT2 is called for every dialog frame, and a
  // byte at a time its fields cost more than the call.
  template <typename Fields>
  void fields(uint16_t offset, const Fields& f) const {
    std::memcpy(bytes + offset, &f, sizeof f);
  }
};

// The far address of a tile, which lies in the address space (the data segment's tile
// buffer, or any other place the BIOS can read); none for no tile.
machine::FarAddress tileAddress(const uint8_t* tile) {
  return tile != nullptr ? machine::farAddressOf(tile) : machine::FarAddress{};
}

// GLINE's fields as the block's two 16-byte halves: 00h x1, 02h y1, 04h x2, 06h y2, 08h
// the colour, 09h the kind, 0Ah the fill switch, 0Bh the style, 0Dh the tile's length,
// 0Eh and 10h the tile's offset and segment.  Each half is one store, since the BIOS
// copies the block a half at a time and a read wider than the stores that wrote its
// bytes waits for them all to complete; the second half keeps what lies after the tile.
typedef uint64_t BlockHalf [[gnu::vector_size(16)]];
typedef uint16_t BlockHalfWords [[gnu::vector_size(16)]];

void writeLineFields(uint8_t* bytes, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                     uint8_t colour, uint8_t kind, uint8_t fillSwitch, uint16_t style,
                     uint8_t tileLength, const uint8_t* tile) {
  const uint64_t corners = uint64_t(uint16_t(x1)) | uint64_t(uint16_t(y1)) << 16 |
                           uint64_t(uint16_t(x2)) << 32 | uint64_t(uint16_t(y2)) << 48;
  const uint64_t rest = uint64_t(colour) | uint64_t(kind) << 8 | uint64_t(fillSwitch) << 16 |
                        uint64_t(style) << 24 | uint64_t(tileLength) << 40;
  const BlockHalf first = {corners, rest};
  std::memcpy(bytes, &first, sizeof first);
  BlockHalfWords second;
  std::memcpy(&second, bytes + 16, sizeof second);
  second[0] = 0;
  std::memcpy(bytes + 16, &second, sizeof second);
  // A tile's address afterwards: looking it up is a call, which the usual line, with no
  // tile, does not make, and across which it then keeps nothing.
  if (tile != nullptr) {
    const machine::FarAddress a = machine::farAddressOf(tile);
    std::memcpy(bytes + 0x0E, &a.offset, 2);
    std::memcpy(bytes + 0x10, &a.segment, 2);
  }
}

// GPAINT2's fields: the seed at 00h, the tile and the border colour at 05h to 0Ah, the
// work area's end and start at 10h.
struct [[gnu::packed]] PaintSeed {
  uint16_t x, y;
};
struct [[gnu::packed]] PaintTile {
  uint8_t tileLength;
  uint16_t tileOffset, tileSegment;
  uint8_t borderColour;
};
struct [[gnu::packed]] PaintWorkArea {
  uint16_t end, start;
};
static_assert(sizeof(PaintSeed) == 4 && sizeof(PaintTile) == 6 && sizeof(PaintWorkArea) == 4);

// The block's segment, normalised (BX below 16): the block lies in the data segment,
// so its linear address is known without asking where the pointer falls.
uint32_t blockLinear(const uint8_t* block) { return machine::linear(DATA_SEGMENT, dsOffset(block)); }

uint16_t call(uint8_t interrupt, const uint8_t* block) {
  const uint32_t lin = blockLinear(block);
  machine::Registers r;
  r.es = uint16_t(lin >> 4);
  r.bx = uint16_t(lin & 15);
  r.ds = r.es;
  r.ax = 0;
  machine::raiseInterrupt(interrupt, r);
  return r.ax;
}

uint8_t statusOf(uint16_t ax) { return uint8_t(ax >> 8); }

// Palette code of index i with the given level in each colour the index's bits select:
// value 1 blue (bits 0-3), 2 red (bits 4-7), 4 green (bits 8-11).
uint16_t paletteCode(int i, uint16_t level) {
  uint16_t code = 0;
  if (i & 1) code = uint16_t(code | level);
  if (i & 2) code = uint16_t(code | (level << 4));
  if (i & 4) code = uint16_t(code | (level << 8));
  return code;
}

}  // namespace

LioParams& lioParams() { return block; }
uint8_t* lioTileBuffer() { return pc98Data().lioTile; }

uint16_t lioCall(uint8_t interrupt) { return call(interrupt, block.bytes); }

uint8_t lioInit() {
  // The vectors from the ROM's own table of entry points.
  for (uint16_t i = 0; i < 16; ++i) {
    const uint8_t* entry = MK_FP(LIO_ROM_SEGMENT, uint16_t(LIO_ENTRY_TABLE + 4 * i));
    uint16_t offset = uint16_t(entry[0] | (entry[1] << 8));
    machine::setVector(uint8_t(0xA0 + i), LIO_ROM_SEGMENT, offset);
  }
  // The BIOS may raise INT C5h; nothing of ours needs to hear it: the vector points at
  // a single IRET of the program's own.
  machine::setVector(0xC5, DATA_SEGMENT, dsOffset(&pc98Data().returnHandler));
  // GINIT readies the BIOS for the calls after it.
  return statusOf(lioCall(0xA0));
}

uint8_t lioScreen(uint8_t mode, uint8_t screenSwitch, uint8_t activeScreen, uint8_t displayScreen) {
  const BlockFields b;
  b.byte(0x00, mode);
  b.byte(0x01, screenSwitch);
  b.byte(0x02, activeScreen);
  b.byte(0x03, displayScreen);
  uint8_t status = statusOf(call(0xA1, b.bytes));
  // Mode flip-flop 4 to 0, whatever GSCREEN said.
  machine::portWrite(0x68, 0x08);
  return status;
}

uint8_t lioColor1(uint8_t background, uint8_t border, uint8_t foreground, uint8_t paletteMode) {
  const BlockFields b;
  b.byte(0x01, background);
  b.byte(0x02, border);
  b.byte(0x03, foreground);
  b.byte(0x04, paletteMode);
  return statusOf(call(0xA3, b.bytes));
}

uint8_t lioColor2(uint8_t paletteNumber, uint16_t colourCode) {
  const BlockFields b;
  b.byte(0x00, paletteNumber);
  b.word(0x01, colourCode);
  return statusOf(call(0xA4, b.bytes));
}

uint8_t clearGraphicsScreen() {
  // GCLS clears only the three planes of the 8-colour picture.
  if (planeCount == 4) std::memset(planeMemory(3), 0, PLANE_BYTES);
  return statusOf(lioCall(0xA5));
}

uint8_t lioLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, uint8_t kind,
                uint8_t fillSwitch, uint16_t style, uint8_t tileLength, const uint8_t* tile) {
  writeLineFields(block.bytes, x1, y1, x2, y2, colour, kind, fillSwitch, style, tileLength, tile);
  return statusOf(call(0xA7, block.bytes));
}

uint8_t lioPaint2(int16_t x, int16_t y, uint8_t tileLength, const uint8_t* tile,
                  uint8_t borderColour) {
  Pc98Data& data = pc98Data();
  const BlockFields b;
  const machine::FarAddress t = tileAddress(tile);
  b.fields(0x00, PaintSeed{uint16_t(x), uint16_t(y)});
  b.fields(0x05, PaintTile{tileLength, t.offset, t.segment, borderColour});
  // The work area's bounds, as offsets in the segment the BIOS gets in ES and DS.
  const uint16_t workArea = uint16_t(machine::linear(DATA_SEGMENT, dsOffset(data.lioWorkArea)) -
                                     (blockLinear(b.bytes) & ~uint32_t(15)));
  b.fields(0x10, PaintWorkArea{uint16_t(workArea + sizeof data.lioWorkArea), workArea});
  return statusOf(call(0xAA, b.bytes));
}

void setPalette16() {
  // Full intensity for 0 to 7, level 10 for the darker 9 to 15; 8 is then made grey.
  for (int i = 0; i < 16; ++i) lioColor2(uint8_t(i), paletteCode(i, i < 8 ? 15 : 10));
  lioColor2(8, 0x777);
}

void setPalette8() {
  // The bit of value 8 is ignored: 8 to 15 repeat 0 to 7.
  for (int i = 0; i < 16; ++i) lioColor2(uint8_t(i), paletteCode(i & 7, 15));
}
