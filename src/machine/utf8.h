// Well-formed UTF-8, as the host's text is told apart from other bytes: the one decoder
// that the front ends' messages (a quoted line of a script or settings file) and v2ptool's
// output (paths, names for the terminal and for JSON) share.  Beside shiftjis.h, the
// other text encoding the machine's console passes to the host.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace machine {

// The length (1 to 4) of the well-formed UTF-8 sequence at s[at], with its code point in
// `code`; 0 when none starts there: a byte that leads no sequence, a sequence cut short or
// by the end of `s`, an overlong form, a surrogate, a code point past U+10FFFF.
inline size_t utf8Sequence(std::string_view s, size_t at, uint32_t& code) {
  uint8_t b = uint8_t(s[at]);
  size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || at + n > s.size()) return 0;
  constexpr uint8_t LEAD_BITS[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  constexpr uint32_t SMALLEST[5] = {0, 0, 0x80, 0x800, 0x10000};
  uint32_t c = b & LEAD_BITS[n];
  for (size_t k = 1; k < n; ++k) {
    uint8_t t = uint8_t(s[at + k]);
    if ((t >> 6) != 2) return 0;
    c = c << 6 | (t & 0x3F);
  }
  if (c < SMALLEST[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  code = c;
  return n;
}

}  // namespace machine
