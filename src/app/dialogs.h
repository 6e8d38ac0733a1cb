// The dialogs the main menu and the two editors share: the yes/no questions, the message
// box, the level chooser, and what every menu loop makes of a menu's result.
#pragma once
#include <cstdint>

struct Position {
  int16_t x, y;
};

// Fields of AppData (app/state.h).
extern int16_t& selectedLevel;
extern Position& levelMenuPosition;

// "Leave the editor?" and "Save the changes?": 1 for yes, 0 for no (1 when there is no
// memory for the question, as the original's answer is then).
int16_t confirmExit();
int16_t confirmSave();
// A message in a box until any answer; 0, or 1 when there is no memory for the box.
int16_t showMessage(const char* text);
// The level chooser: the level picked (also in selectedLevel), or -1 for none.
int16_t chooseLevel();

struct Window;

// What the editors' menu loops make of a menu's result over their window w: every loop
// leaves on MENU_CANCEL, acts on an item, and otherwise asks again, and this is the part
// they share.  MENU_NO_MEMORY comes back as MENU_CANCEL: asking again would repeat without
// end while memory stays short.  MENU_NO_ITEM with the pointer on w drags w, remembers its
// new corner in `remembered` and comes back as MENU_DRAGGED.  Anything else comes back
// as it is (MENU_NO_ITEM: the pointer was elsewhere).
constexpr int16_t MENU_DRAGGED = -4;
int16_t followMenu(int16_t result, Window* w, Position& remembered);
