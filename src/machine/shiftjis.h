// Shift-JIS byte classes as the machine's DOS and console count them: a lead byte
// (81h-9Fh, E0h-FCh) starts a double-byte character, whose trail byte is 40h-FCh but 7Fh.
#pragma once
#include <cstdint>

namespace machine {

inline bool isLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool isTrailByte(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

}  // namespace machine
