// The address space itself, the views of the EMS page frames, and the conversion of a
// pointer into the address space back to the segment:offset pair that the program hands
// to a BIOS or driver in registers.
#include "machine/memory.h"

#include <cassert>
#include <cstdint>

namespace machine {

// Aligned as a page, so that a record the program lays out at a paragraph keeps the
// alignment its fields ask for.
alignas(4096) uint8_t memory[MEMORY_SIZE + 0x10000 + 0x100];

uint8_t* frameViews[FRAME_COUNT] = {frameOwnBytes(0), frameOwnBytes(1), frameOwnBytes(2),
                                    frameOwnBytes(3)};

void setFrameView(int i, uint8_t* bytes) { frameViews[i] = bytes ? bytes : frameOwnBytes(i); }

namespace {

// The linear address of p, or UINT32_MAX outside the address space.  A frame's view is
// the frame's addresses; the frame's own bytes, hidden behind a page, are none.
uint32_t linearOf(const void* p) {
  auto b = static_cast<const uint8_t*>(p);
  for (int i = 0; i < FRAME_COUNT; ++i) {
    if (frameViews[i] == frameOwnBytes(i)) continue;
    if (b >= frameViews[i] && b < frameViews[i] + FRAME_BYTES)
      return FRAMES_START + uint32_t(i) * FRAME_BYTES + uint32_t(b - frameViews[i]);
    if (b >= frameOwnBytes(i) && b < frameOwnBytes(i) + FRAME_BYTES) return UINT32_MAX;
  }
  if (b >= memory && b < memory + sizeof(memory)) return uint32_t(b - memory);
  return UINT32_MAX;
}

}  // namespace

bool inAddressSpace(const void* p) { return linearOf(p) != UINT32_MAX; }

FarAddress farAddressOf(const void* p) {
  // Most pointers lie in `memory` outside the frames, where the linear address is the
  // distance from its start (the frames' views are EMS pages, never in `memory`).
  const uintptr_t fromStart = uintptr_t(p) - uintptr_t(memory);
  uint32_t lin;
  if (fromStart < sizeof(memory) && fromStart - FRAMES_START >= FRAME_COUNT * FRAME_BYTES)
    lin = uint32_t(fromStart);
  else
    lin = linearOf(p);
  assert(lin != UINT32_MAX);
  return FarAddress{uint16_t(lin >> 4), uint16_t(lin & 15)};
}

}  // namespace machine
