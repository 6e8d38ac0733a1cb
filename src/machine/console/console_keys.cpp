// The console's keyboard side: the programmable key table the console starts with (the
// function keys with their labels and what they send, then the editing keys), INT DCh's
// key numbers for the table's entries, and the input buffer that pressKey and typeChar
// fill and INT 21h empties.  It relies on console_internal.h for the layout of an entry
// and on the state record of console.h; INT DCh itself is in console.cpp.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "machine/console/console.h"
#include "machine/console/console_internal.h"

namespace machine::console {

namespace {

struct FunctionKeyDefault {
  const char* label;  // 5 characters
  const char* sends;  // at most 9 bytes
};
// What a PC-98 console offers: the line editor's keys, then common commands on SHIFT.
constexpr FunctionKeyDefault FUNCTION_KEY_DEFAULTS[20] = {
    {" C1  ", "\033S"},     // f1: copy one character of the template
    {" CU  ", "\033T"},     // f2: copy up to a character
    {" CA  ", "\033U"},     // f3: copy the rest of the template
    {" S1  ", "\033V"},     // f4: skip one character
    {" SU  ", "\033W"},     // f5: skip up to a character
    {"VOID ", "\033E"},     // f6: drop the line
    {"NWL  ", "\033J"},     // f7: the line becomes the template
    {"INS  ", "\033P"},     // f8: insert mode
    {"REP  ", "\033Q"},     // f9: replace mode
    {" ^Z  ", "\033Z"},     // f10: end of file
    {"dir a", "dir a:\r"},  // SHIFT+f1
    {"dir b", "dir b:\r"},  // SHIFT+f2
    {"copy ", "copy "},     // SHIFT+f3
    {"del  ", "del "},      // SHIFT+f4
    {"ren  ", "ren "},      // SHIFT+f5
    {"chkdk", "chkdsk\r"},  // SHIFT+f6
    {"type ", "type "},     // SHIFT+f7
    {"date ", "date\r"},    // SHIFT+f8
    {"time ", "time\r"},    // SHIFT+f9
    {"cls  ", "cls\r"},     // SHIFT+f10
};
constexpr const char* EDIT_KEY_DEFAULTS[11] = {
    "\033Y",  // ROLL UP
    "\033X",  // ROLL DOWN
    "\033P",  // INS: insert mode, as f8
    "\x7f",   // DEL
    "\x0b",   // up: the console's cursor-up code
    "\x08",   // left
    "\x0c",   // right
    "\x0a",   // down
    "\x1e",   // HOME/CLR: cursor home
    "\033H",  // HELP
    "\x1a",   // SHIFT+HOME/CLR: clear screen
};

constexpr std::array<uint8_t, KEY_TABLE_BYTES> buildDefaultKeyTable() {
  std::array<uint8_t, KEY_TABLE_BYTES> t{};
  for (size_t k = 0; k < 20; ++k) {
    size_t at = k * FKEY_BYTES;
    t[at] = LABEL_MARK;
    for (size_t i = 0; i < 5; ++i) t[at + 1 + i] = uint8_t(FUNCTION_KEY_DEFAULTS[k].label[i]);
    for (size_t i = 0; FUNCTION_KEY_DEFAULTS[k].sends[i]; ++i)
      t[at + 6 + i] = uint8_t(FUNCTION_KEY_DEFAULTS[k].sends[i]);
  }
  for (size_t k = 0; k < 11; ++k)
    for (size_t i = 0; EDIT_KEY_DEFAULTS[k][i]; ++i)
      t[EDIT_KEYS_AT + k * EDIT_KEY_BYTES + i] = uint8_t(EDIT_KEY_DEFAULTS[k][i]);
  return t;
}

// Key number of a front-end key, or 0 for the keys the table does not hold.
uint16_t keyNumber(Key key) {
  int k = int(key);
  if (key >= Key::F1 && key <= Key::SHIFT_F10) return uint16_t(1 + k - int(Key::F1));
  switch (key) {
    case Key::ROLLUP: return 21;
    case Key::ROLLDOWN: return 22;
    case Key::INS: return 23;
    case Key::DEL: return 24;
    case Key::UP: return 25;
    case Key::LEFT: return 26;
    case Key::RIGHT: return 27;
    case Key::DOWN: return 28;
    case Key::HOME: return 29;
    case Key::HELP: return 30;
    case Key::SHIFT_HOME: return 31;
    default: return 0;
  }
}

}  // namespace

bool entryOfKeyNumber(uint16_t n, Entry& e) {
  if (n == 0)
    e = {0, KEY_TABLE_BYTES};
  else if (n <= 20)
    e = {(n - 1u) * FKEY_BYTES, FKEY_BYTES};
  else if (n <= 31)
    e = {EDIT_KEYS_AT + (n - 21u) * EDIT_KEY_BYTES, EDIT_KEY_BYTES};
  else
    return false;
  return true;
}

std::string entrySends(const Entry& e) {
  const uint8_t* p = state.keyTable + e.offset;
  size_t from = (e.size == FKEY_BYTES && p[0] == LABEL_MARK) ? 6 : 0;
  std::string s;
  for (size_t i = from; i < e.size && p[i]; ++i) s += char(p[i]);
  return s;
}

const std::array<uint8_t, KEY_TABLE_BYTES> DEFAULT_KEY_TABLE = buildDefaultKeyTable();

void pressKey(Key key) {
  std::string bytes;
  switch (key) {
    case Key::RETURN: bytes = "\r"; break;
    case Key::ESC: bytes = "\x1b"; break;
    case Key::BS: bytes = "\b"; break;
    case Key::TAB: bytes = "\t"; break;
    default: {
      Entry e;
      if (entryOfKeyNumber(keyNumber(key), e)) bytes = entrySends(e);
    }
  }
  for (char b : bytes) state.input.push_back(uint8_t(b));
}

void typeChar(char c) { state.input.push_back(uint8_t(c)); }
bool inputEmpty() { return state.input.empty(); }
const uint8_t* keyTable() { return state.keyTable; }

}  // namespace machine::console
