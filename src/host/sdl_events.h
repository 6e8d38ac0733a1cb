// Inside the SDL front end: translating the host's events into the machine's keys and
// pointer, and the window's own shortcuts (F11 and Alt+Enter full screen, F12 a
// screenshot).  Nothing outside src/host/sdl*.cpp uses this.
#pragma once
#include <SDL.h>

#include <functional>
#include <optional>
#include <string>

#include "machine/console/console.h"

namespace host::sdl {

// Handles one event; true when it was input for the program or for the window (so the
// poll does not sleep).
bool handleEvent(const SDL_Event& e);

// Where F12 saves its screenshots, never in the game folder unless that is the current
// folder and no other is found: $XDG_PICTURES_DIR, else the pictures folder that
// user-dirs.dirs in $XDG_CONFIG_HOME (~/.config) names, else ~/Pictures, each only
// when it is an existing folder; else the current folder (".").  `env` looks up a
// variable (null when unset).
std::string screenshotFolder(const std::function<const char*(const char*)>& env);

// The machine's pointer to the screen pixel under the window point (px, py); true when
// that moved it.
bool movePointer(int px, int py);

// The machine's key for a host key, if it has one (Shift gives SHIFT+F1..F10 and
// SHIFT+HOME).
std::optional<machine::console::Key> machineKey(SDL_Scancode scancode, bool shift);

// The next frame is presented even if the screen has not changed (the window was
// exposed or resized); with `pictureLost` (the renderer lost its textures) it is
// rendered and uploaded whole as well.
void requestPresent(bool pictureLost = false);

}  // namespace host::sdl
