// Inside the SDL front end: the window's size and its renderer.  The scale that fits the
// display, full screen and back (with a window manager, or without one, as on a bare X
// server), and the choice of SDL's software renderer where OpenGL would only be a
// software rasteriser.  Nothing outside src/host/sdl*.cpp uses this.
#pragma once
#include <SDL.h>

#include <string>

namespace host::sdl {

// Room left around the picture for the window manager's frame and title bar, in points:
// the scale is chosen so the framed window fits the display's usable area.
constexpr int FRAME_ALLOWANCE_WIDTH = 16;
constexpr int FRAME_ALLOWANCE_HEIGHT = 64;

// The largest integer scale at which 640x400 and the frame allowance fit in a usable
// area of that size; at least 1.
int fittingScale(int usableWidth, int usableHeight);
// The same for the usable area of the display the window opens on (the first).
int displayScale();

// True when OpenGL's renderer is a software rasteriser, by its GL_RENDERER string.
bool isSoftwareRasteriser(const std::string& glRenderer);
// Makes the window's renderer: SDL's choice, except that SDL's software renderer takes
// the place of OpenGL that a software rasteriser would carry out (it draws the same
// picture with far less work), unless SDL_RENDER_DRIVER names one.
SDL_Renderer* makeRenderer(SDL_Window* window);

// F11 and Alt+Enter: full screen on the window's display, or back to the window as it
// was.  Where no window manager takes the request (a bare X server), the window itself
// is moved and sized to cover the display.
void toggleFullScreen();
bool fullScreen();
// A window that opens is not full screen (tests open several in turn).
void forgetFullScreen();

}  // namespace host::sdl
