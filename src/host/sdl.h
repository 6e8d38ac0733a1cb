// The SDL2 front end: a window that shows the machine's screen and feeds it the host's
// keyboard and mouse.  It gets its turn at the program's polls: it takes the host's
// events, presents a frame when one is due and the screen changed, and, when the program
// waits with nothing to do, sleeps until input arrives or a frame is due, so an idle
// editor costs almost no CPU.
//
// The picture is 640x400 times an integer scale, centred with black bars in whatever size
// the window has, drawn at the window's pixel size (sharp on HiDPI screens).  The host
// pointer moves the machine's pointer 1:1 in screen pixels through that mapping, and is
// warped when the program sets the pointer's position.
#pragma once
#include <cstdint>
#include <string>

struct SDL_Window;

namespace host::sdl {

// The window's title: the program's title line, then the suffix if one is set (say,
// what is being edited), after " - ".
extern const char* const WINDOW_TITLE;
void setTitleSuffix(const std::string& suffix);  // before or after start()
std::string windowTitle();

// Where the 640x400 picture lies in the window's pixels, and how window points (mouse
// coordinates) relate to those pixels.
struct Layout {
  int outputWidth = 0, outputHeight = 0;  // the window in pixels
  int windowWidth = 0, windowHeight = 0;  // the window in points
  int x = 0, y = 0, width = 0, height = 0;  // the picture, in pixels
};

// Fits the picture: the largest integer scale that fits, centred; a window smaller than
// 640x400 pixels gets the picture shrunk to fit, keeping its shape.
Layout fitPicture(int outputWidth, int outputHeight, int windowWidth, int windowHeight);
// A window point to a screen pixel (clamped to 0-639, 0-399), and a screen pixel to the
// window point at its middle.
void windowToScreen(const Layout& l, int px, int py, int16_t& x, int16_t& y);
void screenToWindow(const Layout& l, int16_t x, int16_t y, int& px, int& py);

struct State {
  SDL_Window* window = nullptr;
  std::string renderer;  // SDL's name of the renderer in use
  Layout layout;
  uint64_t framesPresented = 0;
  uint64_t linesUploaded = 0;  // picture lines rendered and sent to the texture
  uint64_t sleeps = 0;  // waits for input or a frame
};
extern State state;

// Opens the window, 640x400 times `scale` (below 1: the largest integer scale that fits
// the display's usable area), and installs the poll hook.  Without a display
// it writes one line on stderr that names V2PEDIT_FRONTEND=headless and exits with 2.
void start(int scale);
// Closes the window and removes the hook (tests).
void stop();

}  // namespace host::sdl
