// Console, CRT BIOS and key-definition services.
#pragma once
#include <cstdint>

constexpr uint16_t KEY_TABLE_SIZE = 386;
struct KeyTable {
  uint8_t bytes[KEY_TABLE_SIZE];
};
// The BIOS reads and writes exactly KEY_TABLE_SIZE bytes at the table's far address: a
// field added to the record would lie outside what it moves.
static_assert(sizeof(KeyTable) == KEY_TABLE_SIZE);

struct CharPattern {
  uint8_t heightUnits;
  uint8_t widthBytes;
  uint8_t pattern[32];
};
static_assert(sizeof(CharPattern) == 34);

constexpr uint16_t USER_CHAR_CODE = 0x765D;
constexpr uint8_t KCG_CODE_ACCESS = 0, KCG_DOT_ACCESS = 1;

// The program's own tables and the user's saved ones: fields of the data segment
// (Pc98Data, pc98/state.h), so each already has the far address the BIOS is given.
extern const KeyTable& programKeyTable;
extern const CharPattern& userCharPattern;  // the boxed return arrow
KeyTable& savedKeyTable();
CharPattern& savedUserChar();

// A table or pattern handed over must lie in the address space (the data segment or a
// block from DOS): the BIOS is given its far address.
void clearTextScreen();
void readKeyTable(KeyTable& table);
void writeKeyTable(const KeyTable& table);
void showTextCursor();
void hideTextCursor();
// The pattern of `code`, read into the data segment's pattern buffer, which the next read
// overwrites.
const CharPattern& readCharPattern(uint16_t code);
void readCharPattern(uint16_t code, CharPattern& pattern);
void defineUserChar(uint16_t code, const CharPattern& pattern);
void setKcgMode(uint8_t mode);
void hideFunctionKeyRow();
void showFunctionKeyRow();
