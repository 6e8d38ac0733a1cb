// First-fit allocator over the heap area of conventional memory.  Block sizes are kept
// beside the memory, not in it, so the budget counts only what the program asked for.
#include "machine/heap.h"

#include <cassert>
#include <map>

#include "machine/memory.h"

namespace machine::heap {

namespace {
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
  heap.freeBlocks[HEAP_START] = HEAP_END - HEAP_START;
}

void* allocate(uint32_t bytes) {
  ++heap.count;
  if (heap.failAt && heap.count == heap.failAt) return nullptr;
  if (bytes > heap.budget) return nullptr;  // before rounding, which would wrap
  uint32_t size = (bytes + 15) & ~15u;
  if (size == 0) size = 16;
  if (heap.inUse + size > heap.budget) return nullptr;
  for (auto it = heap.freeBlocks.begin(); it != heap.freeBlocks.end(); ++it) {
    if (it->second < size) continue;
    uint32_t start = it->first, left = it->second - size;
    heap.freeBlocks.erase(it);
    if (left) heap.freeBlocks[start + size] = left;
    heap.usedBlocks[start] = size;
    heap.inUse += size;
    return memory + start;
  }
  return nullptr;
}

void release(void* block) {
  if (!block) return;
  uint32_t start = uint32_t(static_cast<uint8_t*>(block) - memory);
  auto it = heap.usedBlocks.find(start);
  assert(it != heap.usedBlocks.end() && "release of a block the heap did not give");
  if (it == heap.usedBlocks.end()) return;
  uint32_t size = it->second;
  heap.usedBlocks.erase(it);
  heap.inUse -= size;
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
}

uint32_t bytesInUse() { return heap.inUse; }
uint32_t blocksInUse() { return uint32_t(heap.usedBlocks.size()); }
uint32_t budget() { return heap.budget; }
void failAllocation(uint32_t n) { heap.failAt = n ? heap.count + n : 0; }
uint32_t allocationCount() { return heap.count; }

}  // namespace machine::heap
