// Far pointers: the program reaches the machine's memory as segment:offset, as its
// DOS compiler's MK_FP does.  A far pointer is a plain pointer into the address space.
#pragma once
#include <cstdint>

#include "machine/memory.h"
#include "machine/run.h"

inline uint8_t* MK_FP(uint16_t segment, uint16_t offset) { return machine::at(segment, offset); }
inline uint16_t FP_SEG(const void* p) { return machine::farAddressOf(p).segment; }
inline uint16_t FP_OFF(const void* p) { return machine::farAddressOf(p).offset; }

// The program's data segment: the segment DOS loaded the program at, which the program
// finds in DS at its entry.  DOS's choice depends on nothing that varies, so the program's
// references to its variables are fixed when it is built, as a relocated image's are when
// it is loaded.  Its variables are one record there (app/data_segment.h); each subsystem
// reaches its own part through its state.h.
constexpr uint16_t DATA_SEGMENT = machine::PROGRAM_SEGMENT;
constexpr uint32_t SEGMENT_BYTES = 0x10000;  // what one segment's offsets reach

// The offset in the data segment of one of its fields, as the program puts it in a register.
inline uint16_t dsOffset(const void* field) {
  return uint16_t(static_cast<const uint8_t*>(field) - MK_FP(DATA_SEGMENT, 0));
}
