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

struct Window;

// Drags w when the pointer is on it and remembers its new corner; true when it was.
bool dragIfUnderPointer(Window* w, Position& remembered);
