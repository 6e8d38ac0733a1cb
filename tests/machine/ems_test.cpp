// The EMS driver behind INT 67h: how a program finds it, page allocation, and frames that
// keep page contents across remaps.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "machine/cpu.h"
#include "machine/ems.h"
#include "machine/memory.h"
#include "machine/run.h"
#include "support/support.h"

namespace {

using machine::Registers;
namespace ems = machine::ems;

using testing_support::int67;

uint16_t allocate(uint16_t pages) {
  Registers r = int67(0x4300, pages);
  EXPECT_EQ(r.ah(), 0) << pages << " pages";
  return r.dx;
}

uint8_t map(int physical, uint16_t logical, uint16_t handle) {
  return int67(uint16_t(0x4400 | physical), logical, handle).ah();
}

uint8_t* frame(int physical) { return machine::at(machine::EMS_FRAME_SEGMENTS[physical], 0); }

bool frameFilledWith(int physical, uint8_t value) {
  for (uint32_t i = 0; i < ems::PAGE_BYTES; ++i)
    if (frame(physical)[i] != value) return false;
  return true;
}

bool deviceNamePresent() {
  return std::memcmp(machine::at(machine::getVector(0x67).segment, 0x000A), "EMMXXXX0", 8) == 0;
}

TEST(Ems, DriverIsFoundThroughItsVectorAndName) {
  testing_support::powerOn({.emsPages = 32});
  EXPECT_EQ(machine::getVector(0x67).segment, machine::EMS_DRIVER_SEGMENT);
  EXPECT_TRUE(deviceNamePresent());
  EXPECT_EQ(int67(0x4000).ah(), 0);
  Registers r = int67(0x4200);
  EXPECT_EQ(r.ah(), 0);
  EXPECT_EQ(r.bx, 32);
  EXPECT_EQ(r.dx, 32);
}

TEST(Ems, NoPagesMeansNoDriver) {
  testing_support::powerOn({.emsPages = 0});
  EXPECT_EQ(machine::getVector(0x67).segment, 0);
  EXPECT_EQ(machine::getVector(0x67).offset, 0);
  EXPECT_FALSE(deviceNamePresent());
  EXPECT_NE(std::memcmp(machine::at(machine::EMS_DRIVER_SEGMENT, 0x000A), "EMMXXXX0", 8), 0);
  // A bare IRET: AH keeps the function number, which a caller reads as a failure.
  EXPECT_EQ(int67(0x4000).ah(), 0x40);
}

TEST(Ems, MappablePagesAreTheFourFramesFromC000) {
  testing_support::powerOn({.emsPages = 8});
  EXPECT_EQ(int67(0x5801).cx, 4);

  // The answer goes to a buffer in the memory DOS would load a program into.
  const uint16_t seg = machine::PROGRAM_SEGMENT, off = 0x0200;
  std::memset(machine::at(seg, off), 0xEE, 32);
  Registers r;
  r.ax = 0x5800;
  r.es = seg;
  r.di = off;
  machine::raiseInterrupt(0x67, r);
  EXPECT_EQ(r.ah(), 0);
  ASSERT_EQ(r.cx, 4);
  uint32_t base = machine::linear(seg, off);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(machine::readWord(base + 4 * i), machine::EMS_FRAME_SEGMENTS[i]);
    EXPECT_EQ(machine::readWord(base + 4 * i + 2), i);
  }
  EXPECT_EQ(machine::at(seg, off)[16], 0xEE) << "wrote past the entries";
}

TEST(Ems, PageContentsAreKeptAcrossRemaps) {
  testing_support::powerOn({.emsPages = 8});
  uint16_t h = allocate(3);
  ASSERT_EQ(map(0, 0, h), 0);
  EXPECT_TRUE(frameFilledWith(0, 0));
  std::memset(frame(0), 0x5A, ems::PAGE_BYTES);
  ASSERT_EQ(map(0, 1, h), 0);
  EXPECT_TRUE(frameFilledWith(0, 0)) << "page 1 must not see page 0's bytes";
  std::memset(frame(0), 0xC3, ems::PAGE_BYTES);
  ASSERT_EQ(map(0, 2, h), 0);
  ASSERT_EQ(map(0, 0, h), 0);
  EXPECT_TRUE(frameFilledWith(0, 0x5A));
  // Page 1 can come back in another frame.
  ASSERT_EQ(map(3, 1, h), 0);
  EXPECT_TRUE(frameFilledWith(3, 0xC3));
}

TEST(Ems, TwoFramesShowTwoPagesAtOnce) {
  testing_support::powerOn({.emsPages = 8});
  uint16_t a = allocate(1), b = allocate(1);
  ASSERT_NE(a, b);
  ASSERT_EQ(map(0, 0, a), 0);
  ASSERT_EQ(map(1, 0, b), 0);
  std::memset(frame(0), 0x11, ems::PAGE_BYTES);
  std::memset(frame(1), 0x22, ems::PAGE_BYTES);
  EXPECT_TRUE(frameFilledWith(0, 0x11));
  // The pages change frames and take their contents along.
  ASSERT_EQ(map(0, 0, b), 0);
  ASSERT_EQ(map(1, 0, a), 0);
  EXPECT_TRUE(frameFilledWith(0, 0x22));
  EXPECT_TRUE(frameFilledWith(1, 0x11));
}

