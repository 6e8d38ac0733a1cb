// The MS-DOS console (CON) with its PC-9801 extension (INT DCh) and the DOS services the
// program reaches through its C library (INT 21h): the programmable key table, the 80x25
// text screen shown over the graphics, standard output, and the keyboard input buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace machine::console {

void powerOn();

// Keys of the PC-9801 keyboard that the front ends deliver.
enum class Key {
  RETURN, ESC, UP, DOWN, LEFT, RIGHT, BS, TAB, INS, DEL, HOME, HELP, ROLLUP, ROLLDOWN,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10,
  SHIFT_F1, SHIFT_F2, SHIFT_F3, SHIFT_F4, SHIFT_F5,
  SHIFT_F6, SHIFT_F7, SHIFT_F8, SHIFT_F9, SHIFT_F10,
  SHIFT_HOME,
};

// Puts the codes that the key table in force gives for the key into the input buffer.
void pressKey(Key key);
// A printable character as typed.
void typeChar(char c);
bool inputEmpty();

constexpr size_t KEY_TABLE_BYTES = 386;
const uint8_t* keyTable();  // the table in force

bool functionKeyRowShown();

// Draws the non-blank cells of the text screen over a 640x400 RGBA (0xAABBGGRR in
// memory order R, G, B, A) frame; blank cells leave the graphics visible.
void renderTextScreen(uint32_t* rgba);
// The text screen's characters as UTF-8, one line per row, trailing blanks removed.
std::string textScreenText();

// Where standard output goes on the host, converted to UTF-8 (default: the process's
// stdout).  Tests capture it.
void setHostOutput(std::function<void(const std::string& utf8)> sink);

}  // namespace machine::console
