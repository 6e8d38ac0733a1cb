// Conventional memory for the program's allocations (window records, save-under
// chunks, exchange maps, hotspot arrays, the save buffer), inside the address space,
// limited to a budget so that running out of memory can be provoked.
#pragma once
#include <cstddef>
#include <cstdint>

#include "machine/cpu.h"
#include "machine/run.h"

namespace machine::heap {

// The arena DOS hands blocks out from: conventional memory from the end of the loaded
// program to A0000h.
constexpr uint32_t ARENA_START = linear(PROGRAM_SEGMENT, 0) + PROGRAM_BYTES;
constexpr uint32_t ARENA_END = 0xA0000;
constexpr uint32_t ARENA_BYTES = ARENA_END - ARENA_START;

void powerOn(uint32_t budgetBytes);

// A block of at least `bytes` bytes in the address space, or null when the budget or
// the free memory cannot hold it.  Blocks are rounded up to whole paragraphs (16 bytes).
void* allocate(uint32_t bytes);
// False (and nothing done) for a block the heap did not give; null: nothing.
bool release(void* block);

uint32_t bytesInUse();
uint32_t blocksInUse();
uint32_t budget();
// The largest block that allocate() could give now, in bytes (whole paragraphs).
uint32_t largestAvailable();

// INT 21h functions 48h (allocate BX paragraphs: the segment in AX; on failure the carry,
// AX = 8 and BX = the largest block there is, in paragraphs) and 49h (release the block
// at ES:0000; AX = 9 and the carry for a block that is none), as DOS serves them.  The
// console's DOS handler calls each for its own function.
void dosAllocate(Registers& r);
void dosRelease(Registers& r);

// Makes the n-th allocation from now fail (1 = the next one); 0 turns it off.  Tests use
// it to run out of memory at one chosen allocation.
void failAllocation(uint32_t n);
uint32_t allocationCount();  // allocations asked for since power-on

}  // namespace machine::heap
