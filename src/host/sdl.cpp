// The SDL2 window: opening it, fitting the picture, presenting frames, and the poll hook
// that decides when to present and when to sleep.  Events are translated in
// sdl_events.cpp, the window's size and renderer chosen in sdl_window.cpp.
//
// Frames: at most 60 times a second the screen is compared with what was last presented
// (plane memory, the palette and the text screen against copies, host/render.h); only
// when it changed are its changed lines rendered and uploaded and a frame presented.
// Sleeping happens only at the program's mouse state read (its wait loop tests the
// keyboard and then reads the mouse, so one loop sleeps once), and only when no event was
// handled at this poll: until the next frame is due when the screen changed since it was
// presented, and otherwise until input arrives.
//
// A button change is held until the program has read the mouse once: a press and its
// release that arrive together (a quick click, or one from xdotool) would otherwise
// never be seen down.  A button change where the program has not yet read the pointer
// waits for one read too, so the program sees what lies under the pointer before the
// click; and one from before the program moved the pointer happens where it put it.
#include "host/sdl.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "host/render.h"
#include "host/sdl_window.h"
#include "host/sdl_events.h"
#include "machine/console/console.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"
#include "machine/run.h"

namespace host::sdl {

// "§ ヴェルトリア２パラメータＥＤＩＴＥＲ §" in UTF-8.
const char* const WINDOW_TITLE =
    "\xC2\xA7 \xE3\x83\xB4\xE3\x82\xA7\xE3\x83\xAB\xE3\x83\x88\xE3\x83\xAA\xE3\x82\xA2"
    "\xEF\xBC\x92\xE3\x83\x91\xE3\x83\xA9\xE3\x83\xA1\xE3\x83\xBC\xE3\x82\xBF"
    "\xEF\xBC\xA5\xEF\xBC\xA4\xEF\xBC\xA9\xEF\xBC\xB4\xEF\xBC\xA5\xEF\xBC\xB2 \xC2\xA7";

State state;

namespace {

using Clock = std::chrono::steady_clock;

// The front end's own side of the window (the program has its own, unrelated `Window`
// records): what is drawn and when, and the mouse events held back.
struct Presenter {
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  std::vector<uint32_t> picture = std::vector<uint32_t>(SCREEN_PIXELS);  // as uploaded
  ScreenChanges changes;  // since the picture was last brought up to date
  LineSet lines{};
  bool mustPresent = true;  // exposed, resized, or never presented
  Clock::time_point frameDue{};
  uint32_t positionSetCount = 0;
  WaitRule waitRule;
  // A button change waits until the program has read the mouse once, so a press and its
  // release that reach us together are still seen as a click; mouse events behind it
  // wait with it.  Other events go on (a key must not wait for a mouse read).
  bool holdingMouse = false;
  bool heldChangeRead = false;
  std::deque<SDL_Event> heldMouse;
  int staleButtons = 0;  // button events in SDL's queue from before the last warp
  int16_t readX = -1, readY = -1;  // the pointer as the program last read it
};
Presenter win;
std::string titleSuffix;

void updateLayout() {
  int ow = 0, oh = 0, ww = 0, wh = 0;
  SDL_GetRendererOutputSize(win.renderer, &ow, &oh);
  SDL_GetWindowSize(state.window, &ww, &wh);
  state.layout = fitPicture(ow, oh, ww, wh);
}

// The changed lines of the picture into the texture, a run of lines at a time.
void uploadChangedLines() {
  for (int y = 0; y < SCREEN_HEIGHT;) {
    if (!win.lines[size_t(y)]) {
      ++y;
      continue;
    }
    int first = y;
    while (y < SCREEN_HEIGHT && win.lines[size_t(y)]) ++y;
    SDL_Rect rows{0, first, SCREEN_WIDTH, y - first};
    SDL_UpdateTexture(win.texture, &rows, win.picture.data() + size_t(first) * SCREEN_WIDTH,
                      SCREEN_WIDTH * 4);
    state.linesUploaded += uint64_t(y - first);
  }
}

void present() {
  updateLayout();
  const Layout& l = state.layout;
  // The bars need clearing only where the picture leaves any.
  if (l.x != 0 || l.y != 0 || l.width != l.outputWidth || l.height != l.outputHeight) {
    SDL_SetRenderDrawColor(win.renderer, 0, 0, 0, 255);
    SDL_RenderClear(win.renderer);
  }
  SDL_Rect dst{l.x, l.y, l.width, l.height};
  SDL_RenderCopy(win.renderer, win.texture, nullptr, &dst);
  SDL_RenderPresent(win.renderer);
  ++state.framesPresented;
}

// Presents the screen if a frame is due and it changed (or the window needs it); true
// when it was looked at, so what is shown is now known to be the screen as it stands.
// Only the lines that changed are rendered and uploaded.
bool frameIfDue(Clock::time_point now) {
  if (!win.mustPresent && now < win.frameDue) return false;
  bool changed = win.changes.take(win.lines);
  if (changed) {
    renderScreenLines(win.picture.data(), win.lines);
    uploadChangedLines();
  }
  if (changed || win.mustPresent) {
    win.mustPresent = false;
    present();
  }
  win.frameDue = now + std::chrono::microseconds(FRAME_INTERVAL_US);
  return true;
}

// The program moved the pointer (mouse function 4): the host cursor follows, so the
// next host motion continues from there.
void followPositionSet() {
  if (machine::mouse::state.positionSetCount == win.positionSetCount) return;
  win.positionSetCount = machine::mouse::state.positionSetCount;
  updateLayout();
  int px = 0, py = 0;
  screenToWindow(state.layout, machine::mouse::state.x, machine::mouse::state.y, px, py);
  SDL_WarpMouseInWindow(state.window, px, py);
  // Host motion from before the warp is stale: the program's position stands.  So is
  // where the buttons changed before it (a click's release that comes after the program
  // took the press and moved the pointer): they change where the pointer is now.
  SDL_PumpEvents();
  SDL_FlushEvent(SDL_MOUSEMOTION);
  std::erase_if(win.heldMouse, [](const SDL_Event& e) { return e.type == SDL_MOUSEMOTION; });
  for (SDL_Event& e : win.heldMouse) e.button.x = px, e.button.y = py;
  win.staleButtons =
      std::max(0, SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_MOUSEBUTTONDOWN,
                                 SDL_MOUSEBUTTONUP));
}

// An event from SDL's queue, with a button change from before the last warp put where
// the pointer is.
SDL_Event fromQueue(SDL_Event e) {
  if ((e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) && win.staleButtons > 0) {
    --win.staleButtons;
    screenToWindow(state.layout, machine::mouse::state.x, machine::mouse::state.y, e.button.x,
                   e.button.y);
  }
  return e;
}

bool isMouseEvent(const SDL_Event& e) {
  return e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN ||
         e.type == SDL_MOUSEBUTTONUP;
}

bool take(const SDL_Event& e) {
  if (win.holdingMouse && isMouseEvent(e)) {
    // Motion after motion only moves further: the queue keeps the last position.
    if (e.type == SDL_MOUSEMOTION && !win.heldMouse.empty() &&
        win.heldMouse.back().type == SDL_MOUSEMOTION)
      win.heldMouse.back() = e;
    else
      win.heldMouse.push_back(e);
    return true;
  }
  bool button = e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP;
  if (button) movePointer(e.button.x, e.button.y);
  if (button && (machine::mouse::state.x != win.readX || machine::mouse::state.y != win.readY)) {
    // A click where the program has not seen the pointer yet (xdotool's move and click
    // come together): it reads the pointer there once before the button changes, as
    // after a person's move, so the click goes to what is under it.
    win.holdingMouse = true;
    win.heldChangeRead = false;
    win.heldMouse.push_back(e);
    return true;
  }
  bool handled = handleEvent(e);
  if (handled && button) {
    win.holdingMouse = true;
    win.heldChangeRead = false;
  }
  return handled;
}

// Takes the host's events; true when any was input.
bool pumpEvents() {
  bool handled = false;
  if (win.holdingMouse && win.heldChangeRead) {
    // The program has seen the change: the mouse events behind it go on, up to the next
    // button change.
    win.holdingMouse = false;
    while (!win.heldMouse.empty() && !win.holdingMouse) {
      SDL_Event e = win.heldMouse.front();
      win.heldMouse.pop_front();
      handled = take(e) || handled;
    }
  }
  SDL_Event e;
  while (SDL_PollEvent(&e)) handled = take(fromQueue(e)) || handled;
  return handled;
}

// Sleeps until input arrives, or until the next frame is due when the screen changed
// since it was last presented.
void sleepUntilInput(bool compared, Clock::time_point now) {
  int timeout = IDLE_WAIT_MS;
  if (!compared && win.changes.differs()) {
    auto untilDue = std::chrono::duration_cast<std::chrono::milliseconds>(win.frameDue - now);
    timeout = std::clamp(int(untilDue.count()) + 1, 1, IDLE_WAIT_MS);
  }
  ++state.sleeps;
  SDL_Event e;
  if (SDL_WaitEventTimeout(&e, timeout)) {
    take(fromQueue(e));
    pumpEvents();
  }
  frameIfDue(Clock::now());
}

void onPoll(machine::Poll kind) {
  // The warp the program may have asked for, then the host's events.
  followPositionSet();
  bool handled = pumpEvents();
  // A frame, if one is due.
  Clock::time_point now = Clock::now();
  bool compared = frameIfDue(now);
  // Sleep if the program waits: at its mouse read, or in a long run of key tests.
  bool waits = win.waitRule.waits(kind);
  // Keys still in the console's buffer are work for the program, not a wait.
  if (!handled && waits && !win.holdingMouse && machine::console::inputEmpty())
    sleepUntilInput(compared, now);
  // The driver answers this read after the hook: it reports a button change held.
  if (kind == machine::Poll::mouseState && win.holdingMouse) win.heldChangeRead = true;
  if (kind == machine::Poll::mouseState) {
    win.readX = machine::mouse::state.x;
    win.readY = machine::mouse::state.y;
  }
}

bool set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// SDL falls back to a window nobody sees (the offscreen or dummy driver) when it finds
// no display; the editor would then run blind.  So only the displays the environment
// names are tried (and the console's KMS/DRM when it names none); SDL_VIDEODRIVER, when
// set, decides alone.
void chooseVideoDriver() {
#if defined(__linux__)
  if (set("SDL_VIDEODRIVER")) return;
  std::string drivers;
  if (set("WAYLAND_DISPLAY")) drivers = "wayland";
  if (set("DISPLAY")) drivers += drivers.empty() ? "x11" : ",x11";
  if (drivers.empty()) drivers = "KMSDRM";
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
#endif
}

bool invisibleDriver() {
  const char* d = SDL_GetCurrentVideoDriver();
  if (!d || set("SDL_VIDEODRIVER")) return false;
  return std::string(d) == "offscreen" || std::string(d) == "dummy";
}

// What to do comes first; SDL's own words (which name drivers a user never chose) last.
[[noreturn]] void noDisplay(const char* what) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::string where;
  if (wayland && *wayland) where = std::string("WAYLAND_DISPLAY=") + wayland;
  if (display && *display) where += (where.empty() ? "" : " or ") + std::string("DISPLAY=") + display;
  if (where.empty())
    std::fprintf(stderr, "v2pedit: no display to open a window on: set DISPLAY, or use ");
  else
    std::fprintf(stderr, "v2pedit: cannot open a window on %s: check that the display runs, or use ",
                 where.c_str());
  std::fprintf(stderr, "V2PEDIT_FRONTEND=headless with an input script (%s: %s)\n", what,
               SDL_GetError());
  machine::stopProgram(2);  // main gives the status
}

}  // namespace

