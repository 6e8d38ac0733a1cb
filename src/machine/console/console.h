// The MS-DOS console (CON) with its PC-9801 extension (INT DCh): the programmable key
// table, the 80x25 text screen shown over the graphics, standard output, and the keyboard
// input buffer, which DOS's console calls (INT 21h, dos/int21.h) read and write.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace machine::console {

// Where the handler sits in the BIOS segment.
constexpr uint16_t CONSOLE_HANDLER_OFFSET = 0x0010;  // INT DCh

// Installs the INT DCh handler, the machine's own key table, an empty text screen with
// the function-key row shown, and an empty input buffer.
void powerOn();

// Keys of the PC-9801 keyboard that the front ends deliver.
enum class Key {
  RETURN,
  ESC,
  UP,
  DOWN,
  LEFT,
  RIGHT,
  BS,
  TAB,
  INS,
  DEL,
  HOME,
  HELP,
  ROLLUP,
  ROLLDOWN,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  SHIFT_F1,
  SHIFT_F2,
  SHIFT_F3,
  SHIFT_F4,
  SHIFT_F5,
  SHIFT_F6,
  SHIFT_F7,
  SHIFT_F8,
  SHIFT_F9,
  SHIFT_F10,
  SHIFT_HOME,
};

// Puts the codes that the key table in force gives for the key into the input buffer.
void pressKey(Key key);
// A printable character as typed.
void typeChar(char c);
bool inputEmpty();

constexpr size_t KEY_TABLE_BYTES = 386;
const uint8_t* keyTable();  // the table in force
// The table the console starts with: PC-98 style strings on the function keys (an entry
// that begins with FEh carries a 5-character label, then what the key sends), the
// console's own cursor codes on the arrows (up 0Bh, left 08h, right 0Ch, down 0Ah).
extern const std::array<uint8_t, KEY_TABLE_BYTES> DEFAULT_KEY_TABLE;

bool functionKeyRowShown();

constexpr int TEXT_COLUMNS = 80, TEXT_ROWS = 25;

// One cell of the text screen.  A full-width character takes two cells: the left one holds
// its Shift-JIS pair, the right one is marked as its second half.
enum class CellKind : uint8_t { single, doubleLeft, doubleRight };
struct Cell {
  uint16_t code = 0x20;  // single: the byte; doubleLeft: lead byte << 8 | trail byte
  CellKind kind = CellKind::single;
};

// How far an escape sequence or a double-byte character has come in standard output.
enum class OutputMode : uint8_t { text, escape, csi, position };

struct State {
  uint8_t keyTable[KEY_TABLE_BYTES] = {};
  std::deque<uint8_t> input;  // bytes waiting to be read by INT 21h (dos/int21.cpp)
  Cell screen[TEXT_ROWS][TEXT_COLUMNS];
  int cursorRow = 0, cursorColumn = 0;
  bool functionKeyRowShown = true;  // then the bottom row shows the f-key labels
  OutputMode mode = OutputMode::text;
  std::string sequence;  // the bytes of an escape sequence after ESC
  uint8_t leadByte = 0;  // a Shift-JIS lead byte waiting for its trail byte
  // The host's view of standard output: whether its current line holds text, and whether
  // an escape sequence stood on it.  A line that held only sequences (the function-key
  // row switched at start and exit) is not passed on as a blank line.
  bool hostLineOpen = false, hostLineHadSequence = false;
};
extern State state;

// Draws the non-blank cells of the text screen over a 640x400 RGBA (0xAABBGGRR in
// memory order R, G, B, A) frame; blank cells leave the graphics visible.
void renderTextScreen(uint32_t* rgba);
// The text screen's characters as UTF-8, one line per row, trailing blanks removed.
// Every row ends with a line break; the bottom row holds the f-key labels while shown.
std::string textScreenText();

// Where standard output goes on the host, converted to UTF-8 (default: the process's
// stdout).  Tests capture it.  The sink outlives power-on; an empty function restores the
// default.
void setHostOutput(std::function<void(const std::string& utf8)> sink);

// Ends the host's line of standard output if the program left one open, so that the
// terminal's next text (the shell's prompt, a front end's message) starts on its own line.
// Called when the program ends, and by a front end before it writes to stderr at the end.
void endHostLine();

// CP932 to UTF-8, as standard output reaches the host; a code CP932 does not hold
// becomes U+FFFD.  The converter is opened once.
std::string cp932ToUtf8(const std::string& in);

// Writes bytes to standard output as INT 21h AH=40h on handle 1 does.
void writeStandardOutput(const uint8_t* bytes, size_t count);

// Standard error (handle 2) is the host's, not the text screen's: what the program writes
// there is a note for the person at the host (another program's change it wrote over,
// say), passed on a line at a time, its bytes as they are (a host path among them), to the
// sink installed here, else to the process's stderr.  An empty function restores that.
void setHostErrorOutput(std::function<void(const std::string& line)> sink);
// Writes bytes to standard error as INT 21h AH=40h on handle 2 does.
void writeStandardError(const uint8_t* bytes, size_t count);

}  // namespace machine::console
