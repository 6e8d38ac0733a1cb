// Conventional memory for the program's allocations (window records, save-under
// chunks, exchange maps, hotspot arrays, the save buffer), inside the address space,
// limited to a budget so that running out of memory can be provoked.
#pragma once
#include <cstddef>
#include <cstdint>

namespace machine::heap {

void powerOn(uint32_t budgetBytes);

// A block of at least `bytes` bytes in the address space, or null when the budget or
// the free memory cannot hold it.  Blocks are rounded up to whole paragraphs (16 bytes).
void* allocate(uint32_t bytes);
void release(void* block);  // null: nothing

uint32_t bytesInUse();
uint32_t blocksInUse();
uint32_t budget();

// Makes the n-th allocation from now fail (1 = the next one); 0 turns it off.  Tests use
// it to run out of memory at one chosen allocation.
void failAllocation(uint32_t n);
uint32_t allocationCount();  // allocations asked for since power-on

}  // namespace machine::heap
