// Quoting the user's lines in messages: short, printable, never the raw bytes; and which
// lines are text at all.
#include <gtest/gtest.h>

#include <string>

#include "host/text_quote.h"

namespace {

// Feeds fixed and generated lines to quoteText and textFault and compares the exact quoted form or
// fault wording. Text that decodes as printable UTF-8 is expected unchanged, while control,
// direction-override and malformed sequences come back as one \xNN escape per byte.
TEST(TextQuote, QuotesShortenedAndPrintable) {
  struct Case {
    std::string bytes;
    // Counts source characters, not output bytes: with limit 2, three kana (nine bytes) keep two
    // kana (six bytes). The dots follow the closing quote, and only when something was cut, so
    // "abcd" at limit 4 has none.
    size_t limit;
    std::string quoted;
  };
  const Case cases[] = {
      {"key RETURN", 40, "\"key RETURN\""},
      {"", 40, "\"\""},
      {"say \"hi\" \\ there", 40, "\"say \\\"hi\\\" \\\\ there\""},
      {std::string("a\0b", 3), 40, "\"a\\x00b\""},
      {"\x1b[2J\x07", 40, "\"\\x1B[2J\\x07\""},
      {"\xff\xfe\x80", 40, "\"\\xFF\\xFE\\x80\""},
      {"\xC3\xA9t\xC3\xA9 \xE3\x83\x95\xE3\x82\xA9\xE3\x83\xB3\xE3\x83\x88", 40,
       "\"\xC3\xA9t\xC3\xA9 \xE3\x83\x95\xE3\x82\xA9\xE3\x83\xB3\xE3\x83\x88\""},
      {"\xC2\x9B" "31m", 40, "\"\\xC2\\x9B31m\""},                // C1 control (CSI)
      {"a\xE2\x80\xAE" "b", 40, "\"a\\xE2\\x80\\xAEb\""},         // right-to-left override
      {"\xEF\xBB\xBFx", 40, "\"\\xEF\\xBB\\xBFx\""},              // a byte-order mark
      {"\xC0\xAF", 40, "\"\\xC0\\xAF\""},                         // overlong '/'
      {"\xED\xA0\x80", 40, "\"\\xED\\xA0\\x80\""},                // a surrogate
      {"abcdefghij", 4, "\"abcd\"..."},
      {"\x01\x02\x03\x04\x05", 2, "\"\\x01\\x02\"..."},
      {"\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xB3", 2, "\"\xE3\x83\x95\xE3\x82\xA9\"..."},
      {"abcd", 4, "\"abcd\""},
  };
  for (const Case& c : cases) EXPECT_EQ(host::quoteText(c.bytes, c.limit), c.quoted) << c.quoted;
}

TEST(TextQuote, LongBinaryLinesStayShort) {
  std::string junk;
  // The step 37 is odd, so all 256 byte values occur. A UTF-8 lead byte C2h to F4h is followed by
  // E7h to FFh or 00h to 19h, never a continuation byte, so the ASCII-only check below holds.
  for (int i = 0; i < 100000; ++i) junk += char(i * 37);
  std::string q = host::quoteText(junk);
  // Two quotes, forty characters of at most four bytes (\xNN) each, and three dots: 165.
  EXPECT_LE(q.size(), 2 + 40 * 4 + 3u);
  for (char c : q) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << int(uint8_t(c));
}

TEST(TextQuote, TellsTextFromBinary) {
  struct Case {
    std::string line;
    const char* fault;  // null: text
  };
  const Case cases[] = {
      {"key RETURN", nullptr},
      {"", nullptr},
      {"type\ta", nullptr},
      {"scale = 3 # \xE5\x80\x8D\xE7\x8E\x87", nullptr},
      {std::string("key\0ESC", 7), "a NUL byte"},
      {"move 1 \x1b[2J", "a control character"},
      {"x\x7f", "a control character"},
      {"x\xC2\x85", "a control character"},
      {"caf\xE9", "bytes that are not UTF-8"},
      {"\xC3", "bytes that are not UTF-8"},
      {"\xF4\x90\x80\x80", "bytes that are not UTF-8"},  // past U+10FFFF
  };
  for (const Case& c : cases) {
    const char* fault = host::textFault(c.line);
    // STREQ compares the wording, and a null fault fails the check instead of crashing.
    if (!c.fault) EXPECT_EQ(fault, nullptr) << host::quoteText(c.line);
    else EXPECT_STREQ(fault, c.fault) << host::quoteText(c.line);
  }
}

}  // namespace
