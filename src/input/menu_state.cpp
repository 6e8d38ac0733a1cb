// State the menu loops share with their callers.
#include "input/menus.h"

int16_t menuOutOfMemory = 0;
