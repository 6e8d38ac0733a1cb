// CP932 as a table, for a build whose C library has no CP932 (the browser's): written at
// build time by v2pcodes from the native host's iconv, so both builds convert alike.
// Lead bytes 81h-9Fh and E0h-FCh in order, trail bytes 40h-FCh; 0 where CP932 has no
// character.
#pragma once
#include <cstdint>

namespace machine::console {

constexpr int CP932_LEADS = 31 + 29, CP932_TRAILS = 0xFC - 0x40 + 1;
extern const uint16_t CP932_SINGLE[256];
extern const uint16_t CP932_PAIRS[CP932_LEADS][CP932_TRAILS];

}  // namespace machine::console
