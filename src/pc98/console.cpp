// Console, CRT BIOS and key-definition services: the program's few calls to the CRT BIOS
// (INT 18h), to the console extension (INT DCh) and the console's escape sequences for the
// function-key row.  Buffers handed over by register must have a far address, so a table
// or pattern that is not already in the data segment goes through one of the data
// segment's buffers.
#include "pc98/console.h"

#include <cstring>

#include "machine/cpu.h"
#include "pc98/dos.h"
#include "pc98/far.h"

namespace {

constexpr uint16_t EDIT_KEYS_AT = 320, EDIT_KEY_BYTES = 6;

constexpr KeyTable buildProgramKeyTable() {
  // Function keys send nothing; each editing key one byte, or nothing.
  constexpr uint8_t EDIT_KEY_CODES[11] = {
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
  KeyTable t{};
  for (int k = 0; k < 11; ++k) t.bytes[EDIT_KEYS_AT + k * EDIT_KEY_BYTES] = EDIT_KEY_CODES[k];
  return t;
}

// A buffer of the program's that the BIOS can reach: the object itself when it lives in
// the address space (the data segment's own globals), else `buffer` of the data segment.
uint8_t* farBuffer(const void* object, uint8_t* buffer) {
  if (machine::inAddressSpace(object)) return static_cast<uint8_t*>(const_cast<void*>(object));
  return buffer;
}

// The far address the program passes: its data segment and the buffer's offset there, as
// for any of its globals; a buffer elsewhere by its own segment.
machine::FarAddress farAddress(const uint8_t* p) {
  const uint8_t* data = MK_FP(DATA_SEGMENT, 0);
  if (p >= data && p < data + 0x10000) return {DATA_SEGMENT, uint16_t(p - data)};
  return {FP_SEG(p), FP_OFF(p)};
}

void keyTableCall(uint8_t function, uint8_t* table) {
  machine::FarAddress a = farAddress(table);
  machine::Registers r;
  r.setCl(function);
  r.ax = 0;  // all keys
  r.ds = a.segment;
  r.dx = a.offset;
  machine::raiseInterrupt(0xDC, r);
}

void crtBios(uint8_t function) {
  machine::Registers r;
  r.setAh(function);
  machine::raiseInterrupt(0x18, r);
}

void patternCall(uint8_t function, uint16_t code, uint8_t* pattern) {
  machine::FarAddress a = farAddress(pattern);
  machine::Registers r;
  r.setAh(function);
  r.dx = code;
  r.bx = a.segment;
  r.cx = a.offset;
  machine::raiseInterrupt(0x18, r);
}

}  // namespace

const KeyTable programKeyTable = buildProgramKeyTable();

// The boxed return arrow, rows as 16-bit values left byte first.
const CharPattern userCharPattern = {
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

KeyTable& savedKeyTable() { return *reinterpret_cast<KeyTable*>(dataSegment().savedKeyTable); }

CharPattern& savedUserChar() {
  return *reinterpret_cast<CharPattern*>(dataSegment().savedUserChar);
}

void clearTextScreen() {
  machine::Registers r;
  r.setCl(0x10);
  r.setAh(0x0A);
  r.setDl(2);  // the whole screen
  machine::raiseInterrupt(0xDC, r);
}

void readKeyTable(KeyTable& table) {
  uint8_t* buffer = farBuffer(&table, dataSegment().keyTableBuffer);
  keyTableCall(0x0C, buffer);
  if (buffer != table.bytes) std::memcpy(table.bytes, buffer, KEY_TABLE_SIZE);
}

void writeKeyTable(const KeyTable& table) {
  uint8_t* buffer = farBuffer(&table, dataSegment().keyTableBuffer);
  if (buffer != table.bytes) std::memcpy(buffer, table.bytes, KEY_TABLE_SIZE);
  keyTableCall(0x0D, buffer);
}

void showTextCursor() { crtBios(0x11); }
void hideTextCursor() { crtBios(0x12); }

void readCharPattern(uint16_t code, CharPattern& pattern) {
  uint8_t* buffer = farBuffer(&pattern, dataSegment().charPattern);
  patternCall(0x14, code, buffer);
  if (buffer != reinterpret_cast<uint8_t*>(&pattern)) std::memcpy(&pattern, buffer, sizeof pattern);
}

void defineUserChar(uint16_t code, const CharPattern& pattern) {
  uint8_t* buffer = farBuffer(&pattern, dataSegment().userCharBuffer);
  if (buffer != reinterpret_cast<const uint8_t*>(&pattern))
    std::memcpy(buffer, &pattern, sizeof pattern);
  patternCall(0x1A, code, buffer);
}

void setKcgMode(uint8_t mode) {
  machine::Registers r;
  r.setAh(0x1B);
  r.setAl(mode);
  machine::raiseInterrupt(0x18, r);
}

void hideFunctionKeyRow() { dosWrite("\x1b[>1h\r\n", 7); }
void showFunctionKeyRow() { dosWrite("\x1b[>1l\r\n", 7); }
