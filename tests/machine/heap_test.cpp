#include <gtest/gtest.h>

#include "machine/heap.h"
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
  machine::Config c;
  c.heapBytes = machine::HEAP_END - machine::HEAP_START;
  testing_support::powerOn(c);
  void* a = machine::heap::allocate(0x10000);
  void* b = machine::heap::allocate(0x10000);
  void* rest = machine::heap::allocate(c.heapBytes - 0x20000);
  ASSERT_TRUE(a && b && rest);
  machine::heap::release(a);
  machine::heap::release(b);
  EXPECT_NE(machine::heap::allocate(0x20000), nullptr);
}
