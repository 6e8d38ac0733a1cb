// The program's binding of the EMS driver (INT 67h): detection at start-up, and the four
// calls behind save-unders in EMS pages (free page count, allocate, map, deallocate).
#pragma once
#include <cstdint>

struct EmsFrame {
  uint16_t segment;
  uint16_t physicalPage;
};

// Fields of Pc98Data (pc98/state.h).
extern int16_t& emsAvailable;
extern EmsFrame (&emsFrames)[4];

// 1 when a driver is present with four page frames at or above segment C000h, else 0;
// fills emsFrames.
int16_t detectEms();

// Function 42h: the number of unallocated pages (BX).
uint16_t emsFreePages();
// Function 43h: true, and the handle owning `pages` new logical pages, when AH is 0.
bool emsAllocatePages(uint16_t pages, uint16_t& handle);
// Function 44h: logical page `page` of `handle` into the frame of slot `slot` (0 or 1);
// the status is not tested.  The segment of the slot's frame.
uint16_t emsMapPage(int16_t slot, uint16_t handle, uint16_t page);
// Function 45h: the handle's pages go back to the driver; the status is not tested.
void emsDeallocatePages(uint16_t handle);
