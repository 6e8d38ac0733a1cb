// The headless front end's input script: one step per line, read a step at a time as
// the run goes, so the first step can act while the rest is still being written and a
// script of any length takes the same memory.  A script file is checked in full before
// the machine starts (a mistake in line 40 is not found after 39 steps ran), keeping
// nothing but the verdict, and then read again as it runs; standard input, a FIFO or a
// device can be read only once, and a malformed line there ends the run when reached.
//
//   key NAME [COUNT]    a key of the machine's keyboard (RETURN ESC UP ... SHIFT+HOME),
//                       its name in any letter case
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
// A Step is stored once however often it acts: `key NAME 3` is one Step that acts three
// times, `type abc` one that acts once per character.  `click left 5 5` is three Steps
// (move, press, release).
#pragma once
#include <cstdint>
#include <memory>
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

// A script read as it runs, from a file, or from standard input when the source is "-".
// Errors name the source (unless standard input) and the line: "FILE: line N: reason",
// or "cannot read the input script FILE: reason".
class ScriptReader {
 public:
  ScriptReader();
  ~ScriptReader();
  ScriptReader(ScriptReader&&) noexcept;
  ScriptReader& operator=(ScriptReader&&) noexcept;

  // Opens the source; a regular file (standard input redirected from one too) is
  // checked whole here and refused with its first bad line.
  bool open(const std::string& source, std::string& error);
  // The next step, read when asked for: a line of standard input is waited for.
  enum class Next { step, end, refused };
  Next next(Step& step, std::string& error);

 private:
  struct Source;
  std::unique_ptr<Source> source;
};

// Reads every step of a script (tests).  Errors as ScriptReader's.
bool readScript(const std::string& source, std::vector<Step>& steps, std::string& error);

}  // namespace host
