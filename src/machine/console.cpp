// The console: MS-DOS's CON driver with the PC-9801 extension INT DCh, and the DOS calls
// of INT 21h that the program's C library makes.  Keys from the front end go through the
// programmable key table into the input buffer; standard output goes to the 80x25 text
// screen (Shift-JIS, the console's escape sequences interpreted) and, converted from
// CP932 to UTF-8 with the sequences taken out, to the host's standard output.  The text
// screen is drawn over the graphics by the front ends with glyphs from machine::cg.
#include "machine/console.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/cg.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/memory.h"

namespace machine::console {

State state;

namespace {

// ---- Key table -------------------------------------------------------------------------

constexpr size_t FKEY_BYTES = 16, EDIT_KEY_BYTES = 6, EDIT_KEYS_AT = 320;
constexpr uint8_t LABEL_MARK = 0xFE;  // an f-key entry that starts with a label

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

// Entry of the table for INT DCh's key numbers: 1-0Ah f1-f10, 0Bh-14h SHIFT+f1-f10,
// 15h-1Fh the editing keys in table order.  0: the whole table.
struct Entry {
  size_t offset, size;
};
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

// What an entry sends: its bytes up to the first zero (past the label of a labelled f-key).
std::string entrySends(const Entry& e) {
  const uint8_t* p = state.keyTable + e.offset;
  size_t from = (e.size == FKEY_BYTES && p[0] == LABEL_MARK) ? 6 : 0;
  std::string s;
  for (size_t i = from; i < e.size && p[i]; ++i) s += char(p[i]);
  return s;
}

// ---- Text screen -----------------------------------------------------------------------

int textRows() { return state.functionKeyRowShown ? TEXT_ROWS - 1 : TEXT_ROWS; }

bool isLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool isTrailByte(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

uint16_t shiftJisToJis(uint16_t pair) {
  uint8_t s1 = uint8_t(pair >> 8), s2 = uint8_t(pair);
  if (!((s1 >= 0x81 && s1 <= 0x9F) || (s1 >= 0xE0 && s1 <= 0xEF)) || !isTrailByte(s2)) return 0;
  uint8_t row = uint8_t(((s1 >= 0xE0 ? s1 - 0x40 : s1) - 0x81) * 2 + 0x21);
  if (s2 >= 0x9F) return uint16_t(((row + 1) << 8) | (s2 - 0x7E));
  return uint16_t((row << 8) | (s2 >= 0x80 ? s2 - 0x20 : s2 - 0x1F));
}

// Blanks cells first..last (inclusive) in reading order.  The cursor may stand just past
// the last column, so `last` can point one cell beyond the screen.
void clearCells(int first, int last) {
  last = std::min(last, TEXT_ROWS * TEXT_COLUMNS - 1);
  for (int i = first; i <= last; ++i) state.screen[i / TEXT_COLUMNS][i % TEXT_COLUMNS] = Cell{};
}
int cursorIndex() { return state.cursorRow * TEXT_COLUMNS + state.cursorColumn; }

void scrollUp() {
  int rows = textRows();
  for (int r = 1; r < rows; ++r)
    std::memcpy(state.screen[r - 1], state.screen[r], sizeof(state.screen[r]));
  clearCells((rows - 1) * TEXT_COLUMNS, rows * TEXT_COLUMNS - 1);
}

void newLine() {
  state.cursorColumn = 0;
  if (++state.cursorRow >= textRows()) {
    scrollUp();
    state.cursorRow = textRows() - 1;
  }
}

// Writing over half of a full-width character leaves its other half blank.
void breakPair(int row, int column) {
  Cell& c = state.screen[row][column];
  if (c.kind == CellKind::doubleRight && column > 0) state.screen[row][column - 1] = Cell{};
  if (c.kind == CellKind::doubleLeft && column + 1 < TEXT_COLUMNS)
    state.screen[row][column + 1] = Cell{};
  c = Cell{};
}

void putCharacter(uint16_t code, int width) {
  if (state.cursorColumn + width > TEXT_COLUMNS) newLine();
  int r = state.cursorRow, c = state.cursorColumn;
  for (int i = 0; i < width; ++i) breakPair(r, c + i);
  if (width == 1) {
    state.screen[r][c] = Cell{code, CellKind::single};
  } else {
    state.screen[r][c] = Cell{code, CellKind::doubleLeft};
    state.screen[r][c + 1] = Cell{0, CellKind::doubleRight};
  }
  state.cursorColumn += width;
}

void setFunctionKeyRow(bool shown) {
  if (shown && !state.functionKeyRowShown && state.cursorRow == TEXT_ROWS - 1) {
    scrollUp();  // still the full 25 rows here
    state.cursorRow = TEXT_ROWS - 2;
  }
  state.functionKeyRowShown = shown;
  clearCells((TEXT_ROWS - 1) * TEXT_COLUMNS, TEXT_ROWS * TEXT_COLUMNS - 1);
}

// Erase in display (ESC [ n J and INT DCh AH=0Ah): 0 from the cursor, 1 up to the cursor,
// 2 everything, and the cursor goes home.
void eraseScreen(int how) {
  int end = textRows() * TEXT_COLUMNS - 1;
  if (how == 0) clearCells(cursorIndex(), end);
  // A cursor waiting just past the last column stands on its own row still.
  if (how == 1) clearCells(0, std::min(cursorIndex(), state.cursorRow * TEXT_COLUMNS + TEXT_COLUMNS - 1));
  if (how == 2) {
    clearCells(0, end);
    state.cursorRow = state.cursorColumn = 0;
  }
}

// ---- Standard output -------------------------------------------------------------------

std::function<void(const std::string&)> hostSink;

std::string cp932ToUtf8(const std::string& in) {
  static iconv_t cd = iconv_open("UTF-8", "CP932");
  std::string out;
  if (cd == iconv_t(-1)) return in;  // no converter: pass the bytes on as they are
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char buffer[256];
  while (left > 0) {
    char* dst = buffer;
    size_t room = sizeof buffer;
    size_t rc = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, size_t(dst - buffer));
    if (rc == size_t(-1) && errno != E2BIG) {
      // A code CP932 does not hold (a user character, say): the replacement character.
      out += "\xEF\xBF\xBD";
      size_t skip = (isLeadByte(uint8_t(*src)) && left >= 2) ? 2 : 1;
      src += skip;
      left -= skip;
    }
  }
  return out;
}

void sendToHost(const std::string& utf8) {
  if (hostSink) {
    hostSink(utf8);
    return;
  }
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fflush(stdout);
}

int parameter(const std::string& params, size_t index, int fallback) {
  size_t at = 0;
  for (size_t i = 0; i < index && at != std::string::npos; ++i) {
    at = params.find(';', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos || at >= params.size() || !std::isdigit(uint8_t(params[at])))
    return fallback;
  return std::atoi(params.c_str() + at);
}

// ESC [ params final.  The function-key row and the usual cursor and erase sequences are
// carried out; any other sequence is swallowed.
void runControlSequence(const std::string& params, char final) {
  if (!params.empty() && params[0] == '>') {
    if (params == ">1" && final == 'h') setFunctionKeyRow(false);
    if (params == ">1" && final == 'l') setFunctionKeyRow(true);
    return;
  }
  int n = parameter(params, 0, 0), rows = textRows();
  auto clampRow = [&](int r) { return r < 0 ? 0 : r >= rows ? rows - 1 : r; };
  auto clampColumn = [](int c) { return c < 0 ? 0 : c >= TEXT_COLUMNS ? TEXT_COLUMNS - 1 : c; };
  int step = n == 0 ? 1 : n;
  int lineStart = state.cursorRow * TEXT_COLUMNS;
  switch (final) {
    case 'J': eraseScreen(n); break;
    case 'K':
      if (n == 0) clearCells(cursorIndex(), lineStart + TEXT_COLUMNS - 1);
      if (n == 1) clearCells(lineStart, std::min(cursorIndex(), lineStart + TEXT_COLUMNS - 1));
      if (n == 2) clearCells(lineStart, lineStart + TEXT_COLUMNS - 1);
      break;
    case 'H':
    case 'f':
      state.cursorRow = clampRow(parameter(params, 0, 1) - 1);
      state.cursorColumn = clampColumn(parameter(params, 1, 1) - 1);
      break;
    case 'A': state.cursorRow = clampRow(state.cursorRow - step); break;
    case 'B': state.cursorRow = clampRow(state.cursorRow + step); break;
    case 'C': state.cursorColumn = clampColumn(state.cursorColumn + step); break;
    case 'D': state.cursorColumn = clampColumn(state.cursorColumn - step); break;
    default: break;
  }
}

// A control character in text: CR and LF as on the console (LF also returns to column 0,
// as the C library's text-mode output would have it), and the PC-98 screen codes.
void controlCharacter(uint8_t b, std::string& host) {
  switch (b) {
    case '\r': state.cursorColumn = 0; break;
    case '\n':
      newLine();
      host += '\n';
      break;
    case '\b':
      if (state.cursorColumn > 0) --state.cursorColumn;
      break;
    case '\t':
      do putCharacter(' ', 1);
      while (state.cursorColumn % 8 != 0);
      host += '\t';
      break;
    case 0x1A: eraseScreen(2); break;                            // clear screen
    case 0x1E: state.cursorRow = state.cursorColumn = 0; break;  // home
    default: break;
  }
}

void outputByte(uint8_t b, std::string& host) {
  constexpr size_t LONGEST_SEQUENCE = 32;
  switch (state.mode) {
    case OutputMode::escape:
      state.mode = b == '[' ? OutputMode::csi : b == '=' ? OutputMode::position : OutputMode::text;
      if (b == '*') eraseScreen(2);  // ESC * clears the screen
      return;
    case OutputMode::position:  // ESC = row+20h column+20h
      state.sequence += char(b);
      if (state.sequence.size() == 2) {
        state.cursorRow =
            std::min(std::max(int(uint8_t(state.sequence[0])) - 0x20, 0), textRows() - 1);
        state.cursorColumn = std::min(std::max(int(b) - 0x20, 0), TEXT_COLUMNS - 1);
        state.sequence.clear();
        state.mode = OutputMode::text;
      }
      return;
    case OutputMode::csi:
      if (b >= 0x40 && b <= 0x7E) {
        runControlSequence(state.sequence, char(b));
      } else if (b >= 0x20 && b <= 0x3F && state.sequence.size() < LONGEST_SEQUENCE) {
        state.sequence += char(b);
        return;
      } else if (b < 0x20) {
        state.sequence.clear();  // a broken sequence: the control character still counts
        state.mode = OutputMode::text;
        break;
      }
      state.sequence.clear();
      state.mode = OutputMode::text;
      return;
    case OutputMode::text: break;
  }
  if (state.leadByte) {
    uint8_t lead = state.leadByte;
    state.leadByte = 0;
    if (isTrailByte(b)) {
      putCharacter(uint16_t(lead << 8 | b), 2);
      host += char(lead);
      host += char(b);
      return;
    }  // a lead byte without its trail byte is dropped
  }
  if (b == 0x1B)
    state.mode = OutputMode::escape;
  else if (isLeadByte(b))
    state.leadByte = b;
  else if (b < 0x20 || b == 0x7F)
    controlCharacter(b, host);
  else {
    putCharacter(b, 1);
    host += char(b);
  }
}

// ---- Function-key row ------------------------------------------------------------------

constexpr int LABEL_WIDTH = 6;
int labelColumn(int key) { return 1 + key * (LABEL_WIDTH + 1) + (key >= 5 ? 5 : 0); }

// The bottom row while the function-key row is shown: f1-f10 labels in reverse video.
void functionKeyRow(Cell cells[TEXT_COLUMNS], bool reverse[TEXT_COLUMNS]) {
  for (int c = 0; c < TEXT_COLUMNS; ++c) cells[c] = Cell{}, reverse[c] = false;
  for (int k = 0; k < 10; ++k) {
    const uint8_t* e = state.keyTable + k * FKEY_BYTES;
    std::string label = e[0] == LABEL_MARK ? std::string(reinterpret_cast<const char*>(e + 1), 5)
                                           : entrySends(Entry{k * FKEY_BYTES, FKEY_BYTES});
    int col = labelColumn(k), end = col + LABEL_WIDTH;
    for (int c = col; c < end; ++c) reverse[c] = true;
    for (size_t i = 0; i < label.size() && col < end; ++i) {
      uint8_t b = uint8_t(label[i]);
      if (isLeadByte(b) && i + 1 < label.size() && col + 1 < end) {
        cells[col] = Cell{uint16_t(b << 8 | uint8_t(label[++i])), CellKind::doubleLeft};
        cells[col + 1] = Cell{0, CellKind::doubleRight};
        col += 2;
      } else if (b >= 0x20 && b != 0x7F && !isLeadByte(b)) {
        cells[col++] = Cell{b, CellKind::single};
      }
    }
  }
}

// One row as it stands on the screen.
void screenRow(int row, Cell cells[TEXT_COLUMNS], bool reverse[TEXT_COLUMNS]) {
  if (row == TEXT_ROWS - 1 && state.functionKeyRowShown) return functionKeyRow(cells, reverse);
  for (int c = 0; c < TEXT_COLUMNS; ++c) cells[c] = state.screen[row][c], reverse[c] = false;
}

// ---- Interrupt handlers ----------------------------------------------------------------

// INT DCh: CL=0Ch read key definitions, 0Dh write them (AX = key number, 0 for all, at
// DS:DX), CL=10h AH=0Ah erase the screen (DL as ESC [ n J).
void consoleHandler(Registers& r) {
  Entry e;
  if (r.cl() == 0x0C && entryOfKeyNumber(r.ax, e))
    std::memcpy(at(r.ds, r.dx), state.keyTable + e.offset, e.size);
  if (r.cl() == 0x0D && entryOfKeyNumber(r.ax, e))
    std::memcpy(state.keyTable + e.offset, at(r.ds, r.dx), e.size);
  if (r.cl() == 0x10 && r.ah() == 0x0A && r.dl() <= 2) eraseScreen(r.dl());
}

void dosHandler(Registers& r) {
  switch (r.ah()) {
    case 0x07:  // read a byte, no echo: the program waits here, the front end runs
    case 0x08:
      while (state.input.empty()) poll(Poll::keyAvailable);
      r.setAl(state.input.front());
      state.input.pop_front();
      break;
    case 0x0B:
      poll(Poll::keyAvailable);
      r.setAl(state.input.empty() ? 0x00 : 0xFF);
      break;
    case 0x40:
      if (r.bx == 1 || r.bx == 2) {
        writeStandardOutput(at(r.ds, r.dx), r.cx);
        r.ax = r.cx;
        r.carry = false;
      } else {
        r.ax = 6;  // invalid handle: the program's files go through the C library
        r.carry = true;
      }
      break;
    case 0x4C: std::fflush(stdout); std::exit(r.al());
    default: break;
  }
}

}  // namespace

const std::array<uint8_t, KEY_TABLE_BYTES> DEFAULT_KEY_TABLE = buildDefaultKeyTable();

void powerOn() {
  state = State{};
  std::memcpy(state.keyTable, DEFAULT_KEY_TABLE.data(), KEY_TABLE_BYTES);
  installHandler(BIOS_SEGMENT, CONSOLE_HANDLER_OFFSET, consoleHandler);
  installHandler(BIOS_SEGMENT, DOS_HANDLER_OFFSET, dosHandler);
  setVector(0xDC, BIOS_SEGMENT, CONSOLE_HANDLER_OFFSET);
  setVector(0x21, BIOS_SEGMENT, DOS_HANDLER_OFFSET);
}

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
bool functionKeyRowShown() { return state.functionKeyRowShown; }

void writeStandardOutput(const uint8_t* bytes, size_t count) {
  std::string host;
  for (size_t i = 0; i < count; ++i) outputByte(bytes[i], host);
  if (!host.empty()) sendToHost(cp932ToUtf8(host));
}

void setHostOutput(std::function<void(const std::string& utf8)> sink) {
  hostSink = std::move(sink);
}

void renderTextScreen(uint32_t* rgba) {
  constexpr uint32_t WHITE = 0xFFFFFFFF;
  Cell cells[TEXT_COLUMNS];
  bool reverse[TEXT_COLUMNS];
  for (int row = 0; row < TEXT_ROWS; ++row) {
    screenRow(row, cells, reverse);
    for (int col = 0; col < TEXT_COLUMNS; ++col) {
      const Cell& cell = cells[col];
      if (cell.kind == CellKind::doubleRight && !reverse[col]) continue;
      if (cell.kind == CellKind::single && cell.code == 0x20 && !reverse[col]) continue;
      bool wide = cell.kind == CellKind::doubleLeft && col + 1 < TEXT_COLUMNS;
      const uint8_t* glyph = cell.kind == CellKind::doubleRight ? nullptr
                             : wide ? cg::kanjiGlyph(shiftJisToJis(cell.code))
                                    : cg::ankGlyph(uint8_t(cell.code));
      int width = wide ? 16 : 8;
      for (int y = 0; y < 16; ++y) {
        uint32_t* line = rgba + (row * 16 + y) * 640 + col * 8;
        for (int x = 0; x < width; ++x) {
          bool set = glyph && (glyph[y * (width / 8) + x / 8] >> (7 - x % 8)) & 1;
          if (set != reverse[col + x / 8]) line[x] = WHITE;
        }
      }
      if (wide) ++col;
    }
  }
}

std::string textScreenText() {
  std::string text;
  Cell cells[TEXT_COLUMNS];
  bool reverse[TEXT_COLUMNS];
  for (int row = 0; row < TEXT_ROWS; ++row) {
    screenRow(row, cells, reverse);
    std::string bytes;
    for (const Cell& c : cells) {
      if (c.kind == CellKind::doubleLeft) bytes += {char(c.code >> 8), char(c.code)};
      if (c.kind == CellKind::single) bytes += c.code ? char(c.code) : ' ';
    }
    bytes.erase(bytes.find_last_not_of(' ') + 1);
    text += cp932ToUtf8(bytes) + '\n';
  }
  return text;
}

}  // namespace machine::console
