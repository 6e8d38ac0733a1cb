// Lines of the user's own files (the input script, settings.ini) as they may appear in a
// message.  Such a line can hold anything: a NUL, escape sequences that would drive the
// terminal, binary junk from the wrong file, a megabyte without a line break.  A message
// quotes it shortened and printable, never as the raw bytes.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// The UTF-8 byte-order mark some editors put at the start of a text file.
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// `bytes` in double quotes: printable ASCII and readable UTF-8 as they are; a quote or a
// backslash after a backslash; every other byte (controls, bytes that are no UTF-8, the
// invisible format characters that reorder a line) as \xHH.  After `limit` characters
// the rest is left out and "..." follows the closing quote.
std::string quoteText(std::string_view bytes, size_t limit = 40);

// Why `line` is not a line of text, or null when it is one: "a NUL byte", "a control
// character" (a tab is text), "bytes that are not UTF-8".
const char* textFault(std::string_view line);

}  // namespace host
