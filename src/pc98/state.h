// The pc98 bindings' part of the program's data segment: the buffers handed to a BIOS or
// a driver by far address, the program's own tables that it hands over, and the bindings'
// variables.  One record, first in the data segment, laid out by loadProgram() from its
// initial image (the values below).  Each buffer starts on a boundary of its own (alignas),
// so the offsets in the comments follow from the fields and the BIOS and DOS are given
// round ones.  The names the code uses are references to its fields.
#pragma once
#include <cstdint>

#include "pc98/console.h"
#include "pc98/ems.h"
#include "pc98/far.h"
#include "pc98/lio.h"

namespace pc98_image {

// The program's key table: function keys send nothing; each editing key one byte, or
// nothing.
constexpr KeyTable programKeyTable() {
  constexpr uint16_t EDIT_KEYS_AT = 320, EDIT_KEY_BYTES = 6;
  constexpr uint8_t EDIT_KEY_CODES[] = {
      0x00,  // ROLL UP: nothing
      0x00,  // ROLL DOWN: nothing
      0x11,  // INS
      0x7F,  // DEL
      0x1E,  // up: EV_UP
      0x1D,  // left: EV_LEFT
      0x1C,  // right: EV_RIGHT
      0x1F,  // down: EV_DOWN
      0x0C,  // HOME/CLR
      0x01,  // HELP
      0x0B,  // SHIFT+HOME/CLR
  };
  static_assert(sizeof EDIT_KEY_CODES == 11, "one code for each editing key");
  KeyTable t{};
  for (int k = 0; k < 11; ++k) t.bytes[EDIT_KEYS_AT + k * EDIT_KEY_BYTES] = EDIT_KEY_CODES[k];
  return t;
}

// The program's user character: the boxed return arrow, rows as 16-bit values left byte
// first.
constexpr CharPattern USER_CHAR = {
    2,
    2,
    {
        0x00, 0x00,  // ................
        0x00, 0x00,  // ................
        0x3F, 0xFC,  // ..############..
        0x20, 0x04,  // ..#..........#..
        0x20, 0x74,  // ..#......###.#..
        0x20, 0x54,  // ..#......#.#.#..
        0x22, 0x54,  // ..#...#..#.#.#..
        0x26, 0x54,  // ..#..##..#.#.#..
        0x2B, 0x94,  // ..#.#.###..#.#..
        0x30, 0x24,  // ..##......#..#..
        0x2B, 0xC4,  // ..#.#.####...#..
        0x26, 0x04,  // ..#..##......#..
        0x22, 0x04,  // ..#...#......#..
        0x3F, 0xFC,  // ..############..
        0x00, 0x00,  // ................
        0x00, 0x00,  // ................
    },
};

constexpr uint8_t IRET = 0xCF;

}  // namespace pc98_image

struct Pc98Data {
  LioParams lioParams{};                     // 0000h the LIO parameter block
  uint8_t returnHandler = pc98_image::IRET;  // 0020h the program's own INT C5h
  int16_t emsAvailable = 0;                  // 0022h EMS pages can hold save-under copies
  EmsFrame emsFrames[4]{};                   // 0024h the page frames the EMS driver reports
  int16_t mouseMode = 0;   // 0034h 0: PC-9801 mouse driver convention, 1: Microsoft's
  int16_t mouseShown = 0;  // 0036h the mouse driver shows the pointer
  alignas(64) uint8_t lioTile[64]{};         // 0040h a tile handed to GLINE or GPAINT2
  alignas(128) KeyTable savedKeyTable{};     // 0080h the key table in force at start-up
  alignas(128) KeyTable programKeyTable = pc98_image::programKeyTable();  // 0280h
  alignas(64) CharPattern charPattern{};     // 0440h a pattern read from the CRT BIOS
  alignas(64) CharPattern savedUserChar{};   // 0480h the user character before start-up
  alignas(64) CharPattern userChar = pc98_image::USER_CHAR;  // 04C0h the program's own
  alignas(256) uint8_t output[512]{};        // 0500h standard output, in pieces
  uint8_t path[512]{};                       // 0700h a path for the file functions
  uint8_t findArea[43]{};                    // 0900h the directory search's answer
  alignas(64) uint8_t fileBuffer[2048]{};    // 0940h file reads and writes, in pieces
  alignas(256) uint8_t lioWorkArea[0xF8]{};  // 1200h GPAINT2's work area
  int16_t planeCount = 4;                    // 12F8h 3 or 4; the program always asks for 4
};

// The record in the data segment (laid out with the other subsystems' records).
Pc98Data& pc98Data();

constexpr uint16_t DS_OUTPUT_BYTES = sizeof(Pc98Data::output);
constexpr uint16_t DS_PATH_BYTES = sizeof(Pc98Data::path);
constexpr uint16_t DS_FILE_BYTES = sizeof(Pc98Data::fileBuffer);