void setTitleSuffix(const std::string& suffix) {
  titleSuffix = suffix;
  if (state.window) SDL_SetWindowTitle(state.window, windowTitle().c_str());
}

std::string windowTitle() {
  return titleSuffix.empty() ? std::string(WINDOW_TITLE) : WINDOW_TITLE + (" - " + titleSuffix);
}

void requestPresent(bool pictureLost) {
  win.mustPresent = true;
  if (pictureLost) win.changes.forget();
  if (win.renderer) updateLayout();
}

Layout fitPicture(int outputWidth, int outputHeight, int windowWidth, int windowHeight) {
  Layout l;
  l.outputWidth = std::max(outputWidth, 1);
  l.outputHeight = std::max(outputHeight, 1);
  l.windowWidth = std::max(windowWidth, 1);
  l.windowHeight = std::max(windowHeight, 1);
  int scale = std::min(l.outputWidth / SCREEN_WIDTH, l.outputHeight / SCREEN_HEIGHT);
  if (scale >= 1) {
    l.width = SCREEN_WIDTH * scale;
    l.height = SCREEN_HEIGHT * scale;
  } else if (l.outputWidth * SCREEN_HEIGHT <= l.outputHeight * SCREEN_WIDTH) {
    l.width = l.outputWidth;
    l.height = std::max(1, l.outputWidth * SCREEN_HEIGHT / SCREEN_WIDTH);
  } else {
    l.height = l.outputHeight;
    l.width = std::max(1, l.outputHeight * SCREEN_WIDTH / SCREEN_HEIGHT);
  }
  l.x = (l.outputWidth - l.width) / 2;
  l.y = (l.outputHeight - l.height) / 2;
  return l;
}

