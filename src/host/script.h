// The headless front end's input script: one step per line, read and checked in full
// before the machine starts, so a mistake in line 40 is not found after 39 steps ran.
//
//   key NAME [COUNT]    a key of the machine's keyboard (RETURN ESC UP ... SHIFT+HOME)
//   type TEXT           each character of TEXT as a key; TEXT is the rest of the line
//                       after one blank, verbatim (so it may hold blanks and '#')
//   move X Y            the pointer to (X, Y)
//   press BUTTON        left or right
//   release BUTTON
//   click BUTTON [X Y]  move (if given), press, release
//   shot FILE           PNG of the screen as shown
//   vram FILE           the four planes, raw
//
// '#' starts a comment, except in the text of a `type` line; blank lines are skipped;
// a UTF-8 byte-order mark before the first line is skipped too.  A line that is not text
// (a NUL, a control character, bytes that are not UTF-8) or holds a word longer than
// WORD_BYTES_MAX (or is itself longer than LINE_BYTES_MAX) is refused, and a refusal
// quotes the line shortened and printable.  The reading stops at the first bad line.
//
// A Step is stored once however often it acts, so the steps take memory in proportion
// to the script's bytes: `key NAME 3` is one Step that acts three times, `type abc` one
// that acts once per character.  `click left 5 5` is three Steps (move, press, release).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/console/console.h"

namespace host {

enum class StepKind { key, type, move, press, release, shot, vram };
enum class Button { left, right };

struct Step {
  StepKind kind = StepKind::key;
  int line = 0;                 // where it was written, for messages
  machine::console::Key key{};  // key
  uint16_t count = 1;           // key: how often it is pressed
  std::string text;             // type: printable ASCII, one key per character
  int16_t x = 0, y = 0;         // move
  Button button = Button::left; // press, release
  std::string file;             // shot, vram
};

constexpr int KEY_COUNT_MAX = 10000;
constexpr size_t WORD_BYTES_MAX = 4096;      // a file name's longest path on the host
constexpr size_t LINE_BYTES_MAX = 1 << 20;   // a line, `type` text included

// How many times the step acts (each one a step of its own for the runner's rule).
inline size_t actions(const Step& s) {
  return s.kind == StepKind::key ? s.count : s.kind == StepKind::type ? s.text.size() : 1;
}

// The name a script gives a key ("RETURN", "SHIFT+F1"), or null for a value that is no key.
const char* keyName(machine::console::Key key);

// Parses a whole script.  On a malformed line returns false with "line N: reason".
bool parseScript(const std::string& text, std::vector<Step>& steps, std::string& error);

// Reads the script from a file, or from standard input when `source` is "-", and parses
// it.  Errors name the source or the line.
bool readScript(const std::string& source, std::vector<Step>& steps, std::string& error);

}  // namespace host
