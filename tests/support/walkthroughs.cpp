/*
 * Holds two input scripts for the program as text, and a filter that drops their screenshot lines
 * so the same input can be replayed without taking pictures.
 */
#include "support/walkthroughs.h"

#include <sstream>

namespace testing_support {

const char* const SAVE_EDIT_WALKTHROUGH = R"(# title, main menu, file chooser, unit list, level chooser
shot 01-title.png
key RETURN
shot 02-main-menu.png
key DOWN
key RETURN
shot 03-file-chooser.png
key DOWN 2
key RETURN
shot 04-unit-list.png
key DOWN 4
key RETURN
shot 05-level-chooser.png
key DOWN
key RETURN
shot 06-back-in-the-file-chooser.png
key RETURN
shot 07-updated-label.png
key ESC
key ESC
key ESC
shot 08-exit-question.png
type y
)";

// Picture numbers start at 11, clear of the first script's 01 to 08, so both sets fit in one
// folder.
const char* const UNIT_EDIT_WALKTHROUGH = R"(key RETURN
key DOWN 2
key RETURN
shot 11-character-list.png
key DOWN 4
key RETURN
key DOWN 2
key RETURN
shot 12-parameter-editor.png
click left 252 135
click left 252 135
click left 268 153
click left 252 171
click left 268 189
click left 252 207
move 300 207
shot 13-after-clicks.png
key ESC
shot 14-save-question.png
type y
key ESC
type y
)";

std::string withoutShots(const std::string& script) {
  std::istringstream in(script);
  std::string out;
  // rfind from position 0 can match only at the line's start, so this is a prefix test. getline
  // strips the newline, so each kept line gets one back, even a last line that had none.
  for (std::string line; std::getline(in, line);)
    if (line.rfind("shot ", 0) != 0) out += line + "\n";
  return out;
}

}  // namespace testing_support
