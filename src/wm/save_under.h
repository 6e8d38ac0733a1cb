// Copying a window's saved lines between the planes and its save-under.
#pragma once
#include "pc98/moves.h"

struct Window;

// The screen under the window's rectangle into its save-under, and back (less the two
// shadow corners, which belong to what lies below), in the width in force.
void saveUnder(Window* window);
void restoreUnder(Window* window);
// The same in units of `moves` (one the processor has).
void saveUnderWith(Window* window, Moves moves);
void restoreUnderWith(Window* window, Moves moves);
