// Shift-JIS as the program counts it: a lead byte (81h-9Fh, E0h-FCh) starts a full-width
// character of two bytes and two text columns; every other byte is one character.
#pragma once
#include <cstdint>

inline bool isShiftJisLeadByte(uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}
