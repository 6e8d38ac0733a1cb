// Registers and software interrupts.  We emulate services, not a CPU: a software
// interrupt reads its vector from the table at 0000h and runs the native handler
// registered at that address; a vector with no handler acts as a bare IRET.
#pragma once
#include <cstdint>
#include <functional>

#include "machine/memory.h"

namespace machine {

struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
  bool carry = false;

  uint8_t ah() const { return uint8_t(ax >> 8); }
  uint8_t al() const { return uint8_t(ax); }
  uint8_t bh() const { return uint8_t(bx >> 8); }
  uint8_t bl() const { return uint8_t(bx); }
  uint8_t ch() const { return uint8_t(cx >> 8); }
  uint8_t cl() const { return uint8_t(cx); }
  uint8_t dh() const { return uint8_t(dx >> 8); }
  uint8_t dl() const { return uint8_t(dx); }
  void setAh(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
  void setAl(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
  void setBh(uint8_t v) { bx = uint16_t((bx & 0x00FF) | (v << 8)); }
  void setBl(uint8_t v) { bx = uint16_t((bx & 0xFF00) | v); }
  void setCh(uint8_t v) { cx = uint16_t((cx & 0x00FF) | (v << 8)); }
  void setCl(uint8_t v) { cx = uint16_t((cx & 0xFF00) | v); }
  void setDh(uint8_t v) { dx = uint16_t((dx & 0x00FF) | (v << 8)); }
  void setDl(uint8_t v) { dx = uint16_t((dx & 0xFF00) | v); }
};

using InterruptHandler = std::function<void(Registers&)>;

// Registers the native code that runs when an interrupt vector points at seg:off.
void installHandler(uint16_t segment, uint16_t offset, InterruptHandler handler);
void removeHandlers();

void setVector(uint8_t n, uint16_t segment, uint16_t offset);
FarAddress getVector(uint8_t n);

// What raiseInterrupt remembers of each vector: the address it pointed at when last
// raised and the handler there (null: none).  Installing or removing a handler forgets
// them all.  Only cpu.cpp fills it in; it is here so that the usual interrupt is a call
// from the caller itself.
struct FoundHandler {
  uint32_t address = UINT32_MAX;
  InterruptHandler* handler = nullptr;
  void (*function)(Registers&) = nullptr;  // the handler, where it is a plain function
};
extern FoundHandler foundHandlers[256];
// The other cases: a vector that points elsewhere than last time, at a handler that is
// not a plain function, or at none.
void raiseNotFound(uint8_t n, Registers& r);

// INT n.
inline void raiseInterrupt(uint8_t n, Registers& r) {
  // The vector table lies below any page frame, so it is read in place.
  const uint8_t* vector = memory + uint32_t(n) * 4;
  const uint32_t address = linear(uint16_t(vector[2] | vector[3] << 8), uint16_t(vector[0] | vector[1] << 8));
  const FoundHandler& f = foundHandlers[n];
  // The program raises an interrupt for every allocation and every driver call: the
  // usual case, a plain function found at the same address as last time, is a call to
  // it and nothing more.
  if (f.address == address && f.function) [[likely]]
    return f.function(r);
  raiseNotFound(n, r);
}

// OUT port, value.  The machine keeps the last value written to each port it knows.
void portWrite(uint16_t port, uint8_t value);

}  // namespace machine
