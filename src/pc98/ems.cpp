// The program's binding of the EMS driver, which the window manager's save-unders use:
// every call is an INT 67h with its function in AH, its arguments in BX, DX and ES:DI,
// and its status back in AH.  The status is acted on only where memory is handed out.
#include "pc98/ems.h"

#include <cstring>

#include "pc98/dos.h"
#include "pc98/far.h"
#include "pc98/interrupt.h"
#include "pc98/state.h"

int16_t& emsAvailable = pc98Data().emsAvailable;
EmsFrame (&emsFrames)[4] = pc98Data().emsFrames;

namespace {

constexpr uint8_t EMS_INTERRUPT = 0x67;
constexpr uint16_t EMS_FRAME_MIN = 0xC000;  // frames below this would clash with video memory
const char EMS_DEVICE_NAME[8] = {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'};

// One INT 67h call: AX, BX, DX and ES:DI in, every register back.
Registers emsCall(uint16_t ax, uint16_t bx = 0, uint16_t dx = 0, uint16_t es = 0,
                  uint16_t di = 0) {
  Registers r;
  r.ax = ax;
  r.bx = bx;
  r.dx = dx;
  r.es = es;
  r.di = di;
  int86(EMS_INTERRUPT, r);
  return r;
}

}  // namespace

int16_t detectEms() {
  std::memset(emsFrames, 0, sizeof emsFrames);

  // A driver announces itself by its device name in the segment of its handler.
  FarAddress vector = getInterruptVector(EMS_INTERRUPT);
  if (std::memcmp(MK_FP(vector.segment, 0x000A), EMS_DEVICE_NAME, 8) != 0) return 0;

  // Its status.
  if (emsCall(0x4000).ah() != 0) return 0;

  // The number of mappable physical pages, and room for their entries.
  uint16_t entries = emsCall(0x5801).cx;
  uint8_t* buffer = static_cast<uint8_t*>(dosAlloc(uint16_t(entries * 4)));
  if (!buffer) return 0;

  // The entries themselves: a segment word and a physical page number word each.
  Registers r = emsCall(0x5800, 0, 0, FP_SEG(buffer), FP_OFF(buffer));
  if (r.ah() != 0 || r.cx < 3) {
    dosFree(buffer);
    return 0;
  }

  // Frames in the upper memory area, in the driver's order.
  int16_t taken = 0;
  for (uint16_t i = 0; i < entries && taken < 4; ++i) {
    const uint8_t* entry = buffer + 4 * i;
    uint16_t segment = uint16_t(entry[0] | entry[1] << 8);
    uint16_t page = uint16_t(entry[2] | entry[3] << 8);
    if (segment >= EMS_FRAME_MIN) emsFrames[taken++] = EmsFrame{segment, page};
  }

  dosFree(buffer);
  return taken == 4 ? 1 : 0;
}

uint16_t emsFreePages() { return emsCall(0x4200).bx; }

bool emsAllocatePages(uint16_t pages, uint16_t& handle) {
  Registers r = emsCall(0x4300, pages);
  if (r.ah() != 0) return false;
  handle = r.dx;
  return true;
}

uint16_t emsMapPage(int16_t slot, uint16_t handle, uint16_t page) {
  // The frame is read before the call: read after it, it would be fetched again (for
  // all the compiler knows the driver changed it), and the segment is what the copy of
  // the page waits for.
  const EmsFrame frame = emsFrames[slot];
  emsCall(uint16_t(0x4400 | (frame.physicalPage & 0xFF)), page, handle);
  return frame.segment;
}

void emsDeallocatePages(uint16_t handle) { emsCall(0x4500, 0, handle); }
