// The title screen, the main menu, and the dialogs every editor shares.
#pragma once
#include <cstdint>

struct Position {
  int16_t x, y;
};

extern Position mainMenuPosition;
extern int16_t mainMenuSelection;

void showTitleScreen();
void runMainMenu();
int16_t confirmExit();
int16_t confirmSave();
int16_t showMessage(const char* text);

// A menu that returned MENU_NO_ITEM because it had no memory for its hotspots is left as
// on a cancel; otherwise its caller would ask it again and again while memory stays short.
bool menuWasShortOfMemory();
