// v2ptool's text for the terminal and for JSON.  Names in the files are Shift-JIS and
// may hold any byte; paths and arguments are the host's bytes, usually UTF-8.  Neither
// may put a control sequence on the user's terminal, and JSON must stay valid UTF-8
// whatever they hold.  The conversion from Shift-JIS is the machine console's (CP932).
#include <cstdint>
#include <cstdio>
#include <string>

#include "machine/console/console.h"
#include "machine/shiftjis.h"
#include "machine/utf8.h"
#include "tool/v2ptool/v2ptool.h"

namespace v2ptool {

namespace {

// C0 controls, DEL and the C1 controls (which some terminals act on as well).
bool isControl(uint32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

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
    uint32_t c = 0;
    size_t length = utf8.empty() ? 0 : machine::utf8Sequence(utf8, 0, c);
    // A control byte, or a code CP932 does not hold (the converter's U+FFFD).
    if (length == 0 || c == 0xFFFD || length != utf8.size() || isControl(c)) {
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
    uint32_t c = 0;
    size_t length = machine::utf8Sequence(bytes, at, c);
    if (length == 0) out += hexEscapes(bytes.substr(at, 1));  // no UTF-8: the byte alone
    else if (isControl(c)) out += hexEscapes(bytes.substr(at, length));
    else out.append(bytes, at, length);
    at += length == 0 ? 1 : length;
  }
  return out;
}

std::string jsonString(const std::string& bytes) {
  std::string out = "\"";
  for (size_t at = 0; at < bytes.size();) {
    uint32_t c = 0;
    size_t length = machine::utf8Sequence(bytes, at, c);
    if (length == 0) {
      out += "\\ufffd";  // a byte that is no UTF-8 stands for itself alone
      length = 1;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (isControl(c)) {
      char e[16];
      std::snprintf(e, sizeof e, "\\u%04x", unsigned(c));
      out += e;
    } else {
      out.append(bytes, at, length);
    }
    at += length;
  }
  return out + "\"";
}

}  // namespace v2ptool
