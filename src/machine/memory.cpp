// The address space itself, and the conversion of a pointer into it back to the
// segment:offset pair that the program hands to a BIOS or driver in registers.
#include "machine/memory.h"

#include <cassert>

namespace machine {

uint8_t memory[MEMORY_SIZE + 0x10000 + 0x100];

bool inAddressSpace(const void* p) {
  auto b = static_cast<const uint8_t*>(p);
  return b >= memory && b < memory + sizeof(memory);
}

FarAddress farAddressOf(const void* p) {
  assert(inAddressSpace(p));
  uint32_t lin = uint32_t(static_cast<const uint8_t*>(p) - memory);
  return FarAddress{uint16_t(lin >> 4), uint16_t(lin & 15)};
}

}  // namespace machine
