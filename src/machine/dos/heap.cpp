// First-fit allocator over the heap area of conventional memory.  Block sizes are kept
// beside the memory, not in it, so the budget counts only what the program asked for.
//
// The program allocates and releases a few blocks for every window it opens, raises or
// closes, so the tables are flat and never allocate host memory once they have grown:
// the free blocks in a vector sorted by address (there are few of them; first fit scans
// from the lowest), and the size of each block in use in a table with one entry per
// paragraph of the arena, found without a search when the block is released.
#include "machine/dos/heap.h"

#include <algorithm>
#include <vector>

#include "machine/memory.h"

namespace machine::heap {

namespace {
constexpr uint32_t PARAGRAPH = 16;
constexpr uint32_t ARENA_PARAGRAPHS = ARENA_BYTES / PARAGRAPH;
constexpr uint32_t NO_BLOCK = UINT32_MAX;

struct FreeBlock {
  uint32_t start, size;  // linear address and bytes
};

// What every allocation and release reads and writes lies together ahead of the table,
// so that a call finds it in one or two cache lines.
struct Heap {
  uint32_t budget = 0;
  uint32_t inUse = 0;
  uint32_t blocks = 0;                // blocks in use
  uint32_t failAt = 0;
  uint32_t count = 0;
  std::vector<FreeBlock> freeBlocks;  // by address, none empty, no two touching
  uint32_t usedSize[ARENA_PARAGRAPHS] = {};  // bytes of the block in use that starts there
} heap;

uint32_t& usedSizeAt(uint32_t start) { return heap.usedSize[(start - ARENA_START) / PARAGRAPH]; }

// A free block that joins no other, which may make the table grow: kept out of line, so
// the usual allocation and release need no registers saved around them.
[[gnu::noinline]] void insertFree(std::vector<FreeBlock>::iterator at, FreeBlock block) {
  heap.freeBlocks.insert(at, block);
}

// The linear address of a new block, or NO_BLOCK.
uint32_t allocateLinear(uint32_t bytes) {
  ++heap.count;
  if (heap.failAt && heap.count == heap.failAt) return NO_BLOCK;
  if (bytes > heap.budget) return NO_BLOCK;  // before rounding, which would wrap
  uint32_t size = (bytes + PARAGRAPH - 1) & ~(PARAGRAPH - 1);
  if (size == 0) size = PARAGRAPH;
  if (heap.inUse + size > heap.budget) return NO_BLOCK;
  for (auto it = heap.freeBlocks.begin(); it != heap.freeBlocks.end(); ++it) {
    if (it->size < size) continue;
    uint32_t start = it->start;
    if (it->size == size) {
      heap.freeBlocks.erase(it);
    } else {
      it->start += size;  // the rest stays free where it was
      it->size -= size;
    }
    usedSizeAt(start) = size;
    heap.inUse += size;
    ++heap.blocks;
    return start;
  }
  return NO_BLOCK;
}

// False, and nothing done, unless a block the heap gave starts at `start`.
bool releaseLinear(uint32_t start) {
  if (start < ARENA_START || start >= ARENA_END || start % PARAGRAPH != 0) return false;
  uint32_t& used = usedSizeAt(start);
  if (used == 0) return false;
  const uint32_t size = used;
  used = 0;
  heap.inUse -= size;
  --heap.blocks;
  // Merge with the free block that follows and the one that precedes, if they touch.
  // The free block after it: the free blocks are few, so a scan from the lowest.
  auto& f = heap.freeBlocks;
  auto after = f.begin();
  while (after != f.end() && after->start < start) ++after;
  const bool joinsAfter = after != f.end() && start + size == after->start;
  const bool joinsBefore = after != f.begin() && std::prev(after)->start + std::prev(after)->size == start;
  if (joinsBefore && joinsAfter) {
    std::prev(after)->size += size + after->size;
    f.erase(after);
  } else if (joinsBefore) {
    std::prev(after)->size += size;
  } else if (joinsAfter) {
    after->start = start;
    after->size += size;
  } else {
    insertFree(after, FreeBlock{start, size});
  }
  return true;
}
}  // namespace

void powerOn(uint32_t budgetBytes) {
  heap.budget = budgetBytes;
  heap.inUse = 0;
  heap.blocks = 0;
  heap.freeBlocks.clear();
  heap.freeBlocks.push_back(FreeBlock{ARENA_START, ARENA_BYTES});
  std::fill(std::begin(heap.usedSize), std::end(heap.usedSize), 0u);
  heap.failAt = 0;
  heap.count = 0;
}

void* allocate(uint32_t bytes) {
  uint32_t start = allocateLinear(bytes);
  return start == NO_BLOCK ? nullptr : memory + start;
}

bool release(void* block) {
  if (!block) return true;
  // Compared as numbers: a pointer from elsewhere (a frame's view, host memory) is no block.
  uintptr_t p = reinterpret_cast<uintptr_t>(block), base = reinterpret_cast<uintptr_t>(memory);
  if (p < base || p - base >= ARENA_END) return false;
  return releaseLinear(uint32_t(p - base));
}

uint32_t bytesInUse() { return heap.inUse; }
uint32_t blocksInUse() { return heap.blocks; }
uint32_t budget() { return heap.budget; }

uint32_t largestAvailable() {
  uint32_t largest = 0;
  for (const FreeBlock& b : heap.freeBlocks) largest = std::max(largest, b.size);
  uint32_t left = heap.budget > heap.inUse ? (heap.budget - heap.inUse) & ~(PARAGRAPH - 1) : 0;
  return std::min(largest, left);
}

namespace {
constexpr uint16_t ERROR_NOT_ENOUGH_MEMORY = 0x08, ERROR_INVALID_BLOCK = 0x09;

// The answer to a request the heap cannot meet: out of line, as it is rare.
[[gnu::noinline]] void refuseAllocation(Registers& r) {
  r.ax = ERROR_NOT_ENOUGH_MEMORY;
  uint32_t paragraphs = largestAvailable() / PARAGRAPH;
  r.bx = paragraphs > 0xFFFF ? uint16_t(0xFFFF) : uint16_t(paragraphs);
  r.carry = true;
}

}  // namespace

void dosAllocate(Registers& r) {
  uint32_t start = allocateLinear(uint32_t(r.bx) * PARAGRAPH);
  if (start == NO_BLOCK) return refuseAllocation(r);
  r.ax = uint16_t(start / PARAGRAPH);  // blocks start on a paragraph: offset 0
  r.carry = false;
}

void dosRelease(Registers& r) {
  // A segment that is no block's (never given, given and released, inside a block, or
  // outside the arena) is refused as DOS refuses it.
  bool released = releaseLinear(linear(r.es, 0));
  r.carry = !released;
  if (!released) r.ax = ERROR_INVALID_BLOCK;
}

void failAllocation(uint32_t n) { heap.failAt = n ? heap.count + n : 0; }
uint32_t allocationCount() { return heap.count; }

}  // namespace machine::heap
