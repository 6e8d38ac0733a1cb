// Quoting lines of the user's files for messages, and telling text from binary data.
#include "host/text_quote.h"

#include <cstdint>
#include <cstdio>

#include "machine/utf8.h"

namespace host {

using machine::utf8Sequence;

namespace {

// Characters that are shown as they are: no controls (C0, DEL, C1), no line or paragraph
// separators, no marks that reorder or hide text, no byte-order mark.
bool shownAsItIs(uint32_t code) {
  if (code < 0x20 || (code >= 0x7F && code < 0xA0)) return false;
  if (code == 0xAD || code == 0x061C || code == 0xFEFF) return false;
  if ((code >= 0x200B && code <= 0x200F) || (code >= 0x2028 && code <= 0x202E) ||
      (code >= 0x2060 && code <= 0x206F))
    return false;
  return true;
}

}  // namespace

std::string quoteText(std::string_view bytes, size_t limit) {
  std::string out = "\"";
  size_t shown = 0, i = 0;
  while (i < bytes.size() && shown < limit) {
    uint32_t code = 0;
    size_t n = utf8Sequence(bytes, i, code);
    if (n > 0 && shownAsItIs(code)) {
      if (code == '"' || code == '\\') out += '\\';
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(uint8_t(bytes[i])));
      out += hex;
      ++i;
    }
    ++shown;
  }
  out += '"';
  if (i < bytes.size()) out += "...";
  return out;
}

const char* textFault(std::string_view line) {
  for (size_t i = 0; i < line.size();) {
    uint8_t b = uint8_t(line[i]);
    if (b == 0) return "a NUL byte";
    uint32_t code = 0;
    size_t n = utf8Sequence(line, i, code);
    if (n == 0) return "bytes that are not UTF-8";
    if ((code < 0x20 && code != '\t') || (code >= 0x7F && code < 0xA0))
      return "a control character";
    i += n;
  }
  return nullptr;
}

}  // namespace host
