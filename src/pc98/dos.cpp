// The few C library services the program uses, carried out through DOS (INT 21h) as its
// compiler's library does: standard output is handle 1, the key test is function 0Bh,
// the unechoed read function 07h, the end of the program function 4Ch.  Memory comes
// from conventional memory.
#include "pc98/dos.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/cpu.h"
#include "machine/heap.h"
#include "pc98/far.h"

void dosWrite(const char* bytes, uint16_t length) {
  // Through the data segment's output buffer, in pieces that fit it.
  while (length > 0) {
    uint16_t n = length < DS_OUTPUT_BYTES ? length : DS_OUTPUT_BYTES;
    std::memcpy(MK_FP(DATA_SEGMENT, DS_OUTPUT_BUFFER), bytes, n);
    machine::Registers r;
    r.ax = 0x4000;
    r.bx = 1;
    r.cx = n;
    r.ds = DATA_SEGMENT;
    r.dx = DS_OUTPUT_BUFFER;
    machine::raiseInterrupt(0x21, r);
    bytes += n;
    length = uint16_t(length - n);
  }
}

void dosPrintf(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  if (n >= int(sizeof text)) n = int(sizeof text) - 1;
  dosWrite(text, uint16_t(n));
}

void dosPuts(const char* text) {
  dosWrite(text, uint16_t(std::strlen(text)));
  dosWrite("\r\n", 2);
}

bool dosKeyAvailable() {
  machine::Registers r;
  r.ax = 0x0B00;
  machine::raiseInterrupt(0x21, r);
  return r.al() != 0;
}

uint8_t dosReadKey() {
  machine::Registers r;
  r.ax = 0x0700;
  machine::raiseInterrupt(0x21, r);
  return r.al();
}

void* dosAlloc(uint32_t bytes) { return machine::heap::allocate(bytes); }
void dosFree(void* block) { machine::heap::release(block); }

void dosExit(int status) {
  machine::Registers r;
  r.ax = uint16_t(0x4C00 | (status & 0xFF));
  machine::raiseInterrupt(0x21, r);
  std::exit(status);  // no DOS installed: end all the same
}
