// The EMS driver's page frames as views of their pages, against the driver that copied
// pages in and out of its frames (kept here as the reference): over random runs of
// allocation, maps (a page shown in another frame, unmaps, bad arguments included),
// deallocation and writes through the frames, every status and every byte the four
// frames show are the same.  Plus far addresses of bytes seen through a frame.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "machine/cpu.h"
#include "machine/ems.h"
#include "machine/memory.h"
#include "support/support.h"

namespace {

using machine::Registers;
namespace ems = machine::ems;

constexpr int FRAMES = 4, HANDLES = 255;
constexpr uint32_t PAGE = ems::PAGE_BYTES;

// The copying driver: frames are bytes of their own, a map writes the frame back into the
// page it showed and copies the new page in.
struct CopyingDriver {
  struct Handle {
    bool open = false;
    std::vector<std::vector<uint8_t>> pages;
  };
  struct Frame {
    uint16_t handle = 0, page = 0;
  };
  uint16_t total = 0, inUse = 0;
  Handle handles[HANDLES];
  Frame frames[FRAMES];
  std::array<std::vector<uint8_t>, FRAMES> bytes;

  explicit CopyingDriver(uint16_t pages) : total(pages) {
    for (auto& b : bytes) b.assign(PAGE, 0);
  }
  bool valid(uint16_t h) const { return h >= 1 && h < HANDLES && handles[h].open; }
  void flush(int f) {
    if (frames[f].handle == 0) return;
    handles[frames[f].handle].pages[frames[f].page] = bytes[f];
  }
  uint8_t allocate(uint16_t count, uint16_t& handle) {
    if (count > total) return 0x87;
    if (count > total - inUse) return 0x88;
    for (uint16_t h = 1; h < HANDLES; ++h) {
      if (handles[h].open) continue;
      handles[h].open = true;
      handles[h].pages.assign(count, std::vector<uint8_t>(PAGE, 0));
      inUse = uint16_t(inUse + count);
      handle = h;
      return 0;
    }
    return 0x85;
  }
  uint8_t map(int f, uint16_t logical, uint16_t h) {
    if (!valid(h)) return 0x83;
    if (f >= FRAMES) return 0x8B;
    if (logical != 0xFFFF && logical >= handles[h].pages.size()) return 0x8A;
    if (logical != 0xFFFF && frames[f].handle == h && frames[f].page == logical) return 0;
    flush(f);
    frames[f] = Frame{};
    if (logical == 0xFFFF) return 0;
    for (int g = 0; g < FRAMES; ++g)
      if (frames[g].handle == h && frames[g].page == logical) {
        flush(g);
        frames[g] = Frame{};
      }
    bytes[f] = handles[h].pages[logical];
    frames[f] = Frame{h, logical};
    return 0;
  }
  uint8_t deallocate(uint16_t h) {
    if (!valid(h)) return 0x83;
    for (Frame& f : frames)
      if (f.handle == h) f = Frame{};
    inUse = uint16_t(inUse - handles[h].pages.size());
    handles[h] = Handle{};
    return 0;
  }
};

using testing_support::int67;

uint8_t* frame(int f) { return machine::at(machine::EMS_FRAME_SEGMENTS[f], 0); }

TEST(EmsViews, EveryStatusAndFrameByteAsTheCopyingDriverGives) {
  for (uint32_t run = 0; run < 240; ++run) {
    std::mt19937 rng(run);
    uint16_t pages = uint16_t(1 + rng() % 24);
    testing_support::powerOn({.emsPages = pages});
    CopyingDriver want(pages);
    std::vector<uint16_t> open;
    for (int step = 0; step < 150; ++step) {
      int op = int(rng() % 100);
      uint8_t got = 0, expected = 0;
      if (op < 12) {
        uint16_t count = uint16_t(rng() % 6), h = 0;
        Registers r = int67(0x4300, count);
        expected = want.allocate(count, h);
        got = r.ah();
        if (got == 0) {
          ASSERT_EQ(r.dx, h) << "run " << run << " step " << step;
          open.push_back(h);
        }
      } else if (op < 20 && !open.empty()) {
        size_t i = rng() % open.size();
        // Now and then a handle that is not open, or freed twice.
        uint16_t h = rng() % 8 ? open[i] : uint16_t(rng() % 6);
        got = int67(0x4500, 0, h).ah();
        expected = want.deallocate(h);
        if (got == 0)
          for (size_t j = 0; j < open.size(); ++j)
            if (open[j] == h) open.erase(open.begin() + long(j--));
      } else if (op < 60) {
        int f = int(rng() % (FRAMES + 1));  // 4: a bad physical page
        uint16_t h = open.empty() || rng() % 10 == 0 ? uint16_t(rng() % 6) : open[rng() % open.size()];
        uint16_t logical = rng() % 8 == 0 ? 0xFFFF : uint16_t(rng() % 6);
        got = int67(uint16_t(0x4400 | f), logical, h).ah();
        expected = want.map(f, logical, h);
      } else {
        // Writes through a frame, mapped or not: a run that stays within it.
        int f = int(rng() % FRAMES);
        uint32_t at = rng() % PAGE, n = 1 + rng() % (PAGE - at < 300 ? PAGE - at : 300);
        uint8_t v = uint8_t(rng());
        std::memset(frame(f) + at, v, n);
        std::memset(want.bytes[f].data() + at, v, n);
      }
      ASSERT_EQ(got, expected) << "run " << run << " step " << step << " op " << op;
      ASSERT_EQ(ems::freePages(), want.total - want.inUse);
      for (int f = 0; f < FRAMES; ++f) {
        ASSERT_EQ(std::memcmp(frame(f), want.bytes[f].data(), PAGE), 0)
            << "run " << run << " step " << step << " frame " << f;
        ASSERT_EQ(ems::state.frames[f].handle, want.frames[f].handle);
        ASSERT_EQ(ems::state.frames[f].logicalPage, want.frames[f].page);
      }
    }
  }
}

TEST(EmsViews, ABytesFarAddressIsItsFramesThroughTheView) {
  testing_support::powerOn({.emsPages = 4});
  Registers r = int67(0x4300, 2);
  ASSERT_EQ(r.ah(), 0);
  ASSERT_EQ(int67(0x4402, 1, r.dx).ah(), 0);
  uint8_t* p = machine::at(0xC800, 0x1234);
  EXPECT_TRUE(machine::inAddressSpace(p));
  machine::FarAddress a = machine::farAddressOf(p);
  EXPECT_EQ(machine::linear(a.segment, a.offset), machine::linear(0xC800, 0x1234));
  // The same word read through the view and through the address.
  machine::writeWord(machine::linear(0xC800, 0x3FFF), 0xA55A);
  EXPECT_EQ(machine::at(0xC800, 0x3FFF)[0], 0x5A);
  EXPECT_EQ(machine::at(0xCC00, 0)[0], 0xA5);  // the next frame's first byte
  EXPECT_EQ(machine::readWord(machine::linear(0xC800, 0x3FFF)), 0xA55A);
  // The frame's own bytes, hidden behind the page, have no address while it is mapped.
  EXPECT_FALSE(machine::inAddressSpace(machine::frameOwnBytes(2) + 5));
  ASSERT_EQ(int67(0x4402, 0xFFFF, r.dx).ah(), 0);
  EXPECT_TRUE(machine::inAddressSpace(machine::frameOwnBytes(2) + 5));
  EXPECT_EQ(machine::at(0xC800, 0x3FFF)[0], 0x5A) << "an unmapped frame keeps its bytes";
}

}  // namespace
