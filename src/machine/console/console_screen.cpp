// The console's 80x25 text screen: standard output written onto it in Shift-JIS, the
// console's escape sequences and control codes carried out (cursor, erase, the
// function-key row on and off), the bottom row given to the f-key labels while shown, and
// the screen drawn over the graphics frame with glyphs from machine::cg or read back as
// text.  Writing standard output also collects the bytes for the host, which console.cpp
// converts and sends.  It relies on console_internal.h for the key table's layout and
// the host output, and on the state record of console.h.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/cg.h"
#include "machine/console/console.h"
#include "machine/console/console_internal.h"
#include "machine/memory.h"

namespace machine::console {

namespace {

// ---- Text screen -----------------------------------------------------------------------

int textRows() { return state.functionKeyRowShown ? TEXT_ROWS - 1 : TEXT_ROWS; }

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

// A character of one cell, or a full-width one of two.
void putCharacter(uint16_t code, bool fullWidth) {
  const int width = fullWidth ? 2 : 1;
  if (state.cursorColumn + width > TEXT_COLUMNS) newLine();
  const int r = state.cursorRow, c = state.cursorColumn;
  breakPair(r, c);
  if (fullWidth) breakPair(r, c + 1);
  if (!fullWidth) {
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

}  // namespace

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

namespace {

// ---- Standard output -------------------------------------------------------------------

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
      if (state.hostLineOpen || !state.hostLineHadSequence) host += '\n';
      state.hostLineOpen = state.hostLineHadSequence = false;
      break;
    case '\b':
      if (state.cursorColumn > 0) --state.cursorColumn;
      break;
    case '\t':
      do putCharacter(' ', false);
      while (state.cursorColumn % 8 != 0);
      host += '\t';
      state.hostLineOpen = true;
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
      putCharacter(uint16_t(lead << 8 | b), true);
      host += char(lead);
      host += char(b);
      state.hostLineOpen = true;
      return;
    }  // a lead byte without its trail byte is dropped
  }
  if (b == 0x1B) {
    state.mode = OutputMode::escape;
    state.hostLineHadSequence = true;
  } else if (isLeadByte(b)) {
    state.leadByte = b;
  } else if (b < 0x20 || b == 0x7F) {
    controlCharacter(b, host);
  } else {
    putCharacter(b, false);
    host += char(b);
    state.hostLineOpen = true;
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

}  // namespace

bool functionKeyRowShown() { return state.functionKeyRowShown; }

void writeStandardOutput(const uint8_t* bytes, size_t count) {
  std::string host;
  for (size_t i = 0; i < count; ++i) outputByte(bytes[i], host);
  if (!host.empty()) sendToHost(cp932ToUtf8(host));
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
        uint32_t* line = rgba + (row * 16 + y) * SCREEN_WIDTH + col * 8;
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
