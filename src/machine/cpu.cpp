// Software-interrupt dispatch and port writes.  Handlers are native functions keyed by
// the linear address a vector points at, so a program or a test can re-point a vector
// (chain a handler, take one away) exactly as on the machine.
#include "machine/cpu.h"

#include <unordered_map>

#include "machine/machine.h"

namespace machine {

namespace {
std::unordered_map<uint32_t, InterruptHandler>& handlers() {
  static std::unordered_map<uint32_t, InterruptHandler> table;
  return table;
}
}  // namespace

void installHandler(uint16_t segment, uint16_t offset, InterruptHandler handler) {
  handlers()[linear(segment, offset)] = std::move(handler);
}

void removeHandlers() { handlers().clear(); }

void setVector(uint8_t n, uint16_t segment, uint16_t offset) {
  writeWord(uint32_t(n) * 4, offset);
  writeWord(uint32_t(n) * 4 + 2, segment);
}

FarAddress getVector(uint8_t n) {
  return FarAddress{readWord(uint32_t(n) * 4 + 2), readWord(uint32_t(n) * 4)};
}

void raiseInterrupt(uint8_t n, Registers& r) {
  FarAddress v = getVector(n);
  auto it = handlers().find(linear(v.segment, v.offset));
  if (it == handlers().end()) return;  // IRET
  // Copy: a handler may install handlers (GINIT does not, but be safe).
  InterruptHandler h = it->second;
  h(r);
}

void portWrite(uint16_t port, uint8_t value) {
  if (port == 0x68) state.displayModeFlipFlop = value;
}

}  // namespace machine