void windowToScreen(const Layout& l, int px, int py, int16_t& x, int16_t& y) {
  // Window points to output pixels, then pixels of the picture to screen pixels.
  int64_t ox = int64_t(px) * l.outputWidth / l.windowWidth - l.x;
  int64_t oy = int64_t(py) * l.outputHeight / l.windowHeight - l.y;
  int64_t sx = ox >= 0 ? ox * SCREEN_WIDTH / l.width : -1;
  int64_t sy = oy >= 0 ? oy * SCREEN_HEIGHT / l.height : -1;
  x = int16_t(std::clamp<int64_t>(sx, 0, SCREEN_WIDTH - 1));
  y = int16_t(std::clamp<int64_t>(sy, 0, SCREEN_HEIGHT - 1));
}

void screenToWindow(const Layout& l, int16_t x, int16_t y, int& px, int& py) {
  // The middle of the screen pixel, in output pixels, then in points.
  int64_t ox = l.x + (int64_t(2 * x + 1) * l.width) / (2 * SCREEN_WIDTH);
  int64_t oy = l.y + (int64_t(2 * y + 1) * l.height) / (2 * SCREEN_HEIGHT);
  px = int(ox * l.windowWidth / l.outputWidth);
  py = int(oy * l.windowHeight / l.outputHeight);
}

