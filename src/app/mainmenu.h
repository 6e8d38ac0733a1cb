// The title screen, the main menu, and the dialogs every editor shares.
#pragma once
#include <cstdint>

struct Position {
  int16_t x, y;
};

// Fields of AppData (app/state.h).
extern Position& mainMenuPosition;
extern int16_t& mainMenuSelection;

void showTitleScreen();
void runMainMenu();
int16_t confirmExit();
int16_t confirmSave();
int16_t showMessage(const char* text);

struct Window;

// What the editors' menu loops make of a menu's result over their window w: every loop
// leaves on MENU_CANCEL, acts on an item, and otherwise asks again, and this is the part
// they share.  MENU_NO_MEMORY comes back as MENU_CANCEL: asking again would repeat without
// end while memory stays short.  MENU_NO_ITEM with the pointer on w drags w, remembers its
// new corner in `remembered` and comes back as MENU_DRAGGED.  Anything else comes back
// as it is (MENU_NO_ITEM: the pointer was elsewhere).
constexpr int16_t MENU_DRAGGED = -4;
int16_t followMenu(int16_t result, Window* w, Position& remembered);
