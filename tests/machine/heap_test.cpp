#include <gtest/gtest.h>

#include "machine/cpu.h"
#include "machine/dos/heap.h"
#include "machine/memory.h"
#include "support/support.h"

TEST(Heap, BudgetLimitsAllocationsAndReleaseGivesBack) {
  machine::Config c;
  c.heapBytes = 1000;
  testing_support::powerOn(c);
  void* a = machine::heap::allocate(600);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(machine::inAddressSpace(a));
  EXPECT_EQ(machine::heap::allocate(500), nullptr);
  machine::heap::release(a);
  EXPECT_EQ(machine::heap::bytesInUse(), 0u);
  EXPECT_NE(machine::heap::allocate(992), nullptr);
}

TEST(Heap, AHugeRequestIsRefusedNotWrappedAround) {
  testing_support::powerOn();
  EXPECT_EQ(machine::heap::allocate(0xFFFFFFFFu), nullptr);
  EXPECT_EQ(machine::heap::allocate(0xFFFFFFF1u), nullptr);
  EXPECT_EQ(machine::heap::bytesInUse(), 0u);
}

TEST(Heap, ChosenAllocationFails) {
  testing_support::powerOn();
  machine::heap::failAllocation(2);
  void* a = machine::heap::allocate(16);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(machine::heap::allocate(16), nullptr);
  EXPECT_NE(machine::heap::allocate(16), nullptr);
}

TEST(Heap, FreedNeighboursMergeIntoOneBlock) {
  // Three neighbouring blocks and the rest of the heap, all in use; the released ones
  // must make one free block at the first of them, whether a block meets a free one that
  // follows it, one that precedes it, or both.
  const struct {
    const char* order;   // blocks released, in this order
    uint32_t merged;     // the free run from block a that must result
  } cases[] = {
      {"ab", 0x20000},   // b merges with the free a before it
      {"ba", 0x20000},   // a merges with the free b after it
      {"acb", 0x30000},  // b merges with both
      {"cba", 0x30000},  // each merges with the one after it
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.order);
    machine::Config c;
    c.heapBytes = machine::heap::ARENA_BYTES;
    testing_support::powerOn(c);
    void* blocks[3];
    for (void*& b : blocks) b = machine::heap::allocate(0x10000);
    void* rest = machine::heap::allocate(c.heapBytes - 0x30000);
    ASSERT_TRUE(blocks[0] && blocks[1] && blocks[2] && rest);
    for (const char* o = k.order; *o; ++o) machine::heap::release(blocks[*o - 'a']);
    // Nothing else is free, so only the merged run can hold it.
    EXPECT_EQ(machine::heap::allocate(k.merged), blocks[0]);
    EXPECT_EQ(machine::heap::allocate(16), nullptr);  // and it took the whole run
  }
}

// INT 21h 48h/49h as the program's C library calls them: the size in paragraphs, the
// block's segment back; on failure AX = 8 and BX = the largest block there is.
TEST(Heap, DosAllocateAndReleaseServeTheBudget) {
  machine::Config c;
  c.heapBytes = 1000;
  testing_support::powerOn(c);
  machine::Registers r;
  r.ax = 0x4800;
  r.bx = 40;  // 640 bytes
  machine::raiseInterrupt(0x21, r);
  ASSERT_FALSE(r.carry);
  uint16_t segment = r.ax;
  EXPECT_EQ(machine::heap::bytesInUse(), 640u);
  EXPECT_EQ(machine::heap::blocksInUse(), 1u);

  r = machine::Registers{};
  r.ax = 0x4800;
  r.bx = 40;
  machine::raiseInterrupt(0x21, r);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, 8);
  EXPECT_EQ(r.bx, (1000 - 640) / 16);  // what the budget has left, in whole paragraphs
  EXPECT_EQ(machine::heap::largestAvailable(), uint32_t(r.bx) * 16);

  r = machine::Registers{};
  r.ax = 0x4900;
  r.es = segment;
  machine::raiseInterrupt(0x21, r);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(machine::heap::bytesInUse(), 0u);

  r = machine::Registers{};
  r.ax = 0x4900;
  r.es = 0;  // no block
  machine::raiseInterrupt(0x21, r);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, 9);
}

// INT 21h 49h with ES at a segment that is no block's: DOS answers the carry and AX = 9
// and changes nothing, whatever the segment.  The blocks that are in use stay in use and
// can still be released.
TEST(Heap, DosReleaseOfNoBlockIsRefused) {
  machine::Config c;
  c.heapBytes = 4096;
  testing_support::powerOn(c);
  using testing_support::int21;
  machine::Registers a = int21(0x4800, 4, 0), b = int21(0x4800, 8, 0), freed = int21(0x4800, 2, 0);
  ASSERT_FALSE(a.carry || b.carry || freed.carry);
  ASSERT_FALSE(int21(0x4900, 0, freed.ax).carry);
  const uint16_t arenaStart = uint16_t(machine::heap::ARENA_START / 16);
  const struct {
    const char* what;
    uint16_t segment;
  } cases[] = {
      {"no segment", 0},
      {"the vector table's", 0x0001},
      {"the loaded program", machine::PROGRAM_SEGMENT},
      {"inside a block", uint16_t(b.ax + 1)},
      {"a block's last paragraph", uint16_t(b.ax + 7)},
      {"a block already released", freed.ax},
      {"free memory never given", uint16_t(freed.ax + 40)},
      {"below the arena", uint16_t(arenaStart - 1)},
      {"the arena's end", uint16_t(machine::heap::ARENA_END / 16)},
      {"a plane", machine::PLANE_SEGMENTS[0]},
      {"an EMS page frame", machine::EMS_FRAME_SEGMENTS[0]},
      {"the top of memory", 0xFFFF},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    machine::Registers r = int21(0x4900, 0x1234, k.segment);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 9);
    EXPECT_EQ(r.es, k.segment);
    EXPECT_EQ(machine::heap::blocksInUse(), 2u);
    EXPECT_EQ(machine::heap::bytesInUse(), 12u * 16);
  }
  // The blocks in use are untouched: each is released once, then refused.
  for (uint16_t segment : {a.ax, b.ax}) {
    EXPECT_FALSE(int21(0x4900, 0, segment).carry);
    machine::Registers again = int21(0x4900, 0, segment);
    EXPECT_TRUE(again.carry);
    EXPECT_EQ(again.ax, 9);
  }
  EXPECT_EQ(machine::heap::blocksInUse(), 0u);
  EXPECT_EQ(machine::heap::bytesInUse(), 0u);
  EXPECT_EQ(machine::heap::largestAvailable(), 4096u);
}