void start(int scale) {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // nearest: the pixels stay square
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");  // an editor left alone may blank
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");  // a window among others
  chooseVideoDriver();
  if (SDL_Init(SDL_INIT_VIDEO) != 0) noDisplay("SDL_Init");
  if (invisibleDriver()) {
    SDL_Quit();
    SDL_SetError("no display found");
    noDisplay("SDL_Init");
  }
  state = State{};
  win = Presenter{};
  forgetFullScreen();
  if (scale < 1) scale = displayScale();
  state.window = SDL_CreateWindow(windowTitle().c_str(), SDL_WINDOWPOS_CENTERED,
                                  SDL_WINDOWPOS_CENTERED, SCREEN_WIDTH * scale,
                                  SCREEN_HEIGHT * scale,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                      SDL_WINDOW_HIDDEN);
  if (!state.window) noDisplay("SDL_CreateWindow");
  // The window is shown once it has its renderer: making an OpenGL renderer replaces
  // the window with one of OpenGL's kind, and the first one must not be seen (nor found
  // by a test) and vanish.
  win.renderer = makeRenderer(state.window);
  if (!win.renderer) noDisplay("SDL_CreateRenderer");
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(win.renderer, &info) == 0) state.renderer = info.name;
  SDL_ShowWindow(state.window);
  win.texture = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_RGBA32,
                                  SDL_TEXTUREACCESS_STREAMING, SCREEN_WIDTH, SCREEN_HEIGHT);
  if (!win.texture) noDisplay("SDL_CreateTexture");
  SDL_ShowCursor(SDL_DISABLE);  // over our window only: the driver draws the pointer
  SDL_StartTextInput();
  win.positionSetCount = machine::mouse::state.positionSetCount;
  frameIfDue(Clock::now());
  machine::setPollHook(onPoll);
}

void stop() {
  machine::setPollHook(nullptr);
  if (win.texture) SDL_DestroyTexture(win.texture);
  if (win.renderer) SDL_DestroyRenderer(win.renderer);
  if (state.window) SDL_DestroyWindow(state.window);
  win = Presenter{};
  state = State{};
  // SDL itself stays up until the process ends: shutting it down unloads the X and D-Bus
  // libraries it opened, which strands their allocations (and leak checkers report
  // them); a later start() only takes another reference.
}

}  // namespace host::sdl

// For builds with the leak checker: D-Bus, which SDL opens for the desktop's services,
// keeps one buffer past its last reference for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
