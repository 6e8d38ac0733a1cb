// LIM EMS driver (INT 67h): 16 KB logical pages mapped into four page frames at C000h.
#pragma once
#include <cstdint>
#include <vector>

#include "machine/memory.h"

namespace machine::ems {

constexpr uint16_t PAGE_BYTES = 16384;
constexpr int HANDLE_COUNT = 255;   // handle numbers 1 to 254; 0 stays reserved
constexpr uint16_t HANDLER_OFFSET = 0x0020;  // INT 67h entry in EMS_DRIVER_SEGMENT
constexpr uint16_t DEVICE_NAME_OFFSET = 0x000A;

// Status codes in AH.
constexpr uint8_t EMS_OK = 0x00;
constexpr uint8_t EMS_BAD_HANDLE = 0x83;
constexpr uint8_t EMS_BAD_FUNCTION = 0x84;
constexpr uint8_t EMS_NO_HANDLES = 0x85;
constexpr uint8_t EMS_MORE_THAN_TOTAL = 0x87;
constexpr uint8_t EMS_MORE_THAN_FREE = 0x88;
constexpr uint8_t EMS_BAD_LOGICAL_PAGE = 0x8A;
constexpr uint8_t EMS_BAD_PHYSICAL_PAGE = 0x8B;
constexpr uint8_t EMS_BAD_SUBFUNCTION = 0x8F;

void powerOn(uint16_t freePages);  // 0: no driver at all

uint16_t freePages();
uint16_t handlesInUse();

struct Handle {
  bool open = false;
  uint16_t pageCount = 0;
  std::vector<uint8_t> bytes;  // logical page i: PAGE_BYTES bytes from i * PAGE_BYTES
  uint8_t* page(uint16_t i) { return bytes.data() + size_t(i) * PAGE_BYTES; }
};

struct Frame {
  uint16_t handle = 0;  // 0: nothing mapped
  uint16_t logicalPage = 0;
};

struct State {
  bool installed = false;
  uint16_t totalPages = 0;
  uint16_t pagesInUse = 0;
  Handle handles[HANDLE_COUNT];
  Frame frames[FRAME_COUNT];
  uint32_t calls = 0;  // INT 67h calls, for tests
};
extern State state;

}  // namespace machine::ems
