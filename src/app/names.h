// Unit names as the lists and titles show them.
#pragma once
#include <cstddef>
#include <string>

// The longest prefix of a Shift-JIS text of at most maxBytes bytes that does not end in
// the middle of a double-byte character (a lone lead byte would pair with whatever the
// program writes next).
std::string cutOnCharacter(const std::string& text, size_t maxBytes);

// The name of record r of a unit table, cut at its 00h byte or at the end of its field.
std::string recordName(const unsigned char* unitTable, int record);
