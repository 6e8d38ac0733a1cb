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
// '#' starts a comment, except in the text of a `type` line; blank lines are skipped.
// Every step the headless runner applies is one Step: `key NAME 3` is three, `type abc`
// three, `click left 5 5` three (move, press, release).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/console.h"

namespace host {

enum class StepKind { key, character, move, press, release, shot, vram };
enum class Button { left, right };

struct Step {
  StepKind kind = StepKind::key;
  int line = 0;                 // where it was written, for messages
  machine::console::Key key{};  // key
  char character = 0;           // character: printable ASCII
  int16_t x = 0, y = 0;         // move
  Button button = Button::left; // press, release
  std::string file;             // shot, vram
};

constexpr int KEY_COUNT_MAX = 10000;

// Parses a whole script.  On a malformed line returns false with "line N: reason".
bool parseScript(const std::string& text, std::vector<Step>& steps, std::string& error);

// Reads the script from a file, or from standard input when `source` is "-", and parses
// it.  Errors name the source or the line.
bool readScript(const std::string& source, std::vector<Step>& steps, std::string& error);

}  // namespace host