TEST(Ems, AllocationFailsWhenPagesRunOut) {
  testing_support::powerOn({.emsPages = 32});
  uint16_t h = allocate(30);
  EXPECT_EQ(ems::freePages(), 2);
  EXPECT_EQ(int67(0x4200).bx, 2);

  struct Case {
    uint16_t pages;
    uint8_t status;
  };
  const Case cases[] = {{3, 0x88}, {32, 0x88}, {33, 0x87}, {0xFFFF, 0x87}};
  for (const Case& c : cases) {
    EXPECT_EQ(int67(0x4300, c.pages).ah(), c.status) << c.pages;
    EXPECT_EQ(ems::freePages(), 2);
    EXPECT_EQ(ems::handlesInUse(), 1);
  }
  // A handle may own no page at all; two pages still fit exactly.
  uint16_t empty = allocate(0);
  EXPECT_EQ(ems::freePages(), 2);
  allocate(2);
  EXPECT_EQ(ems::freePages(), 0);
  EXPECT_EQ(ems::handlesInUse(), 3);
  EXPECT_NE(empty, h);
}

TEST(Ems, DeallocationReturnsPagesAndUnmapsFrames) {
  testing_support::powerOn({.emsPages = 16});
  uint16_t h = allocate(10);
  ASSERT_EQ(map(0, 0, h), 0);
  std::memset(frame(0), 0x77, ems::PAGE_BYTES);
  EXPECT_EQ(int67(0x4500, 0, h).ah(), 0);
  EXPECT_EQ(ems::freePages(), 16);
  EXPECT_EQ(ems::handlesInUse(), 0);
  EXPECT_EQ(int67(0x4500, 0, h).ah(), ems::EMS_BAD_HANDLE) << "freed twice";
  EXPECT_EQ(map(1, 0, h), ems::EMS_BAD_HANDLE);

  // The frame no longer belongs to the old page: mapping a new handle's page there,
  // even one with the old handle's number, shows that page's own bytes.
  uint16_t again = allocate(1);
  ASSERT_EQ(map(0, 0, again), 0);
  EXPECT_TRUE(frameFilledWith(0, 0));
}

TEST(Ems, MappingErrors) {
  testing_support::powerOn({.emsPages = 4});
  uint16_t h = allocate(2);
  struct Case {
    int physical;
    uint16_t logical, handle;
    uint8_t status;
  };
  const Case cases[] = {
      {0, 2, h, ems::EMS_BAD_LOGICAL_PAGE},
      {4, 0, h, ems::EMS_BAD_PHYSICAL_PAGE},
      {0, 0, 0, ems::EMS_BAD_HANDLE},
      {0, 0, uint16_t(h + 1), ems::EMS_BAD_HANDLE},
      {1, 1, h, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(map(c.physical, c.logical, c.handle), c.status) << c.physical << " " << c.logical;
  EXPECT_EQ(int67(0x5000).ah(), ems::EMS_BAD_FUNCTION);
}

// Random maps and writes over three handles and four frames against a model of every
// page: each mapped frame always shows exactly its page's bytes.
TEST(Ems, RandomRemapsKeepEveryPage) {
  testing_support::powerOn({.emsPages = 12});
  const uint16_t handles[3] = {allocate(4), allocate(3), allocate(5)};
  const int pageCounts[3] = {4, 3, 5};
  std::vector<std::vector<uint8_t>> model[3];
  for (int h = 0; h < 3; ++h) model[h].assign(pageCounts[h], std::vector<uint8_t>(ems::PAGE_BYTES));
  struct Shown {
    int handle = -1, page = 0;
  } shown[4];

  std::mt19937 rng(42);
  for (int step = 0; step < 2000; ++step) {
    int f = int(rng() % 4);
    if (rng() % 2) {
      int h = int(rng() % 3), p = int(rng() % pageCounts[h]);
      bool elsewhere = false;
      for (int g = 0; g < 4; ++g) elsewhere |= g != f && shown[g].handle == h && shown[g].page == p;
      if (elsewhere) continue;
      ASSERT_EQ(map(f, uint16_t(p), handles[h]), 0);
      shown[f] = {h, p};
    } else if (shown[f].handle >= 0) {
      uint32_t at = rng() % ems::PAGE_BYTES;
      uint8_t v = uint8_t(rng());
      frame(f)[at] = v;
      model[shown[f].handle][shown[f].page][at] = v;
    }
    for (int g = 0; g < 4; ++g) {
      if (shown[g].handle < 0) continue;
      ASSERT_EQ(std::memcmp(frame(g), model[shown[g].handle][shown[g].page].data(), ems::PAGE_BYTES), 0)
          << "step " << step << " frame " << g;
    }
  }
}

}  // namespace
