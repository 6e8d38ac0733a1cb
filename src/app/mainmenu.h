// The title screen and the main menu.
#pragma once
#include <cstdint>

#include "app/dialogs.h"

// Fields of AppData (app/state.h).
extern Position& mainMenuPosition;
extern int16_t& mainMenuSelection;

void showTitleScreen();
void runMainMenu();
