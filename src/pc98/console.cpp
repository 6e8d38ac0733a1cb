// Console, CRT BIOS and key-definition services: the program's few calls to the CRT BIOS
// (INT 18h), to the console extension (INT DCh) and the console's escape sequences for the
// function-key row.  Every table and pattern handed over by register lies in the address
// space (the program's own ones are fields of its data segment), so it goes by its far
// address, never through a copy.
#include "pc98/console.h"

#include "machine/cpu.h"
#include "pc98/dos.h"
#include "pc98/far.h"
#include "pc98/state.h"

namespace {

// The far address the program passes: its data segment and the buffer's offset there, as
// for any of its variables; a buffer elsewhere (a block from DOS) by its own segment.
machine::FarAddress farAddress(const void* buffer) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  const uint8_t* data = MK_FP(DATA_SEGMENT, 0);
  if (p >= data && p < data + SEGMENT_BYTES) return {DATA_SEGMENT, uint16_t(p - data)};
  return {FP_SEG(p), FP_OFF(p)};
}

void keyTableCall(uint8_t function, const void* table) {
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

void patternCall(uint8_t function, uint16_t code, const void* pattern) {
  machine::FarAddress a = farAddress(pattern);
  machine::Registers r;
  r.setAh(function);
  r.dx = code;
  r.bx = a.segment;
  r.cx = a.offset;
  machine::raiseInterrupt(0x18, r);
}

}  // namespace

const KeyTable& programKeyTable = pc98Data().programKeyTable;
const CharPattern& userCharPattern = pc98Data().userChar;

KeyTable& savedKeyTable() { return pc98Data().savedKeyTable; }
CharPattern& savedUserChar() { return pc98Data().savedUserChar; }

void clearTextScreen() {
  machine::Registers r;
  r.setCl(0x10);
  r.setAh(0x0A);
  r.setDl(2);  // the whole screen
  machine::raiseInterrupt(0xDC, r);
}

void readKeyTable(KeyTable& table) { keyTableCall(0x0C, &table); }
void writeKeyTable(const KeyTable& table) { keyTableCall(0x0D, &table); }

void showTextCursor() { crtBios(0x11); }
void hideTextCursor() { crtBios(0x12); }

const CharPattern& readCharPattern(uint16_t code) {
  CharPattern& pattern = pc98Data().charPattern;
  patternCall(0x14, code, &pattern);
  return pattern;
}

void readCharPattern(uint16_t code, CharPattern& pattern) { patternCall(0x14, code, &pattern); }

void defineUserChar(uint16_t code, const CharPattern& pattern) {
  patternCall(0x1A, code, &pattern);
}

void setKcgMode(uint8_t mode) {
  machine::Registers r;
  r.setAh(0x1B);
  r.setAl(mode);
  machine::raiseInterrupt(0x18, r);
}

void hideFunctionKeyRow() { dosWrite("\x1b[>1h\r\n", 7); }
void showFunctionKeyRow() { dosWrite("\x1b[>1l\r\n", 7); }
