// The emulated PC-9801's real-mode address space: 1 MB reached as segment:offset,
// with the interrupt vector table at 0000h, DOS and the resident drivers above it, then
// the memory DOS loads programs into and allocates from, EMS page frames at C000h-CFFFh, graphics planes at A800h,
// B000h, B800h and E000h, and the LIO ROM at F990h.
#pragma once
#include <cstddef>
#include <cstdint>

namespace machine {

constexpr uint32_t MEMORY_SIZE = 0x100000;

// Every address the program or a device touches lies in this array.  A segment:offset
// pair can reach up to FFFFh:FFFFh (just under 1 MB + 64 KB), so the array has that slack,
// and a little more for a parameter block or tile read from such an address.
extern uint8_t memory[MEMORY_SIZE + 0x10000 + 0x100];

struct FarAddress {
  uint16_t segment = 0;
  uint16_t offset = 0;
};

constexpr uint32_t linear(uint16_t segment, uint16_t offset) {
  return (uint32_t(segment) << 4) + offset;
}

// The four EMS page frames at C000h-CFFFh are views, as the machine's paging hardware
// makes them: frame i shows the 16 KB at frameViews[i], the EMS page mapped there, or
// the frame's own bytes in `memory` while none is.  Only the EMS driver changes a view.
constexpr uint32_t FRAMES_START = 0xC0000;
constexpr uint32_t FRAME_BYTES = 0x4000;
constexpr int FRAME_COUNT = 4;
extern uint8_t* frameViews[FRAME_COUNT];
// Frame i shows `bytes` (FRAME_BYTES of them), or its own memory when bytes is null.
void setFrameView(int i, uint8_t* bytes);
inline uint8_t* frameOwnBytes(int i) { return memory + FRAMES_START + uint32_t(i) * FRAME_BYTES; }

// The byte at a linear address, through the frame views.  The pointer may be stepped on
// within its 16 KB frame, or anywhere outside the frames.
inline uint8_t* at(uint32_t lin) {
  uint32_t inFrames = lin - FRAMES_START;
  if (inFrames < FRAME_COUNT * FRAME_BYTES)
    return frameViews[inFrames / FRAME_BYTES] + inFrames % FRAME_BYTES;
  return memory + lin;
}
inline uint8_t* at(uint16_t segment, uint16_t offset) { return at(linear(segment, offset)); }
inline uint8_t* at(FarAddress a) { return at(a.segment, a.offset); }

// True when p points into the emulated address space (a frame's view included).
bool inAddressSpace(const void* p);
// Normalised segment:offset (offset below 16) of a pointer into the address space.
// A pointer outside it is a bug in the caller (assert).
FarAddress farAddressOf(const void* p);

inline uint16_t readWord(uint32_t lin) { return uint16_t(*at(lin) | (*at(lin + 1) << 8)); }
inline void writeWord(uint32_t lin, uint16_t v) {
  *at(lin) = uint8_t(v);
  *at(lin + 1) = uint8_t(v >> 8);
}

// Fixed places in the address space.
constexpr uint16_t PLANE_SEGMENTS[4] = {0xA800, 0xB000, 0xB800, 0xE000};
constexpr uint32_t PLANE_SIZE = 32000;
// The graphics screen the planes hold: one bit a pixel, bit 7 of a byte leftmost.
constexpr int SCREEN_WIDTH = 640, SCREEN_HEIGHT = 400, PLANE_ROW_BYTES = 80;
static_assert(PLANE_SIZE == uint32_t(PLANE_ROW_BYTES * SCREEN_HEIGHT));
constexpr uint16_t LIO_ROM_SEGMENT = 0xF990;
constexpr uint16_t EMS_FRAME_SEGMENTS[4] = {0xC000, 0xC400, 0xC800, 0xCC00};
constexpr uint16_t BIOS_SEGMENT = 0xFD80;        // handlers of the CRT BIOS, console, DOS
constexpr uint16_t MOUSE_DRIVER_SEGMENT = 0x0070; // resident mouse driver
constexpr uint16_t EMS_DRIVER_SEGMENT = 0x0080;   // resident EMS driver ("EMMXXXX0" at 0Ah)
constexpr uint16_t RESIDENT_END = 0x0100;         // the first paragraph above the drivers

// Where plane i starts in the address space.  No plane lies in the EMS frames, so a
// plane's bytes are reached in place in `memory`, with no view between.
constexpr uint32_t planeStart(int i) { return linear(PLANE_SEGMENTS[i], 0); }
constexpr bool outsideFrames(int i) {
  return planeStart(i) + PLANE_SIZE <= FRAMES_START ||
         planeStart(i) >= FRAMES_START + FRAME_COUNT * FRAME_BYTES;
}
static_assert(outsideFrames(0) && outsideFrames(1) && outsideFrames(2) && outsideFrames(3),
              "the planes are reached in place, not through the frames' views");

// Plane i as bytes (i from 0 to 3).
inline uint8_t* plane(int i) { return at(PLANE_SEGMENTS[i], 0); }

// Plane p's bytes from plane 0's: the same byte of every plane from one pointer.
constexpr ptrdiff_t PLANE_OFFSET[4] = {
    0,
    ptrdiff_t(planeStart(1)) - ptrdiff_t(planeStart(0)),
    ptrdiff_t(planeStart(2)) - ptrdiff_t(planeStart(0)),
    ptrdiff_t(planeStart(3)) - ptrdiff_t(planeStart(0)),
};

// Row y's first byte in plane 0.
inline uint8_t* planeRow(int y) { return memory + planeStart(0) + uint32_t(y) * PLANE_ROW_BYTES; }

}  // namespace machine
