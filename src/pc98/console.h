// Console, CRT BIOS and key-definition services.
#pragma once
#include <cstdint>

constexpr uint16_t KEY_TABLE_SIZE = 386;
struct KeyTable {
  uint8_t bytes[KEY_TABLE_SIZE];
};
static_assert(sizeof(KeyTable) == KEY_TABLE_SIZE);

struct CharPattern {
  uint8_t heightUnits;
  uint8_t widthBytes;
  uint8_t pattern[32];
};
static_assert(sizeof(CharPattern) == 34);

constexpr uint16_t USER_CHAR_CODE = 0x765D;
constexpr uint8_t KCG_CODE_ACCESS = 0, KCG_DOT_ACCESS = 1;

extern const KeyTable programKeyTable;
extern const CharPattern userCharPattern;
KeyTable& savedKeyTable();      // in the data segment
CharPattern& savedUserChar();   // in the data segment

void clearTextScreen();
void readKeyTable(KeyTable& table);
void writeKeyTable(const KeyTable& table);
void showTextCursor();
void hideTextCursor();
void readCharPattern(uint16_t code, CharPattern& pattern);
void defineUserChar(uint16_t code, const CharPattern& pattern);
void setKcgMode(uint8_t mode);
void hideFunctionKeyRow();
void showFunctionKeyRow();
