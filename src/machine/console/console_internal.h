// What the console's three files share, and no other module sees: the layout of the key
// table's entries (console_keys.cpp), erasing the text screen (console_screen.cpp), which
// INT DCh also does, and the way to the host's standard output (console.cpp).  Only the
// console's own .cpp files include this header; it relies on console.h for the state
// record and the table's size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "machine/console/console.h"
#include "machine/shiftjis.h"  // the byte classes the screen and the host output use

namespace machine::console {

// ---- Key table (console_keys.cpp) ------------------------------------------------------

constexpr size_t FKEY_BYTES = 16, EDIT_KEY_BYTES = 6, EDIT_KEYS_AT = 320;
constexpr uint8_t LABEL_MARK = 0xFE;  // an f-key entry that starts with a label

// Entry of the table for INT DCh's key numbers: 1-0Ah f1-f10, 0Bh-14h SHIFT+f1-f10,
// 15h-1Fh the editing keys in table order.  0: the whole table.
struct Entry {
  size_t offset, size;
};
bool entryOfKeyNumber(uint16_t n, Entry& e);

// What an entry sends: its bytes up to the first zero (past the label of a labelled f-key).
std::string entrySends(const Entry& e);

// ---- Text screen (console_screen.cpp) --------------------------------------------------

// Erase in display (ESC [ n J and INT DCh AH=0Ah): 0 from the cursor, 1 up to the cursor,
// 2 everything, and the cursor goes home.
void eraseScreen(int how);

// ---- Host output (console.cpp) ---------------------------------------------------------

// To the sink that setHostOutput installed, else to the process's stdout.
void sendToHost(const std::string& utf8);

}  // namespace machine::console
