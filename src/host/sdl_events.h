// Inside the SDL front end: translating the host's events into the machine's keys and
// pointer, and the window's own shortcuts (F11 and Alt+Enter full screen, F12 a
// screenshot).  Nothing outside src/host/sdl*.cpp uses this.
#pragma once
#include <SDL.h>

#include <optional>

#include "machine/console.h"

namespace host::sdl {

// Handles one event; true when it was input for the program or for the window (so the
// poll does not sleep).
bool handleEvent(const SDL_Event& e);

// The machine's key for a host key, if it has one (Shift gives SHIFT+F1..F10 and
// SHIFT+HOME).
std::optional<machine::console::Key> machineKey(SDL_Scancode scancode, bool shift);

// The next frame is presented even if the screen has not changed (the window was
// exposed or resized).
void requestPresent();

}  // namespace host::sdl
