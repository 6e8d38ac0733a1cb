// First-fit allocator over the heap area of conventional memory.  Block sizes are kept
// beside the memory, not in it, so the budget counts only what the program asked for.
#include "machine/heap.h"

#include <cassert>
#include <map>

#include "machine/memory.h"

namespace machine::heap {

namespace {
// Hands out 16-byte-rounded blocks of the arena and takes them back, with free and used blocks in
// two maps keyed by offset into `memory`. powerOn must run first: until then the budget is zero
// and no block is free. allocate moves a range from the free map to the used one, release moves it
// back and joins it to its neighbours, and dosService offers both through registers.
struct Heap {
  uint32_t budget = 0;
  uint32_t inUse = 0;
  std::map<uint32_t, uint32_t> freeBlocks;  // start → size
  std::map<uint32_t, uint32_t> usedBlocks;  // start → size
  uint32_t failAt = 0;
  uint32_t count = 0;
} heap;
}  // namespace

void powerOn(uint32_t budgetBytes) {
  heap = Heap{};
  heap.budget = budgetBytes;
  heap.freeBlocks[ARENA_START] = ARENA_BYTES;
}

void* allocate(uint32_t bytes) {
  ++heap.count;
  if (heap.failAt && heap.count == heap.failAt) return nullptr;
  if (bytes > heap.budget) return nullptr;  // before rounding, which would wrap
  // 20 bytes become (20 + 15) & ~15 = 32; a request for 0 stays 0 here and takes 16 below, so that
  // it still gets a start of its own.
  uint32_t size = (bytes + 15) & ~15u;
  if (size == 0) size = 16;
  if (heap.inUse + size > heap.budget) return nullptr;
  for (auto it = heap.freeBlocks.begin(); it != heap.freeBlocks.end(); ++it) {
    if (it->second < size) continue;
    // Copied out first, since erase invalidates the iterator.
    uint32_t start = it->first, left = it->second - size;
    heap.freeBlocks.erase(it);
    if (left) heap.freeBlocks[start + size] = left;
    heap.usedBlocks[start] = size;
    heap.inUse += size;
    return memory + start;
  }
  return nullptr;
}

bool release(void* block) {
  if (!block) return true;
  uint32_t start = uint32_t(static_cast<uint8_t*>(block) - memory);
  auto it = heap.usedBlocks.find(start);
  assert(it != heap.usedBlocks.end() && "release of a block the heap did not give");
  if (it == heap.usedBlocks.end()) return false;
  uint32_t size = it->second;
  heap.usedBlocks.erase(it);
  heap.inUse -= size;
  // The map is ordered by start, so only the entries on either side can touch this one.
  auto next = heap.freeBlocks.emplace(start, size).first;
  // Merge with the following and the preceding free block.
  auto after = std::next(next);
  if (after != heap.freeBlocks.end() && next->first + next->second == after->first) {
    next->second += after->second;
    heap.freeBlocks.erase(after);
  }
  if (next != heap.freeBlocks.begin()) {
    auto before = std::prev(next);
    if (before->first + before->second == next->first) {
      before->second += next->second;
      heap.freeBlocks.erase(next);
    }
  }
  return true;
}

uint32_t bytesInUse() { return heap.inUse; }
uint32_t blocksInUse() { return uint32_t(heap.usedBlocks.size()); }
uint32_t budget() { return heap.budget; }

uint32_t largestAvailable() {
  uint32_t largest = 0;
  for (const auto& [start, size] : heap.freeBlocks) largest = size > largest ? size : largest;
  // Rounded down because allocate rounds up: with 100 bytes left the answer is 96, as 97 would
  // need 112.
  uint32_t left = heap.budget > heap.inUse ? (heap.budget - heap.inUse) & ~15u : 0;
  return largest < left ? largest : left;
}

void dosService(Registers& r) {
  constexpr uint16_t ERROR_NOT_ENOUGH_MEMORY = 0x08, ERROR_INVALID_BLOCK = 0x09;
  if (r.ah() == 0x48) {
    void* block = allocate(uint32_t(r.bx) * 16);
    if (block) {
      r.ax = farAddressOf(block).segment;
      r.carry = false;
    } else {
      r.ax = ERROR_NOT_ENOUGH_MEMORY;
      uint32_t paragraphs = largestAvailable() / 16;
      // BX holds 16 bits; 65536 paragraphs would wrap to 0.
      r.bx = paragraphs > 0xFFFF ? uint16_t(0xFFFF) : uint16_t(paragraphs);
      r.carry = true;
    }
  } else if (r.ah() == 0x49) {
    bool released = r.es != 0 && release(at(r.es, 0));
    r.carry = !released;
    if (!released) r.ax = ERROR_INVALID_BLOCK;
  }
}
// allocate counts before it compares: after 5 calls, n = 1 gives 6, the next call.
void failAllocation(uint32_t n) { heap.failAt = n ? heap.count + n : 0; }
uint32_t allocationCount() { return heap.count; }

}  // namespace machine::heap
