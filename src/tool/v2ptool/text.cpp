// v2ptool's text for the terminal and for JSON.  Names in the files are Shift-JIS and
// may hold any byte; paths and arguments are the host's bytes, usually UTF-8.  Neither
// may put a control sequence on the user's terminal, and JSON must stay valid UTF-8
// whatever they hold.  The conversion from Shift-JIS is the machine console's (CP932).
#include <cstdint>
#include <cstdio>
#include <string>

#include "machine/console/console.h"
#include "machine/shiftjis.h"
#include "tool/v2ptool/v2ptool.h"

namespace v2ptool {

namespace {

// C0 controls, DEL and the C1 controls (which some terminals act on as well).
bool isControl(int32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// The code point of the UTF-8 sequence at `at`, and its length in `length`; -1 (length
// 1) for a byte that does not start a well-formed sequence: no overlong forms, no
// surrogates, nothing above U+10FFFF.
int32_t decodeUtf8(const std::string& s, size_t at, size_t& length) {
  length = 1;
  uint8_t b = uint8_t(s[at]);
  if (b < 0x80) return b;
  size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
  if (n == 0 || b > 0xF4 || at + n > s.size()) return -1;
  int32_t c = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    uint8_t t = uint8_t(s[at + k]);
    if ((t & 0xC0) != 0x80) return -1;
    c = (c << 6) | (t & 0x3F);
  }
  if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF))
    return -1;
  length = n;
  return c;
}

std::string hexEscapes(const std::string& bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    char e[8];
    std::snprintf(e, sizeof e, "\\x%02x", b);
    out += e;
  }
  return out;
}

}  // namespace

std::string nameToUtf8(const std::string& sjis) { return machine::console::cp932ToUtf8(sjis); }

ShownName shownName(const std::string& sjis) {
  ShownName shown;
  for (size_t at = 0; at < sjis.size();) {
    size_t n = machine::isLeadByte(uint8_t(sjis[at])) && at + 1 < sjis.size() ? 2 : 1;
    std::string character = sjis.substr(at, n);
    at += n;
    std::string utf8 = nameToUtf8(character);
    size_t length = 0;
    int32_t c = utf8.empty() ? -1 : decodeUtf8(utf8, 0, length);
    // A control byte, or a code CP932 does not hold (the converter's U+FFFD).
    if (c < 0 || c == 0xFFFD || length != utf8.size() || isControl(c)) {
      std::string escaped = hexEscapes(character);
      shown.text += escaped;
      shown.columns += escaped.size();
    } else {
      shown.text += utf8;
      shown.columns += n;
    }
  }
  return shown;
}

std::string shownBytes(const std::string& bytes) {
  std::string out;
  for (size_t at = 0; at < bytes.size();) {
    size_t length = 0;
    int32_t c = decodeUtf8(bytes, at, length);
    if (c < 0 || isControl(c)) out += hexEscapes(bytes.substr(at, length));
    else out.append(bytes, at, length);
    at += length;
  }
  return out;
}

std::string jsonString(const std::string& bytes) {
  std::string out = "\"";
  for (size_t at = 0; at < bytes.size();) {
    size_t length = 0;
    int32_t c = decodeUtf8(bytes, at, length);
    if (c < 0) {
      out += "\\ufffd";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (isControl(c)) {
      char e[16];
      std::snprintf(e, sizeof e, "\\u%04x", unsigned(c) & 0xFFFF);
      out += e;
    } else {
      out.append(bytes, at, length);
    }
    at += length;
  }
  return out + "\"";
}

}  // namespace v2ptool
