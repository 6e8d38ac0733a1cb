// LIM EMS driver (INT 67h): 16 KB logical pages mapped into four page frames at C000h.
#pragma once
#include <cstdint>

namespace machine::ems {

void powerOn(uint16_t freePages);  // 0: no driver at all

uint16_t freePages();
uint16_t handlesInUse();

}  // namespace machine::ems
