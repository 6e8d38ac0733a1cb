// The heap against the allocator it replaced, kept here as the reference: first fit over
// ordered maps of free and used blocks.  Over random runs of allocations and releases
// (sizes from one paragraph to most of the arena, budgets from tight to the whole arena,
// releases in any order, releases of segments that are no block, chosen failures) every
// answer is the same: the block given or the failure, the largest block, the bytes and
// blocks in use, and DOS's registers for 48h and 49h.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "machine/cpu.h"
#include "machine/dos/heap.h"
#include "machine/memory.h"
#include "support/support.h"

namespace {

using machine::heap::ARENA_BYTES;
using machine::heap::ARENA_START;

struct ReferenceHeap {
  uint32_t budget = 0, inUse = 0, failAt = 0, count = 0;
  std::map<uint32_t, uint32_t> freeBlocks{{ARENA_START, ARENA_BYTES}}, usedBlocks;

  // The linear address of the block, or 0 for none.
  uint32_t allocate(uint32_t bytes) {
    ++count;
    if (failAt && count == failAt) return 0;
    if (bytes > budget) return 0;
    uint32_t size = (bytes + 15) & ~15u;
    if (size == 0) size = 16;
    if (inUse + size > budget) return 0;
    for (auto it = freeBlocks.begin(); it != freeBlocks.end(); ++it) {
      if (it->second < size) continue;
      uint32_t start = it->first, left = it->second - size;
      freeBlocks.erase(it);
      if (left) freeBlocks[start + size] = left;
      usedBlocks[start] = size;
      inUse += size;
      return start;
    }
    return 0;
  }
  bool release(uint32_t start) {
    auto it = usedBlocks.find(start);
    if (it == usedBlocks.end()) return false;
    uint32_t size = it->second;
    usedBlocks.erase(it);
    inUse -= size;
    auto next = freeBlocks.emplace(start, size).first;
    auto after = std::next(next);
    if (after != freeBlocks.end() && next->first + next->second == after->first) {
      next->second += after->second;
      freeBlocks.erase(after);
    }
    if (next != freeBlocks.begin()) {
      auto before = std::prev(next);
      if (before->first + before->second == next->first) {
        before->second += next->second;
        freeBlocks.erase(next);
      }
    }
    return true;
  }
  uint32_t largestAvailable() const {
    uint32_t largest = 0;
    for (const auto& [start, size] : freeBlocks) largest = size > largest ? size : largest;
    uint32_t left = budget > inUse ? (budget - inUse) & ~15u : 0;
    return largest < left ? largest : left;
  }
};

using testing_support::int21;

TEST(HeapReference, EveryAnswerIsTheOldAllocatorsOne) {
  for (uint32_t run = 0; run < 60; ++run) {
    std::mt19937 rng(run);
    machine::Config c;
    const uint32_t budgets[] = {1000, 64000, 400000, ARENA_BYTES, ARENA_BYTES + 4096};
    c.heapBytes = budgets[rng() % 5];
    testing_support::powerOn(c);
    ReferenceHeap want;
    want.budget = c.heapBytes;
    std::vector<uint32_t> given;  // linear addresses, in the order given
    for (int step = 0; step < 1500; ++step) {
      SCOPED_TRACE(testing::Message() << "run " << run << " step " << step);
      const uint32_t what = rng() % 16;
      if (what < 7) {
        // Mostly small blocks, as windows and maps are; now and then a large one.
        uint32_t bytes = rng() % 8 ? 1 + rng() % 20000 : rng() % (ARENA_BYTES + 100);
        if (rng() % 2) {
          void* got = machine::heap::allocate(bytes);
          uint32_t expected = want.allocate(bytes);
          ASSERT_EQ(got ? uint32_t(static_cast<uint8_t*>(got) - machine::memory) : 0u, expected);
          if (expected) given.push_back(expected);
        } else {
          uint16_t paragraphs = uint16_t(bytes / 16 + (bytes % 16 != 0));
          if (bytes > 0xFFFF * 16) paragraphs = 0xFFFF;
          machine::Registers r = int21(0x4800, paragraphs, 0);
          uint32_t expected = want.allocate(uint32_t(paragraphs) * 16);
          ASSERT_EQ(r.carry, expected == 0);
          if (expected) {
            ASSERT_EQ(r.ax, expected / 16);
            given.push_back(expected);
          } else {
            ASSERT_EQ(r.ax, 8);
            ASSERT_EQ(r.bx, std::min<uint32_t>(want.largestAvailable() / 16, 0xFFFF));
          }
        }
      } else if (what < 13 && !given.empty()) {
        // A block in use, released through DOS or directly, in any order.
        size_t i = rng() % given.size();
        uint32_t start = given[i];
        given.erase(given.begin() + long(i));
        ASSERT_TRUE(want.release(start));
        if (rng() % 2) {
          machine::Registers r = int21(0x4900, 0, uint16_t(start / 16));
          ASSERT_FALSE(r.carry);
        } else {
          ASSERT_TRUE(machine::heap::release(machine::memory + start));
        }
      } else if (what < 15) {
        // A segment that may or may not be a block's: a released one, one inside a block,
        // or any paragraph of the arena.
        uint16_t segment = uint16_t((ARENA_START + (rng() % (ARENA_BYTES / 16)) * 16) / 16);
        if (!given.empty() && rng() % 2) segment = uint16_t(given[rng() % given.size()] / 16 + 1 + rng() % 3);
        bool expected = want.release(uint32_t(segment) * 16);
        machine::Registers r = int21(0x4900, 0, segment);
        ASSERT_EQ(r.carry, !expected);
        if (expected) {
          for (size_t i = 0; i < given.size(); ++i)
            if (given[i] == uint32_t(segment) * 16) given.erase(given.begin() + long(i));
        } else {
          ASSERT_EQ(r.ax, 9);
        }
      } else {
        uint32_t n = rng() % 4;
        machine::heap::failAllocation(n);
        want.failAt = n ? want.count + n : 0;
      }
      ASSERT_EQ(machine::heap::bytesInUse(), want.inUse);
      ASSERT_EQ(machine::heap::blocksInUse(), want.usedBlocks.size());
      ASSERT_EQ(machine::heap::largestAvailable(), want.largestAvailable());
      ASSERT_EQ(machine::heap::allocationCount(), want.count);
    }
  }
}

}  // namespace
