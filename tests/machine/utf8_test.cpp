// The one UTF-8 decoder the front ends and v2ptool share: every edge of well-formed
// UTF-8 where a decoder goes wrong, the shortest and longest of each length, the
// overlong forms just below them, the surrogates and the end of Unicode.
#include <gtest/gtest.h>

#include <string_view>

#include "machine/utf8.h"

namespace {

TEST(Utf8, TellsWellFormedSequencesAndTheirCodePoints) {
  struct Case {
    std::string_view bytes;
    size_t length;  // 0: not well-formed at the first byte
    uint32_t code;
  };
  const Case cases[] = {
      {{"\x00", 1}, 1, 0x00},                  // NUL is one byte of text here
      {"\x7F", 1, 0x7F},                       // the last single byte
      {"\x80", 0, 0},                          // a trail byte alone
      {"\xC0\x80", 0, 0},                      // overlong NUL
      {"\xC1\xBF", 0, 0},                      // overlong 7Fh
      {"\xC2\x80", 2, 0x80},                   // the first two-byte code
      {"\xDF\xBF", 2, 0x7FF},                  // the last two-byte code
      {"\xC2", 0, 0},                          // cut short by the end
      {"\xC2\x41", 0, 0},                      // cut short by a single byte
      {"\xE0\x9F\xBF", 0, 0},                  // overlong 7FFh
      {"\xE0\xA0\x80", 3, 0x800},              // the first three-byte code
      {"\xED\x9F\xBF", 3, 0xD7FF},             // the last code before the surrogates
      {"\xED\xA0\x80", 0, 0},                  // the first surrogate
      {"\xED\xBF\xBF", 0, 0},                  // the last surrogate
      {"\xEE\x80\x80", 3, 0xE000},             // the first code after them
      {"\xEF\xBB\xBF", 3, 0xFEFF},             // the byte-order mark
      {"\xEF\xBF\xBF", 3, 0xFFFF},             // the last three-byte code
      {"\xE3\x81", 0, 0},                      // cut short
      {"\xF0\x8F\xBF\xBF", 0, 0},              // overlong FFFFh
      {"\xF0\x90\x80\x80", 4, 0x10000},        // the first four-byte code
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},       // the end of Unicode
      {"\xF4\x90\x80\x80", 0, 0},              // past it
      {"\xF5\x80\x80\x80", 0, 0},              // a lead byte of no code point
      {"\xF8\x88\x80\x80\x80", 0, 0},          // a five-byte form
      {"\xFF", 0, 0},                          // no lead byte at all
      {"\xE6\x97\xA5\xE6\x9C\xAC", 3, 0x65E5}, // the first of two characters
  };
  for (const Case& c : cases) {
    uint32_t code = 0xDEADBEEF;
    size_t n = machine::utf8Sequence(c.bytes, 0, code);
    EXPECT_EQ(n, c.length) << testing::PrintToString(std::string(c.bytes));
    if (c.length > 0) {
      EXPECT_EQ(code, c.code) << testing::PrintToString(std::string(c.bytes));
    }
  }
}

TEST(Utf8, ReadsFromTheGivenPlaceAndNotPastTheEnd) {
  std::string_view s = "a\xC3\xA9z";  // a, e-acute, z
  uint32_t code = 0;
  EXPECT_EQ(machine::utf8Sequence(s, 1, code), 2u);
  EXPECT_EQ(code, 0xE9u);
  EXPECT_EQ(machine::utf8Sequence(s, 3, code), 1u);
  EXPECT_EQ(code, uint32_t('z'));
  // The view ends inside the sequence: the bytes beyond it are not read.
  EXPECT_EQ(machine::utf8Sequence(s.substr(0, 2), 1, code), 0u);
}

}  // namespace
